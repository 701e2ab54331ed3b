// Test support for the client's screens: a throw-away client root with shipped parameters and a mail
// directory entry for the loopback servers, a crypto manager and an updater that record what the screens
// ask of them, and a driver that answers the modal window that comes up.
#pragma once

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/Interfaces.h"
#include "client/ui/ClientApplication.h"
#include "tests/support/WidgetFit.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable failure messages for the client's texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime& value, std::ostream* os)
{
    *os << (value.isValid() ? value.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid)"));
}

QT_END_NAMESPACE

namespace qax::screens {

// The domain of the loopback mail servers in the directory "mail_servers.xml" of the test root.
inline const QString kLoopbackDomain = QStringLiteral("loopback.test");

// Records the screens' requests; a method named in Throw raises qax::Error with ThrowText instead.
class FakeCryptoManager final : public ICryptoManager
{
public:
    QStringList Calls;
    QString Throw;
    QString ThrowText = QStringLiteral("provider failure");

    QString GetLastError() override { return QString(); }

    int32_t GetLastErrorCode() override { return 0; }

    QString GetErrorDescription(int32_t) override { return QString(); }

    bool ReadPrivateKey(const QString&) override { return note("ReadPrivateKey"); }

    bool ReadPrivateKey(TCertOwnerInfo&, const QString&) override { return note("ReadPrivateKey"); }

    bool ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info) override
    {
        note("ReadPrivateKey");
        return ReadKey ? ReadKey(Media, Info) : true;
    }

    // Answers the key read from a preset medium.
    std::function<bool(const TKeyMedia&, TCertOwnerInfo&)> ReadKey;

    bool GetPrivateKeyMedia(TKeyMedia&, const QString&) override { return note("GetPrivateKeyMedia"); }

    void Encrypt(const QString&, const IStreamPtr&, IStreamPtr&) override { note("Encrypt"); }

    void Encrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr&) override { note("Encrypt"); }

    void Decrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr&) override { note("Decrypt"); }

    void Decrypt(const IStreamPtr&, TProtectDataInfo&, const IStreamPtr&, IStreamPtr&) override { note("Decrypt"); }

    void Sign(const IStreamPtr&, IStreamPtr&) override { note("Sign"); }

    void Verify(const IStreamPtr&, IStreamPtr&, IStreamPtr&) override { note("Verify"); }

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&, IStreamPtr&) override { note("Verify"); }

    void Verify(const IStreamPtr&, IStreamPtr&) override { note("Verify"); }

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&) override { note("Verify"); }

    void ShowCertificates() override { note("ShowCertificates"); }

    void ShowCRLs() override { note("ShowCRLs"); }

    void ShowSettings() override { note("ShowSettings"); }

    void SelectGatewayCert(QString&, QString&) override { note("SelectGatewayCert"); }

    bool GetGatewayCertInfo(const QString& Code, TCertOwnerInfo& Info) override
    {
        note("GetGatewayCertInfo " + Code);
        return GatewayInfo ? GatewayInfo(Code, Info) : true;
    }

    // Answers the owner data of the gateway certificate found for a code.
    std::function<bool(const QString&, TCertOwnerInfo&)> GatewayInfo;

    void FindGatewayCert(const QString&, IStreamPtr&) override { note("FindGatewayCert"); }

    bool ExportSettings(const QString& FileName) override { return note("ExportSettings " + FileName); }

    bool ImportSettings(const QString& FileName) override { return note("ImportSettings " + FileName); }

private:
    bool note(const QString& call)
    {
        Calls << call;
        if (!Throw.isEmpty() && call.startsWith(Throw)) {
            throw std::runtime_error(ThrowText.toStdString());
        }
        return true;
    }
};

// An updater that answers from Info and records the calls.
class FakeUpdater final : public IUpdater
{
public:
    TUpdateInfo Info;
    bool Available = false;
    bool Downloaded = false;
    QStringList Calls;

    bool IsUpdateDownloaded() override { return Downloaded; }

    void InstallUpdate() override { Calls << QStringLiteral("InstallUpdate"); }

    bool CheckForUpdate() override
    {
        Calls << QStringLiteral("CheckForUpdate");
        return Available;
    }

    void ReadUpdateInfo(TUpdateInfo& Result) override { Result = Info; }

    void DownloadUpdate() override
    {
        Calls << QStringLiteral("DownloadUpdate");
        if (m_progress) {
            m_progress(50);
        }
    }

    void Terminate() override { Calls << QStringLiteral("Terminate"); }

    bool IsBusy() override { return false; }

    void SetOnDownload(const TProgressEvent& Handler) override { m_progress = Handler; }

private:
    TProgressEvent m_progress;
};

// Waits for the modal window whose class name or objectName is Name and hands it to Answer. Several
// answers may wait at once; each is used once.
class ModalDriver
{
public:
    ModalDriver() = default;
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    ~ModalDriver() = default;

    void Answer(const QString& Name, std::function<void(QWidget*)> Answer, int TimeoutMs = 20000)
    {
        auto* timer = new QTimer();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, clock, Name, Answer, TimeoutMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal
                && (modal->objectName() == Name || QString::fromLatin1(modal->metaObject()->className()) == Name
                    || Name == QLatin1String("*"))) {
                timer->stop();
                timer->deleteLater();
                ++m_answered;
                Answer(modal);
                return;
            }
            if (clock->elapsed() > TimeoutMs) {
                timer->stop();
                timer->deleteLater();
                ++m_timedOut;
            }
        });
        timer->start();
    }

    int Answered() const { return m_answered; }

    int TimedOut() const { return m_timedOut; }

private:
    int m_answered = 0;
    int m_timedOut = 0;
};

// A throw-away client root for screen tests. Its "params.xml" names the program's version and revision
// and the test authorities; "mail_servers.xml" knows the loopback servers by kLoopbackDomain.
class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + QLatin1Char('/');
        setenv("QAX_REGISTRY_DIR", (root + QStringLiteral("registry")).toUtf8().constData(), 1);
        // The named mutexes (a mailbox's among them) leave their files in the runtime folder: the test's go with
        // its root. The programs a test starts inherit it.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(root + QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("runtime")));
        Core::ReleaseSingletons();
        SetRootDir(root);
        WriteParams(QStringLiteral("<param name=\"software_version\">2.7.1</param>"
                                   "<param name=\"software_revision\">42</param>"));
        WriteMailServers(QStringLiteral("127.0.0.1"), QStringLiteral("110"), QStringLiteral("25"));
        crypto = std::make_shared<FakeCryptoManager>();
        updater = std::make_shared<FakeUpdater>();
        Core::Creators().NewCryptoManager = [this] {
            ++cryptoCreated;
            return crypto;
        };
        Core::Creators().NewUpdater = [this] { return updater; };
        boxes = std::make_unique<platform::MessageBoxRecorder>();
        shell = std::make_unique<platform::ShellRecorder>();
    }

    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            widget->close();
            delete widget;
        }
        shell.reset();
        boxes.reset();
        Core::Creators() = CoreCreators{};
        SetRootDir(QString());
        Core::ReleaseSingletons();
        unsetenv("QAX_REGISTRY_DIR");
        if (m_runtime.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", m_runtime);
        }
    }

    void WriteParams(const QString& params)
    {
        WriteFile(GetConfigDir() + QStringLiteral("params.xml"),
                  (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><params>") + params
                   + QStringLiteral("<param name=\"email_dpi\">dpi@authority.test</param>"
                                    "<param name=\"email_quvra\">quvra@authority.test</param>"
                                    "<param name=\"email_dks\">dks@authority.test</param>"
                                    "<param name=\"gateway_dpi\">11111111</param>"
                                    "<param name=\"gateway_quvra\">22222222</param>"
                                    "<param name=\"gateway_dks\">33333333</param>"
                                    "</params>"))
                      .toUtf8());
        Core::ReleaseSingletons();
    }

    void WriteMailServers(const QString& host, const QString& popPort, const QString& smtpPort)
    {
        WriteFile(GetConfigDir() + QStringLiteral("mail_servers.xml"),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><list><server name=\"%1\" "
                                 "warning=\"Тестовий сервер\"><pop host=\"%2\" port=\"%3\" secure=\"none\"/>"
                                 "<smtp host=\"%2\" port=\"%4\" secure=\"none\"/></server></list>")
                      .arg(kLoopbackDomain, host, popPort, smtpPort)
                      .toUtf8());
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Texts of the boxes shown so far.
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const platform::MessageBoxRequest& r : boxes->calls()) {
            texts << QString::fromStdString(r.text);
        }
        return texts;
    }

    // F1 pressed in a widget, as the window with the focus gets it.
    static void PressF1(QWidget* Widget)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(Widget, &press);
    }

    // Runs Action and expects it to hand the existing help page of Context, and nothing else, to the shell.
    void ExpectOpensHelp(const std::function<void()>& Action, int Context)
    {
        SCOPED_TRACE(Context);
        const QString page = HelpPagePath(Context);
        ASSERT_FALSE(page.isEmpty()) << "no help page for context " << Context;
        const std::size_t before = shell->calls().size();
        Action();
        const auto calls = shell->calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back(), (std::vector<std::string>{"xdg-open", page.toStdString()}));
    }

    // Saves a picture of the window under <build>/screenshots/screens/, checks that it is not blank and that every
    // text has its room at the window's least and present size.
    static void Screenshot(QWidget* window, const QString& name)
    {
        window->show();
        QApplication::processEvents();
        const QImage image = window->grab().toImage();
        // A run in another font or dpi than the default (see the test main) keeps its pictures apart.
        const QByteArray pointSize = qgetenv("QAX_TEST_FONT_POINT_SIZE");
        const QByteArray dpi = qgetenv("QT_FONT_DPI");
        const QString dir =
            QStringLiteral(QAX_BINARY_DIR "/screenshots/screens")
            + (pointSize.isEmpty() ? QString() : QStringLiteral("-%1pt").arg(QString::fromLatin1(pointSize)))
            + (dpi.isEmpty() ? QString() : QStringLiteral("-%1dpi").arg(QString::fromLatin1(dpi))) + QLatin1Char('/');
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + name + QStringLiteral(".png"))) << name.toStdString();
        bool varied = false;
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height() && !varied; y += 3) {
            for (int x = 0; x < image.width() && !varied; x += 3) {
                varied = image.pixel(x, y) != first;
            }
        }
        EXPECT_TRUE(varied) << name.toStdString() << " is blank";
        widget_fit::expectFits(window, name);
    }

    QString root;
    std::shared_ptr<FakeCryptoManager> crypto;
    std::shared_ptr<FakeUpdater> updater;
    int cryptoCreated = 0;
    std::unique_ptr<platform::MessageBoxRecorder> boxes;
    std::unique_ptr<platform::ShellRecorder> shell;

private:
    QTemporaryDir m_dir;
    QByteArray m_runtime;
};

} // namespace qax::screens
