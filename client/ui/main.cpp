// qaxClient: e-reporting client for accountants.
#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const bool headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
    if (headless) {
        std::printf("qaxClient: no display; run it under Xvfb: xvfb-run -a %s\n", argv[0]);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("qaxClient");
    QLabel label("qaxClient — клієнт електронної звітності");
    label.setObjectName("qaxMainPlaceholder");
    label.resize(480, 120);
    label.show();
    return QApplication::exec();
}
