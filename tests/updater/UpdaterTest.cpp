// The updater against real HTTP and HTTPS servers on loopback (Python's http.server with a test CA).
#include "client/core/Error.h"
#include "client/core/data/Utils.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/core/update/UpdaterImpl.h"
#include "tests/core/PrivateModes.h"
#include "tests/core/TempRoot.h"
#include "tests/mail/MailTestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qax {
namespace {

using namespace mailtest;

// Stands in for the updater's configuration. GetParam falls back to the given default, and
// GetSetting gives an empty string for absent names. SetSetting writes into Settings, so a test
// can seed values and also read back what the updater stored.
class FakeConfiguration final : public IConfiguration
{
public:
    QHash<QString, QString> Params;
    QHash<QString, QString> Settings;

    QString GetParam(const QString& Name, const QString& Default) override { return Params.value(Name, Default); }

    QString GetSetting(const QString& Name) override { return Settings.value(Name); }

    void SetSetting(const QString& Name, const QString& Value) override { Settings[Name] = Value; }
};

// Lower-case hex MD5, the form the descriptions in these tests carry as their hash.
QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// This process's resident memory now (VmRSS), in KiB.
int64_t residentKiB()
{
    // Returns -1 when /proc/self/status cannot be opened or has no VmRSS line. For "VmRSS:    1234
    // kB", mid(6) drops the label, trimmed gives "1234 kB", and the first space-separated field
    // gives 1234.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The served folder, the test PKI and both servers are set up once per suite and shared. Each test
// gets a fresh configuration, a fresh TUpdater and a zero quit count through SetUp.
class UpdaterTest : public test::TempRoot
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the PKI must exist before the HTTPS server starts, because that
        // server is given the PKI's certificate and key.
        s_dir = new QTemporaryDir();
        s_serve = s_dir->path() + QStringLiteral("/serve/");
        QDir().mkpath(s_serve);
        QString error;
        ASSERT_TRUE(MakeTestPki(s_dir->path(), s_pki, error)) << error.toStdString();
        s_https = new ServerProcess();
        s_http = new ServerProcess();
        // startServer fails the suite setup's expectation, with the server's log, when the port is
        // zero or less.
        s_httpsPort = startServer(*s_https, true);
        s_httpPort = startServer(*s_http, false);
    }

    static void TearDownTestSuite()
    {
        // The servers are deleted before the temporary folder they serve from.
        delete s_https;
        delete s_http;
        delete s_dir;
        s_https = s_http = nullptr;
        s_dir = nullptr;
    }

    // The script serves s_serve, and with tls it is given the server certificate and key. Each
    // server logs to its own file in the temporary folder; the proxy test reads the plain server's
    // log.
    static int startServer(ServerProcess& server, bool tls)
    {
        QStringList argv = {QStringLiteral("/usr/bin/python3"),
                            QStringLiteral(QAX_SOURCE_DIR "/tests/updater/http_server.py"),
                            QStringLiteral("--dir"),
                            s_serve};
        if (tls) {
            argv << QStringLiteral("--cert") << s_pki.ServerCert << QStringLiteral("--key") << s_pki.ServerKey;
        }
        const QString log = s_dir->path() + (tls ? QStringLiteral("/https.log") : QStringLiteral("/http.log"));
        const int port = server.StartScripted(argv, log);
        EXPECT_GT(port, 0) << ReadText(log).toStdString();
        return port;
    }

    void SetUp() override
    {
        TempRoot::SetUp();
        // Proxy variables are cleared so a proxy in the environment cannot reroute loopback
        // requests. The proxy test sets its own and relies on this reset in the next test.
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        m_config = std::make_shared<FakeConfiguration>();
        // The updater is pointed at the test CA through the mail CA-file setting. Both revisions
        // start at 41, so a published revision 42 is newer.
        m_config->Settings[QLatin1String(TMailBase::kCaFileSetting)] = s_pki.CaCert;
        m_config->Params[QStringLiteral("software_revision")] = QStringLiteral("41");
        m_config->Params[QStringLiteral("revision")] = QStringLiteral("41");
        auto config = m_config;
        // The creator returns this same shared configuration, so values a test changes after SetUp
        // reach the updater. The lambda captures the pointer, not the fixture.
        Core::Creators().NewConfiguration = [config] { return config; };
        // Quitting is counted instead of performed, and the wait hook does nothing unless a test
        // sets one.
        TUpdater::SetQuitHook([this] { ++m_quits; });
        m_updater.SetWaitHook([] {});
    }

    void TearDown() override
    {
        // Cleared so no later code calls the lambda that captured this fixture after it is
        // destroyed.
        TUpdater::SetQuitHook(nullptr);
        Core::Creators() = CoreCreators{};
        TempRoot::TearDown();
    }

    static QString url(bool tls, const QString& path)
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(tls ? s_httpsPort : s_httpPort)
            .arg(path);
    }

    // Publishes a file on both servers under a name unique to this test.
    QString publish(const QString& name, const QByteArray& bytes)
    {
        // Built from the test's name and the given name. For example, "update.xml" published in
        // CheckComparesRevisions is served as "CheckComparesRevisions-update.xml". A '/' would
        // make a subfolder, so it becomes '_'. Publishing the same name twice in one test
        // overwrites the file.
        const QString unique = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                   .replace(QLatin1Char('/'), QLatin1Char('_'))
                               + QLatin1Char('-') + name;
        writeFile(s_serve + unique, bytes);
        return unique;
    }

    // Without a size the installer's download is bounded by the updater's own cap.
    QString
    publishDescription(int revision, const QString& fileUrl, const QByteArray& hash, const QString& size = QString())
    {
        // A null size leaves the attribute out, while a non-null empty string would write size="".
        // The three-argument arg fills %2, %3 and %4 in one pass after %1 has taken the revision
        // in both places.
        const QString sizeAttribute = size.isNull() ? QString() : QStringLiteral(" size=\"%1\"").arg(size);
        return publish(QStringLiteral("update.xml"),
                       QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>"
                                      "<info revision=\"%1\" name=\"Оновлення %1\" url=\"https://qax.example/\">"
                                      "Що нового</info><file%2 hash=\"%3\" url=\"%4\"/></update>")
                           .arg(revision)
                           .arg(sizeAttribute, QString::fromLatin1(hash), fileUrl)
                           .toUtf8());
    }

    // root comes from TempRoot and ends with a slash, so these paths are joined by plain
    // concatenation.
    QString updateFolder() const { return root + QStringLiteral("data/update/"); }

    QString updaterLog() { return QString::fromUtf8(readFile(root + QStringLiteral("debug/updater.log"))); }

    // Only Error is caught, and its message must match in full. Any other exception leaves the
    // lambda and fails the test through gtest.
    static void expectError(const std::function<void()>& call, const QString& message)
    {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            EXPECT_EQ(e.message().toStdString(), message.toStdString());
        }
    }

    // An installer that writes its arguments, one a line, to `record` and exits.
    static QByteArray installerScript(const QString& record)
    {
        // The arguments are written to a .tmp file and then moved, so waitForFile never reads a
        // half-written record.
        return QStringLiteral(
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
            .arg(record)
            .toUtf8();
    }

    static QByteArray waitForFile(const QString& path)
    {
        // Waits up to 250 times 20 ms, about five seconds, then reads the path whether or not it
        // appeared.
        for (int i = 0; i < 250 && !QFile::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return readFile(path);
    }

    // inline static members, shared by every test of the suite and set only in SetUpTestSuite.
    inline static QTemporaryDir* s_dir = nullptr;
    inline static QString s_serve;
    inline static TestPki s_pki;
    inline static ServerProcess* s_https = nullptr;
    inline static ServerProcess* s_http = nullptr;
    inline static int s_httpsPort = 0;
    inline static int s_httpPort = 0;

    std::shared_ptr<FakeConfiguration> m_config;
    TUpdater m_updater;
    int m_quits = 0;
};

// With no update_url the check raises, leaves the updater idle and logs the reason.
TEST_F(UpdaterTest, MissingUpdateUrlRaisesAndLeavesIdle)
{
    expectError([this] { m_updater.CheckForUpdate(); },
                QStringLiteral("В конфігурації програми не вказано URL апдейту."));
    EXPECT_FALSE(m_updater.IsBusy());
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("не знайдено url апдейту в конфігурації")));
}

TEST_F(UpdaterTest, UpdateFolderThatCannotBeMadeRaises)
{
    // A plain file stands where the update folder must go, so the folder cannot be created.
    QDir().mkpath(root + QStringLiteral("data"));
    writeFile(root + QStringLiteral("data/update"), "a file in the folder's place");
    m_config->Params[QStringLiteral("update_url")] = url(true, QStringLiteral("update.xml"));
    expectError([this] { m_updater.CheckForUpdate(); }, QStringLiteral("Неможливо створити каталог ") + updateFolder());
    EXPECT_FALSE(m_updater.IsBusy());
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("неможливо створити каталог ") + updateFolder()));
}

// Revision 42 against 41 needs an update, and 42 against 42 does not. A program revision that is
// not a number is logged as -1, so even revision 0 counts as newer. The info read back afterwards
// comes from the last case's description.
TEST_F(UpdaterTest, CheckComparesRevisions)
{
    const struct
    {
        int update;
        const char* program;
        bool expected;
        const char* logged;
    } cases[] = {
        {42, "41", true, "потрібне оновлення програми, ревізія апдейту: 42, ревізія програми: 41"},
        {42, "42", false, "оновлення не потрібне, ревізія апдейту: 42, ревізія програми: 42 "},
        {0, "nonsense", true, "ревізія апдейту: 0, ревізія програми: -1"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        m_config->Params[QStringLiteral("software_revision")] = QString::fromLatin1(c.program);
        m_config->Params[QStringLiteral("update_url")] =
            url(true, publishDescription(c.update, url(true, QStringLiteral("setup.sh")), "00", QStringLiteral("1")));
        EXPECT_EQ(m_updater.CheckForUpdate(), c.expected);
        EXPECT_FALSE(m_updater.IsBusy());
        EXPECT_TRUE(updaterLog().contains(QString::fromUtf8(c.logged)));
    }
    TUpdateInfo info;
    m_updater.ReadUpdateInfo(info);
    EXPECT_EQ(info.Name, QStringLiteral("Оновлення 0"));
    EXPECT_EQ(info.Description, QStringLiteral("Що нового"));
    EXPECT_EQ(info.InfoURL, QStringLiteral("https://qax.example/"));
    EXPECT_EQ(info.Size, QStringLiteral("1"));
    EXPECT_EQ(info.Hash, QStringLiteral("00"));
}

// Element names are matched in any case, and unrelated elements such as junk are ignored even with
// a revision. A later info or file element replaces the earlier one as a whole: the second file
// element has no size, so Size ends empty, not "1".
TEST_F(UpdaterTest, DescriptionElementsByNameAnyCaseLaterWins)
{
    QDir().mkpath(updateFolder());
    writeFile(updateFolder() + QStringLiteral("update.xml"),
              "<x><INFO revision='5' name='a'>old</INFO><junk revision='9'/><File hash='h1' url='u1' size='1'/>"
              "<Info revision='7' name='b'>new</Info><file hash='h2' url='https://h/u2'/></x>");
    TUpdateInfo info;
    m_updater.ReadUpdateInfo(info);
    EXPECT_EQ(info.Revision, 7);
    EXPECT_EQ(info.Name, QStringLiteral("b"));
    EXPECT_EQ(info.Description, QStringLiteral("new"));
    EXPECT_EQ(info.Hash, QStringLiteral("h2"));
    EXPECT_EQ(info.FileURL, QStringLiteral("https://h/u2"));
    EXPECT_EQ(info.Size, QString());
    EXPECT_TRUE(
        updaterLog().contains(QStringLiteral("інформація про оновлення [ревізія: 7, назва: b, url інформації: , "
                                             "розмір: , хеш: h2, url файлу: https://h/u2]")));

    // A missing revision, a revision that is not a number and text that is not XML each leave
    // Revision at -1.
    for (const char* broken : {"<x><info name='no revision'/></x>", "<x><info revision='4x'/></x>", "not xml"}) {
        SCOPED_TRACE(broken);
        writeFile(updateFolder() + QStringLiteral("update.xml"), broken);
        m_updater.ReadUpdateInfo(info);
        EXPECT_EQ(info.Revision, -1);
    }
    QFile::remove(updateFolder() + QStringLiteral("update.xml"));
    m_updater.ReadUpdateInfo(info);
    EXPECT_EQ(info.Revision, -1);
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("файл з інформацією про апдейт не знайдено")));
}

// Without a revision the check returns false and a download raises. Install does nothing without
// throwing, no update counts as downloaded and nothing quits.
TEST_F(UpdaterTest, DescriptionWithoutRevisionMeansNoUpdate)
{
    m_config->Params[QStringLiteral("update_url")] =
        url(true, publish(QStringLiteral("update.xml"), "<u><info name='x'/><file url='https://h/setup.sh'/></u>"));
    EXPECT_FALSE(m_updater.CheckForUpdate());
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("не вдалося отримати дані про оновлення")));
    expectError([this] { m_updater.DownloadUpdate(); },
                QStringLiteral("Не знайдено інформації про апдейт. Завантаження неможливе."));
    EXPECT_FALSE(m_updater.IsBusy());
    EXPECT_NO_THROW(m_updater.InstallUpdate());
    EXPECT_FALSE(m_updater.IsUpdateDownloaded());
    EXPECT_EQ(m_quits, 0);
}

// The 404 body is still written to update.xml before the error is raised.
TEST_F(UpdaterTest, NotFoundWritesTheBodyThenRaises)
{
    m_config->Params[QStringLiteral("update_url")] = url(true, QStringLiteral("missing.xml"));
    expectError([this] { m_updater.CheckForUpdate(); }, QStringLiteral("Http error 404: File not found"));
    EXPECT_TRUE(readFile(updateFolder() + QStringLiteral("update.xml")).contains("404"));
    EXPECT_FALSE(m_updater.IsBusy());
}

// The servers below cut their endless bodies off well past the caps, so a client without them ends too.
TEST_F(UpdaterTest, EndlessDownloadsStopAtTheirCapsWithMemoryBounded)
{
    int64_t peak = 0;
    // The wait hook samples resident memory whenever the updater waits, so peak follows the whole
    // download.
    m_updater.SetWaitHook([&peak] { peak = std::max(peak, residentKiB()); });
    const int64_t infoCap = TUpdater::kMaxUpdateInfoSize;
    // The server is asked for 16 times the description cap. The updater must stop at the cap,
    // whose value the expected message shows, and leave no update.xml.
    const QString endlessInfo = url(false, QStringLiteral("endless/%1/update.xml").arg(infoCap * 16));
    m_config->Params[QStringLiteral("update_url")] = endlessInfo;
    expectError([this] { m_updater.CheckForUpdate(); },
                QStringLiteral("Файл з інформацією про апдейт більший за 1048576 байт. Завантаження перервано."));
    EXPECT_FALSE(m_updater.IsBusy());
    EXPECT_FALSE(QFile::exists(updateFolder() + QStringLiteral("update.xml")));
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("завантаження перервано: ") + endlessInfo
                                      + QStringLiteral(" надсилає більше 1048576 байт")));

    const int64_t cap = TUpdater::kMaxInstallerSize;
    // The hash in every case is that of these 100000 bytes, so only the exact case is expected to
    // complete.
    const QByteArray exact(100000, 'e');
    const QString exactName = publish(QStringLiteral("exact.bin"), exact);
    const QString longerName = publish(QStringLiteral("longer.bin"), QByteArray(150000, 'l'));
    const QString overAnnounced = QStringLiteral("Інсталяційний файл апдейту більший за розмір, вказаний в інформації "
                                                 "про апдейт (100000 байт). Завантаження перервано.");

    // An exact-size file completes. A file longer than its announced size, or an endless one with
    // a size announced, fails with the announced size in the message. An endless body that
    // announces 10 GiB, or a size that is only text, fails at the updater's own cap. Those bodies
    // run 32 MiB past the cap.
    const struct
    {
        const char* name;
        QString fileUrl;
        QString size;
        QString error;
    } cases[] = {
        {"exactly the announced size", url(false, exactName), QStringLiteral("100000"), QString()},
        {"longer than announced, with its length", url(false, longerName), QStringLiteral("100000"), overAnnounced},
        {"endless, size announced",
         url(false, QStringLiteral("endless/4000000/setup.bin")),
         QStringLiteral("100000"),
         overAnnounced},
        {"endless, 10 GiB announced",
         url(false, QStringLiteral("endless/%1/setup.bin").arg(cap + 32 * 1024 * 1024)),
         QStringLiteral("10737418240"),
         QStringLiteral("Інсталяційний файл апдейту більший за %1 байт. Завантаження перервано.").arg(cap)},
        {"endless, size as text only",
         url(false, QStringLiteral("endless/%1/setup.bin").arg(cap + 32 * 1024 * 1024)),
         QStringLiteral("1 МБ"),
         QStringLiteral("Інсталяційний файл апдейту більший за %1 байт. Завантаження перервано.").arg(cap)},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_config->Params[QStringLiteral("update_url")] =
            url(false, publishDescription(42, c.fileUrl, md5Hex(exact), c.size));
        ASSERT_TRUE(m_updater.CheckForUpdate());
        // The download is saved under the last part of the file's URL in the update folder, so a
        // failed case must leave no such file.
        const QString target = updateFolder() + UrlFileName(c.fileUrl);
        const int64_t before = residentKiB();
        peak = before;
        if (c.error.isEmpty()) {
            m_updater.DownloadUpdate();
            EXPECT_EQ(readFile(target), exact);
        } else {
            expectError([this] { m_updater.DownloadUpdate(); }, c.error);
            EXPECT_FALSE(QFile::exists(target));
        }
        EXPECT_FALSE(m_updater.IsBusy());
        // The body goes to its file piece by piece: memory does not follow its size.
        EXPECT_LT(peak - before, 32 * 1024) << "resident before " << before << " KiB, peak " << peak << " KiB";
        // Stores each case's memory figures as a property of the test in gtest's report.
        RecordProperty(c.name,
                       QStringLiteral("resident %1 KiB before, peak %2 KiB").arg(before).arg(peak).toStdString());
    }
}

// A server that keeps sending, two bytes a second, is dropped at the deadline (shortened here).
TEST_F(UpdaterTest, DribblingServerIsDroppedAtTheDeadline)
{
    // The deadline is cut to two seconds; the second value is set very large.
    m_updater.SetDeadlines(std::chrono::seconds(2), int64_t{1} << 40);
    const auto expectTimeout = [this](const std::function<void()>& call) {
        const auto started = std::chrono::steady_clock::now();
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            // Both the description and the installer fail with an Error that has this prefix and
            // ends with " (28)".
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Помилка отримання даних: "))) << e.what();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(" (28)"))) << e.what();
        }
        // Generous: the server itself gives up only after a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_FALSE(m_updater.IsBusy());
    };

    const QByteArray installer(1000, 'd');
    const QString name = publish(QStringLiteral("setup.bin"), installer);
    const QString description = publishDescription(
        42, url(false, QStringLiteral("dribble/") + name), md5Hex(installer), QString::number(installer.size()));

    // The description itself is dribbled, so the check must time out.
    m_config->Params[QStringLiteral("update_url")] = url(false, QStringLiteral("dribble/") + description);
    expectTimeout([this] { m_updater.CheckForUpdate(); });
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("помилка завантаження: ")));

    // The description now arrives normally and only the installer is dribbled, so the download is
    // the call that times out.
    m_config->Params[QStringLiteral("update_url")] = url(false, description);
    ASSERT_TRUE(m_updater.CheckForUpdate());
    expectTimeout([this] { m_updater.DownloadUpdate(); });
    // What arrived stays, as after Terminate; its digest keeps it from being installed.
    EXPECT_LT(readFile(updateFolder() + name).size(), installer.size());
}

TEST_F(UpdaterTest, TransportFailuresRaiseTheClientError)
{
    const QString description = publishDescription(42, url(true, QStringLiteral("setup.sh")), "00");
    // An HTTPS URL that the server redirects to the plain HTTP copy of the description.
    const QString toPlain = url(true, QStringLiteral("redirect?to=") + url(false, description));
    // A loopback port on which connections are refused.
    const LoopbackPort closed(LoopbackPort::Refusing);
    ASSERT_TRUE(closed.Valid());

    const struct
    {
        const char* name;
        QString address;
        QString caFile;
    } cases[] = {
        {"untrusted server", url(true, description), QString()},
        {"redirect from HTTPS to HTTP", toPlain, s_pki.CaCert},
        {"nothing listening", QStringLiteral("http://127.0.0.1:%1/x").arg(closed.Port()), s_pki.CaCert},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_config->Settings[QLatin1String(TMailBase::kCaFileSetting)] = c.caFile;
        m_config->Params[QStringLiteral("update_url")] = c.address;
        try {
            m_updater.CheckForUpdate();
            ADD_FAILURE() << "no exception";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Помилка отримання даних: "))) << e.what();
        }
        EXPECT_TRUE(updaterLog().contains(QStringLiteral("помилка завантаження: ")));
        // No failed case may leave an update.xml behind.
        EXPECT_FALSE(QFile::exists(updateFolder() + QStringLiteral("update.xml")));
    }
    // HTTP to HTTPS is an upgrade and is followed.
    m_config->Settings[QLatin1String(TMailBase::kCaFileSetting)] = s_pki.CaCert;
    m_config->Params[QStringLiteral("update_url")] =
        url(false, QStringLiteral("redirect?to=") + url(true, description));
    EXPECT_TRUE(m_updater.CheckForUpdate());
}

TEST_F(UpdaterTest, SystemProxyCarriesTheDownload)
{
    // The name below does not resolve: only the proxy (the plain test server) can answer for it.
    const QString description = publishDescription(42, url(true, QStringLiteral("setup.sh")), "00");
    // The .invalid host never resolves, so only the proxy named by http_proxy, the plain test
    // server, can answer. The server's log must record the proxied host.
    m_config->Params[QStringLiteral("update_url")] = QStringLiteral("http://updates.invalid/") + description;
    setenv("http_proxy", QStringLiteral("http://127.0.0.1:%1/").arg(s_httpPort).toUtf8().constData(), 1);
    EXPECT_TRUE(m_updater.CheckForUpdate());
    unsetenv("http_proxy");
    EXPECT_TRUE(
        ReadText(s_dir->path() + QStringLiteral("/http.log")).contains(QStringLiteral("proxied updates.invalid")));
}

TEST_F(UpdaterTest, ProgressOnlyWithAKnownLength)
{
    QByteArray installer(150000, 'i');
    const QString name = publish(QStringLiteral("setup.bin"), installer);
    std::vector<int> reports;
    // Collects every percentage the updater reports while downloading.
    m_updater.SetOnDownload([&reports](uint8_t percent) { reports.push_back(percent); });

    const struct
    {
        const char* name;
        QString fileUrl;
        bool progress;
    } cases[] = {
        {"with length", url(true, name), true},
        {"chunked", url(true, QStringLiteral("chunked/") + name), false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        m_config->Params[QStringLiteral("update_url")] =
            url(true, publishDescription(42, c.fileUrl, md5Hex(installer)));
        ASSERT_TRUE(m_updater.CheckForUpdate());
        EXPECT_TRUE(reports.empty()); // the description itself never reports
        m_updater.DownloadUpdate();
        EXPECT_EQ(readFile(updateFolder() + UrlFileName(c.fileUrl)), installer);
        if (c.progress) {
            ASSERT_FALSE(reports.empty());
            // Reports must never go down and must end at 100.
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_EQ(reports.back(), 100);
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

// A half rounds to the even neighbour: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 1/200 = 0.5 gives
// 0, 3/200 = 1.5 gives 2, 5/200 = 2.5 gives 2. Other values round to nearest, so 2/3 = 66.7 gives
// 67.
TEST_F(UpdaterTest, ProgressRoundsHalvesToEven)
{
    const struct
    {
        int64_t received, total;
        int percent;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {2, 3, 67}, {7, 7, 100}, {0, 9, 0}};

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << "/" << c.total);
        EXPECT_EQ(TUpdater::ProgressPercent(c.received, c.total), c.percent);
    }
}

// The slow/ path sends the installer in pieces. Terminate from the first progress report must stop
// the download well before it ends and keep the part received. Install must then refuse it, log
// both digests and not quit.
TEST_F(UpdaterTest, TerminateFromProgressKeepsThePartAndInstallRejectsIt)
{
    const QByteArray installer(5000, 's');
    const QString name = publish(QStringLiteral("setup.sh"), installer);
    const QString fileUrl = url(true, QStringLiteral("slow/") + name);
    m_config->Params[QStringLiteral("update_url")] = url(true, publishDescription(42, fileUrl, md5Hex(installer)));
    ASSERT_TRUE(m_updater.CheckForUpdate());
    m_updater.SetOnDownload([this](uint8_t) { m_updater.Terminate(); });
    const auto started = std::chrono::steady_clock::now();
    m_updater.DownloadUpdate();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(m_updater.IsBusy());
    const QByteArray part = readFile(updateFolder() + name);
    EXPECT_FALSE(part.isEmpty());
    EXPECT_LT(part.size(), installer.size());

    expectError([this] { m_updater.InstallUpdate(); },
                QStringLiteral("Інсталяційний файл було пошкоджено при передачі. Не можливо інсталювати оновлення."));
    EXPECT_TRUE(
        updaterLog().contains(QStringLiteral("неправильний хеш файлу: %1, в апдейті вказано: %2")
                                  .arg(QString::fromLatin1(md5Hex(part)), QString::fromLatin1(md5Hex(installer)))));
    EXPECT_EQ(m_quits, 0);
}

TEST_F(UpdaterTest, WaitHookRunsBetweenShortWaitsAndCanStopTheDownload)
{
    const QByteArray installer(600, 'w'); // six pieces, 100 ms apart
    const QString name = publish(QStringLiteral("setup.sh"), installer);
    m_config->Params[QStringLiteral("update_url")] =
        url(true, publishDescription(42, url(true, QStringLiteral("slow/") + name), md5Hex(installer)));
    ASSERT_TRUE(m_updater.CheckForUpdate());

    int waits = 0;
    m_updater.SetWaitHook([&waits] { ++waits; });
    m_updater.DownloadUpdate();
    EXPECT_EQ(readFile(updateFolder() + name), installer);
    // About half a second of waiting in slices of at most 50 ms: a few calls, not a busy loop.
    EXPECT_GE(waits, 3);
    EXPECT_LT(waits, 200);

    // What a window's close does while the download runs.
    waits = 0;
    // Terminate on the third wait, as a window's close would, must stop the download at exactly
    // three waits and leave a file shorter than the installer.
    m_updater.SetWaitHook([this, &waits] {
        if (++waits == 3) {
            m_updater.Terminate();
        }
    });
    m_updater.DownloadUpdate();
    EXPECT_EQ(waits, 3);
    EXPECT_LT(readFile(updateFolder() + name).size(), installer.size());
}

// A full run over HTTPS downloads an installer script, and the folders it makes must not be open
// to others. Raising the program's revision to 42 makes the update no longer count as downloaded.
// Install quits once and starts the script, which records its arguments.
TEST_F(UpdaterTest, FullRunOverHttpsStartsTheInstallerWithFiveArguments)
{
    const QString record = root + QStringLiteral("installer-args.txt");
    const QByteArray installer = installerScript(record);
    const QString name = publish(QStringLiteral("setup.sh"), installer);
    m_config->Params[QStringLiteral("update_url")] =
        url(true, publishDescription(42, url(true, name), md5Hex(installer)));

    EXPECT_FALSE(m_updater.IsUpdateDownloaded());
    ASSERT_TRUE(m_updater.CheckForUpdate());
    m_updater.DownloadUpdate();
    EXPECT_TRUE(m_updater.IsUpdateDownloaded());
    for (const char* made : {"data", "debug"}) {
        EXPECT_EQ(test::OpenToOthers(root + QLatin1String(made)), QStringList());
    }
    m_config->Params[QStringLiteral("revision")] = QStringLiteral("42");
    EXPECT_FALSE(m_updater.IsUpdateDownloaded());

    m_updater.InstallUpdate();
    EXPECT_EQ(m_quits, 1);
    // The five arguments in order, one per line as the script writes them, with root as the
    // install folder and the log under debug.
    const QByteArray expected =
        "/SILENT\n/DIR=" + root.toUtf8() + "\n/NOCANCEL\n/LOG=" + root.toUtf8() + "debug/update_install.log\n/SP-\n";
    EXPECT_EQ(waitForFile(record), expected);
    const QString log = updaterLog();
    EXPECT_TRUE(log.contains(QStringLiteral("запуск інсталяції оновлення: ") + updateFolder() + name
                             + QStringLiteral(" /SILENT /DIR=")));
    EXPECT_TRUE(log.contains(QStringLiteral("команду інсталяції виконано, закриття програми")));
}

// Whether the description or the installer came over plain HTTP, the download completes, but
// install must refuse. After 200 ms no record may exist and nothing may have quit.
TEST_F(UpdaterTest, InstallerFromPlainHttpIsNeverStarted)
{
    const QString record = root + QStringLiteral("installer-args.txt");
    const QByteArray installer = installerScript(record);
    const QString name = publish(QStringLiteral("setup.sh"), installer);

    const struct
    {
        const char* name;
        bool descriptionTls, installerTls;
    } cases[] = {{"plain description", false, true}, {"plain installer", true, false}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_config->Params[QStringLiteral("update_url")] =
            url(c.descriptionTls, publishDescription(42, url(c.installerTls, name), md5Hex(installer)));
        ASSERT_TRUE(m_updater.CheckForUpdate());
        m_updater.DownloadUpdate();
        EXPECT_TRUE(m_updater.IsUpdateDownloaded());
        expectError([this] { m_updater.InstallUpdate(); },
                    QStringLiteral("Оновлення отримано без захищеного з'єднання, тому його не буде запущено "
                                   "автоматично. Встановіть оновлення вручну."));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(m_quits, 0);
}

// Install before any download raises because no file is found, and the missing path is logged.
// After the download, the upper-case hash makes install report corruption.
TEST_F(UpdaterTest, InstallRefusesMissingFilesWrongDigestsAndBadNames)
{
    const QByteArray installer("#!/bin/sh\nexit 0\n");
    const QString name = publish(QStringLiteral("setup.sh"), installer);
    m_config->Params[QStringLiteral("update_url")] =
        url(true, publishDescription(42, url(true, name), md5Hex(installer).toUpper()));
    ASSERT_TRUE(m_updater.CheckForUpdate());
    expectError([this] { m_updater.InstallUpdate(); }, QStringLiteral("Не знайдено інсталяційний файл апдейту."));
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("інсталяційний файл не знайдено: ") + updateFolder() + name));
    m_updater.DownloadUpdate();
    // The digest is compared in lower case, so an upper-case hash never matches.
    expectError([this] { m_updater.InstallUpdate(); },
                QStringLiteral("Інсталяційний файл було пошкоджено при передачі. Не можливо інсталювати оновлення."));

    // URLs that end in a slash, ".", ".." or are empty give no usable file name. The check passes,
    // but the download raises, nothing counts as downloaded and install throws.
    for (const char* bad : {"https://h/", "https://h/.", "https://h/..", ""}) {
        SCOPED_TRACE(bad);
        m_config->Params[QStringLiteral("update_url")] =
            url(true, publishDescription(42, QString::fromLatin1(bad), md5Hex(installer)));
        ASSERT_TRUE(m_updater.CheckForUpdate());
        expectError([this] { m_updater.DownloadUpdate(); },
                    QStringLiteral("В інформації про апдейт вказано неправильну адресу інсталяційного файлу."));
        EXPECT_FALSE(m_updater.IsUpdateDownloaded());
        EXPECT_ANY_THROW(m_updater.InstallUpdate());
    }
    EXPECT_EQ(m_quits, 0);
}

} // namespace
} // namespace qax
