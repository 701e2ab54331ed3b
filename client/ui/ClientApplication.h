// The client's application object: the one place where an exception leaving an event handler is caught,
// journalled and shown, so that no exception crosses Qt's event loop. It carries Qt's own texts in Ukrainian.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace qax {

class TClientApplication final : public QApplication
{
public:
    TClientApplication(int& argc, char** argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

// What the application does with an exception that reached it: journalled unless the verbose level has
// journalled it already, then the error window with its message.
void HandleApplicationException(const std::exception& E);

// Lets the core's long operations (mail, update, data work) process the application's events, so that
// cancel buttons work while they run.
void InstallClientWaitHook();

} // namespace qax

namespace qax {

// The help: one HTML page per help context, "help/<context>.html" in the program's root folder (the parent of
// its binaries' folder). The page of a context; empty when it is not there.
QString HelpPagePath(int Context);

// Opens the page of the context with the desktop's default handler; a context without a page opens the main
// window's page, the start of the help; without that nothing opens. A page that cannot be opened is said.
void ShowHelpContext(int Context);

// Gives a window, tab or page the help context Context answers, asked each time it is wanted. F1 pressed in the
// widget, or in any widget of its window inside it without a context of its own, opens that context's page.
void SetHelpContext(QWidget* Widget, std::function<int()> Context);

// Opens the help context of Widget or of the nearest widget around it in its window that has one, as F1 there
// does; false when none has.
bool ShowHelpOf(QWidget* Widget);

} // namespace qax
