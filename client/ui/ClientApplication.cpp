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

namespace qax {

namespace {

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

} // namespace qax
