// The client's application object: the one place where an exception leaving an event handler is caught,
// journalled and shown, so that no exception crosses Qt's event loop.
#pragma once

#include <QApplication>

#include <exception>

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

// Opens the help file "qaxHelp.chm" beside the program at the given context, when the file is there.
void ShowHelpContext(int Context);

} // namespace qax
