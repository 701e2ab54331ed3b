#include "client/ui/ClientApplication.h"

#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/WaitHook.h"
#include "client/core/data/Debug.h"
#include "client/core/ui/BugReportForm.h"

#include "platform/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QLocale>

namespace qax {

TClientApplication::TClientApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The program speaks Ukrainian only: numbers, sizes, dates and file types read so whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    platform::installQtTranslation();
}

bool TClientApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        HandleApplicationException(E);
    } catch (...) {
        HandleApplicationException(Error(QStringLiteral("Невідома помилка.")));
    }
    return false;
}

void HandleApplicationException(const std::exception& E)
{
    if (LogLevel.load() != 2) {
        JournalException(E);
    }
    ReportException(E);
}

void InstallClientWaitHook()
{
    SetWaitHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

} // namespace qax

#include "client/core/data/Utils.h"

#include "platform/Library.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

namespace qax {

namespace {

const QString kHelpContextName = QStringLiteral("qaxHelpContext");
const QString kHelpKeyName = QStringLiteral("qaxHelpKey");

// A widget's help context, held by the widget so it goes with it.
class HelpContextHolder final : public QObject
{
public:
    HelpContextHolder(QWidget* Widget, std::function<int()> Context)
        : QObject(Widget)
        , context(std::move(Context))
    {
        setObjectName(kHelpContextName);
    }

    std::function<int()> context;
};

// F1, bound once for every window: the key goes first to the widget with the focus, whose window, tab or page
// answers it. Where none has a context the key goes on as if unbound.
class HelpKey final : public QObject
{
public:
    explicit HelpKey(QObject* Parent)
        : QObject(Parent)
    {
        setObjectName(kHelpKeyName);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        if (key->isAutoRepeat()) {
            return true; // held down: one page is enough
        }
        return ShowHelpOf(static_cast<QWidget*>(Watched));
    }
};

// The page that opens the help: the main window's.
constexpr int kContentsContext = 1000;

// Shipped with the program, beside its folder as the configuration is; a moved data root does not move it.
QString helpFolder()
{
    const std::filesystem::path program = platform::programFolder();
    if (program.empty()) {
        return {};
    }
    QDir folder(QString::fromStdString(program.string()));
    folder.cdUp();
    return folder.absoluteFilePath(QStringLiteral("help"));
}

} // namespace

QString HelpPagePath(int Context)
{
    const QString folder = helpFolder();
    if (folder.isEmpty()) {
        return {};
    }
    const QString page = folder + QStringLiteral("/%1.html").arg(Context);
    return QFileInfo(page).isFile() ? page : QString();
}

void ShowHelpContext(int Context)
{
    QString page = HelpPagePath(Context);
    if (page.isEmpty()) {
        page = HelpPagePath(kContentsContext);
    }
    if (!page.isEmpty()) {
        OpenOutside(page,
                    QStringLiteral("Не вдалося відкрити сторінку довідки:\r\n\r\n%1\r\n\r\n"
                                   "Перевірте, чи встановлено програму для перегляду веб-сторінок.")
                        .arg(QDir::toNativeSeparators(page)));
    }
}

void SetHelpContext(QWidget* Widget, std::function<int()> Context)
{
    delete Widget->findChild<QObject*>(kHelpContextName, Qt::FindDirectChildrenOnly);
    new HelpContextHolder(Widget, std::move(Context));
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->findChild<QObject*>(kHelpKeyName, Qt::FindDirectChildrenOnly) == nullptr) {
        app->installEventFilter(new HelpKey(app));
    }
}

bool ShowHelpOf(QWidget* Widget)
{
    for (QWidget* w = Widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // Found by name: the holder has no meta-object of its own to be told apart by.
        if (auto* holder = dynamic_cast<HelpContextHolder*>(
                w->findChild<QObject*>(kHelpContextName, Qt::FindDirectChildrenOnly))) {
            ShowHelpContext(holder->context());
            return true;
        }
    }
    return false;
}

} // namespace qax
