/*
 * Runs the client's start-up. A borderless start-up window shows a progress line while its timer
 * handler checks the data and starts the crypto provider. RunClient waits for that handler in a
 * local event loop that is polled every 5 ms. The two sides share only the window's FClosed and
 * FCryptoFailed flags, and the wait ends only once FClosed is set. When the crypto provider fails,
 * RunClient returns 1 before any main window exists. Otherwise it takes the named mutex, installs
 * the client parts, and shows the main window and runs its event loop.
 */
#include "client/ui/Startup.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Debug.h"
#include "client/core/data/ExceptionTracking.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ClientParts.h"
#include "client/ui/MainForm.h"

#include "platform/NamedMutex.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace qax {

namespace {

// Joined directly to GetDataDir() in TimerTimer, with no path separator added here.
const QString kSettingsFile = QStringLiteral("settings.reg");

// Left so that the label stands in the middle of the window (integer halves).
void CenterLabel(QWidget* Window, QLabel* Label)
{
    // The size is refreshed first so that the width reflects the new text. For example, a 400-wide
    // window and a 120-wide label give x = 200 - 60 = 140, and y is kept.
    Label->adjustSize();
    Label->move(Window->width() / 2 - Label->width() / 2, Label->y());
}

} // namespace

// Builds a fixed 400×260 window with no frame. The timer started at the end fires only once events
// are processed, so the start-up steps never run inside the constructor.
TPreloaderForm::TPreloaderForm()
    : QWidget(nullptr, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PreloaderForm"));
    setFixedSize(400, 260);
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, 0, 400, 260);
    Panel->setAutoFillBackground(true);
    QPalette palette = Panel->palette();
    palette.setColor(QPalette::Window, QColor(0x1f, 0x4e, 0x8c));
    Panel->setPalette(palette);

    LabelVersion = new QLabel(Panel);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    QFont version(QStringLiteral("DejaVu Sans"), 10);
    version.setBold(true);
    LabelVersion->setFont(version);
    QPalette cream = LabelVersion->palette();
    cream.setColor(QPalette::WindowText, QColor(0xff, 0xf8, 0xdc));
    LabelVersion->setPalette(cream);
    // Only y matters here; CenterLabel sets x once the text is known.
    LabelVersion->move(0, 154);

    LabelProgress = new QLabel(Panel);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QPalette white = LabelProgress->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    LabelProgress->setPalette(white);
    LabelProgress->setAlignment(Qt::AlignCenter);
    // The alignment centres the text inside the label; ShowStep also recentres the label itself
    // for each new text.
    LabelProgress->move(0, 188);

    // FormCreate
    LabelVersion->setText(QStringLiteral("Версія %1")
                              .arg(Core::Configuration()->GetParam(QStringLiteral("software_version"), QString())));
    CenterLabel(this, LabelVersion);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window on the primary screen's free area; without a screen it stays where it
        // was placed.
        move(screen->availableGeometry().center() - rect().center());
    }

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(10);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    Timer->start();
}

void TPreloaderForm::ShowStep(const QString& Text)
{
    LabelProgress->setText(Text);
    CenterLabel(this, LabelProgress);
    QCoreApplication::processEvents();
}

void TPreloaderForm::TimerTimer()
{
    // Stopped first so that the steps run once, because the processEvents calls inside ShowStep
    // would otherwise let the 10 ms timer re-enter this handler.
    Timer->stop();
    ShowStep(QStringLiteral("Перевірка цілісності даних..."));
    // A failed data check is only reported; start-up continues with the crypto step.
    try {
        VerifyData();
    } catch (const Error& E) {
        ShowErrorMessage(QStringLiteral("Помилка перевірки цілісності даних: %1").arg(E.message()));
    }
    ShowStep(QStringLiteral("Ініціалізація криптобібліотеки..."));
    const QString settings = GetDataDir() + kSettingsFile;
    // Any std::exception from the settings import or the crypto provider ends start-up through the
    // branch below.
    try {
        if (QFileInfo::exists(settings)) {
            Core::CryptoManager()->ImportSettings(settings);
        }
        Core::CryptoManager();
    } catch (const std::exception& E) {
        ShowErrorMessage(QString::fromUtf8(E.what()));
        JournalException(E);
        // FCryptoFailed makes RunClient return 1, and FClosed releases its wait loop; both must be
        // set before returning.
        FCryptoFailed = true;
        FClosed = true;
        return;
    }
    if (QFileInfo::exists(settings)) {
        Core::CryptoManager()->ImportSettings(settings);
    }
    QCoreApplication::processEvents();
    // Set last, so RunClient stops waiting only after every step has finished.
    FClosed = true;
}

int RunClient(const TStartupOptions& Options)
{
    LogLevel = 1;
    StartExceptionTracking();
    InstallClientWaitHook();

    bool cryptoFailed = false;
    {
        // Scoped to this block, so the start-up window is destroyed before the main window is
        // made.
        auto preloader = std::make_unique<TPreloaderForm>();
        preloader->show();
        preloader->repaint();
        if (Options.OnPreloader) {
            Options.OnPreloader(*preloader);
        }
        // The start-up steps run in the timer's handler; this loop waits for them without spinning.
        QEventLoop wait;
        QTimer poll;
        poll.setInterval(5);
        // The lambda captures by reference; this is valid because wait and poll live no longer
        // than preloader in this block.
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (preloader->Closed()) {
                wait.quit();
            }
        });
        poll.start();
        // Skips the loop when the steps already finished, for example if OnPreloader processed
        // events.
        if (!preloader->Closed()) {
            wait.exec();
        }
        // Read while the window still exists; it is destroyed at the end of the block.
        cryptoFailed = preloader->CryptoFailed();
        preloader->hide();
    }
    if (cryptoFailed) {
        return 1;
    }

    // Marks that an instance runs; a second instance starts all the same. Held until the process ends.
    static std::unique_ptr<platform::NamedMutex> installMutex;
    if (!installMutex) {
        installMutex = std::make_unique<platform::NamedMutex>("QAX_INSTALL_MUTEX");
    }
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QStringLiteral("ЮЛЗ Звітність"));

    InstallClientParts();
    auto mainForm = std::make_unique<TqaxMainForm>();
    mainForm->show();
    if (Options.OnMainWindow) {
        Options.OnMainWindow(*mainForm);
    }
    int result = 0;
    // With RunEventLoop false, the result stays 0 and the main window is destroyed when mainForm
    // leaves scope on return.
    if (Options.RunEventLoop) {
        // Ends exec when the user closes the last window.
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
        result = QApplication::exec();
    }
    return result;
}

} // namespace qax
