// The receive page storing every receipt of one letter (Arg: how many), offscreen, in a throw-away client
// root: one folder listing, one write per receipt, one reload of the list.
#include "client/core/Core.h"
#include "client/core/Folders.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/core/data/Utils.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "tests/screens/ReceiptFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace qax {
namespace {

const QString kCode = QStringLiteral("12345678");

// One letter with Receipts receipts of one report, numbered 1 up.
std::shared_ptr<screens::FakeMessage> letterWith(int Receipts)
{
    const QString name = screens::DpiName(kCode, "J1499801", "XML");
    QList<QPair<QString, QByteArray>> attachments;
    for (int i = 1; i <= Receipts; ++i) {
        attachments.append({name,
                            screens::TransportHeader(
                                {QStringLiteral("CERTYPE=UA1"), QStringLiteral("KVTNUM=%1").arg(i)},
                                "<DECLAR>receipt " + QByteArray::number(i) + QByteArray(400, 'x') + "</DECLAR>")});
    }
    return std::make_shared<screens::FakeMessage>(attachments);
}

// The application object and a client root with one profile, made once for the whole run.
struct Client
{
    Client()
    {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        static int argc = 1;
        static char name[] = "bench_receiving";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<TClientApplication>(argc, argv);
        root = dir.path() + QLatin1Char('/');
        setenv("QAX_REGISTRY_DIR", (root + QStringLiteral("registry")).toUtf8().constData(), 1);
        SetRootDir(root);
        QDir().mkpath(GetConfigDir());
        QFile params(GetConfigDir() + QStringLiteral("params.xml"));
        params.open(QIODevice::WriteOnly);
        params.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><params>"
                     "<param name=\"software_version\">2.7.1</param>"
                     "<param name=\"software_revision\">42</param></params>");
        params.close();
        Core::ReleaseSingletons();
        VerifyData();
        TProfile profile;
        profile.name = QStringLiteral("Альфа");
        profile.Code = kCode;
        NewProfile(profile);
        id = profile.Id;
    }

    QTemporaryDir dir;
    std::unique_ptr<TClientApplication> app;
    QString root;
    int32_t id = 0;
};

Client& client()
{
    static Client instance;
    return instance;
}

void BM_StoreReceiptsOfOneLetter(benchmark::State& state)
{
    Client& c = client();
    const auto letter = letterWith(static_cast<int>(state.range(0)));
    TFrameTickets frame;
    frame.SetProfileId(c.id);
    frame.Timer->stop();
    const QString folder = TicketsFolder(kCode);
    // Each run starts with an empty folder. The last run's files are moved aside, not deleted, until the end:
    // the file system would otherwise pay for the deleted inodes in the next run's file creations.
    const QString aside = c.root + QStringLiteral("aside/");
    QDir().mkpath(aside);
    int run = 0;
    qsizetype stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir().rename(folder, aside + QString::number(++run));
        QDir().mkpath(folder);
        state.ResumeTiming();
        bool remove = false;
        frame.OnMailMessage(letter, remove);
        benchmark::DoNotOptimize(remove);
        state.PauseTiming();
        stored = QDir(folder).entryList(QDir::Files).size();
        state.ResumeTiming();
    }
    QDir(aside).removeRecursively();
    if (stored != state.range(0)) {
        state.SkipWithError("not every receipt was stored");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StoreReceiptsOfOneLetter)->Arg(100)->Arg(999)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qax
