// qaxClient: e-reporting client for accountants.
#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/Startup.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // With none of the three variables set there is no display to open, so the program prints a
    // hint and exits with 0 before any application object exists.
    const bool headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
    if (headless) {
        std::printf("qaxClient: no display; run it under Xvfb: xvfb-run -a %s\n", argv[0]);
        return 0;
    }
    qax::TClientApplication app(argc, argv);
    qax::InstallQtMessageBoxHandler();
    const int result = qax::RunClient();
    // Singletons are released only after the client loop returns.
    qax::Core::ReleaseSingletons();
    return result;
}
