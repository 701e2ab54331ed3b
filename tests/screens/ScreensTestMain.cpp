// Test main of the screen tests: the client's own application object, offscreen when no display is set.
#include "client/ui/ClientApplication.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    qax::TClientApplication app(argc, argv);
    // A second run (registered beside the first in this folder's CMakeLists.txt) draws every window in a larger font
    // than the default, and at a higher font dpi through Qt's own QT_FONT_DPI, to show that no text and no size a test
    // expects depends on the font the windows were drawn with.
    if (const char* size = std::getenv("QAX_TEST_FONT_POINT_SIZE")) {
        QFont font = QApplication::font();
        font.setPointSize(std::atoi(size));
        QApplication::setFont(font);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
