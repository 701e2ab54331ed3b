#include "client/ui/ClientApplication.h"

#include "client/core/Error.h"
#include "client/core/WaitHook.h"
#include "client/core/data/Debug.h"
#include "client/core/ui/BugReportForm.h"

#include <QCoreApplication>

namespace qax {

TClientApplication::TClientApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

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

#include <QFileInfo>

namespace qax {

void ShowHelpContext(int /*Context*/)
{
    const QString help = QCoreApplication::applicationDirPath() + QStringLiteral("/qaxHelp.chm");
    if (QFileInfo::exists(help)) {
        ShellOpen(help);
    }
}

} // namespace qax
