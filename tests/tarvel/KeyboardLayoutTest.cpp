// The key-media frame's layout indicator in a real X11 session: a private Xvfb whose layouts setxkbmap switches,
// with a process locale that names another language. Skipped only when Xvfb cannot start.
#include "dialogs/keys/KeyMediaFrame.h"
#include "dialogs/keys/KeyboardProbes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

using namespace tarvel;

namespace {

pid_t gServer = -1;
QString gDisplay;

// Starts Xvfb on a display number of its own choosing (it writes the number to -displayfd once it accepts
// connections). Empty when it cannot start.
QString startXvfb()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {
        "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool started =
        ::posix_spawnp(&gServer, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (started && ::poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (!started || number.empty()) {
        return {};
    }
    return QStringLiteral(":") + QString::fromStdString(number);
}

void stopXvfb()
{
    if (gServer > 0) {
        ::kill(gServer, SIGTERM);
        int status = 0;
        ::waitpid(gServer, &status, 0);
        gServer = -1;
    }
}

Display* display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// Waits for the frame's 200 ms timer to show the expected label (allowing for a loaded machine).
QString indicatorAfterTick(const TKeyMediaFrame& frame, const QString& expected)
{
    QElapsedTimer waited;
    waited.start();
    while (frame.KLWatcherPanel->text() != expected && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return frame.KLWatcherPanel->text();
}

TEST(KeyboardLayoutIndicator, FollowsTheActiveLayoutGroupNotTheLocale)
{
    if (gDisplay.isEmpty()) {
        GTEST_SKIP() << "Xvfb cannot start";
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The locale names English; the old reading of the input language followed it.
    ASSERT_EQ(QLocale::system().language(), QLocale::English);

    TKeyMediaFrame frame;
    frame.Fill(nullptr, nullptr);
    frame.show();

    const struct
    {
        const char* layouts;
        unsigned group;
        const char* label;
    } cases[] = {
        {"ua", 0, "UK"},
        {"us", 0, "EN"},
        {"ru", 0, "RU"},
        {"de", 0, "DE"},
        {"latam", 0, "SP"},
        {"no", 0, "NO"},
        {"us,ua", 1, "UK"},
        {"ua,us", 1, "EN"},
        {"ua,us", 0, "UK"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layouts) + " group " + std::to_string(c.group));
        ASSERT_EQ(
            QProcess::execute(
                QStringLiteral("setxkbmap"),
                {QStringLiteral("-display"), gDisplay, QStringLiteral("-layout"), QString::fromLatin1(c.layouts)}),
            0);
        ASSERT_TRUE(XkbLockGroup(display(), XkbUseCoreKbd, c.group));
        XSync(display(), False);
        EXPECT_EQ(indicatorAfterTick(frame, QString::fromLatin1(c.label)).toStdString(), c.label);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Listing the tests (as ctest's discovery does) needs no server.
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    }
    if (!listing) {
        gDisplay = startXvfb();
    }
    if (!gDisplay.isEmpty()) {
        setenv("DISPLAY", gDisplay.toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    stopXvfb();
    return result;
}
