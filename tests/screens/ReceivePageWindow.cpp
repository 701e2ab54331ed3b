// Another instance of the program for the receive tests: opens the receive page of a profile in a client root
// and receives once, as the user of a second window would. Arguments: the client root, the profile's id and a
// file that is made once the receive is under way; with a fourth, a file to wait for: the first file is then
// made once the page is open, and the receive starts when the second appears, so that several instances can
// start at once. Exits with 0 when no message box came up; the texts of the boxes that did go to standard
// output.
#include "client/core/Folders.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ReceiveTicketsForm.h"

#include "platform/MessageBox.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qax::TClientApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fputs("usage: receive_page_window <client root> <profile id> <started file> [<start file>]\n", stderr);
        return 2;
    }
    qax::SetRootDir(QString::fromLocal8Bit(argv[1]));
    bool number = false;
    const int32_t id = QString::fromLocal8Bit(argv[2]).toInt(&number);
    if (!number) {
        return 2;
    }
    const QString started = QString::fromLocal8Bit(argv[3]);
    const platform::MessageBoxRecorder boxes;
    {
        qax::TFrameTickets frame;
        frame.SetProfileId(id);
        frame.Timer->stop();
        if (argc == 5) {
            QFile(started).open(QIODevice::WriteOnly);
            const QString start = QString::fromLocal8Bit(argv[4]);
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(start)) {
                if (clock.elapsed() > 120000) {
                    return 3;
                }
                QThread::msleep(1);
            }
        } else {
            // The first events the receive lets through.
            QTimer::singleShot(0, &frame, [started] { QFile(started).open(QIODevice::WriteOnly); });
        }
        frame.ActionReceive->trigger();
    }
    for (const platform::MessageBoxRequest& box : boxes.calls()) {
        std::printf("%s\n", box.text.c_str());
    }
    return boxes.count() == 0 ? 0 : 1;
}
