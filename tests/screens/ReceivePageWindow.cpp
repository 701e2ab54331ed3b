// Another instance of the program for the receive tests: opens the receive page of a profile in a client root
// and receives once, as the user of a second window would. Arguments: the client root, the profile's id and a
// file that is made once the receive is under way. Exits with 0 when no message box came up; the texts of
// the boxes that did go to standard output.
#include "client/core/Folders.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ReceiveTicketsForm.h"

#include "platform/MessageBox.h"

#include <QAction>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qax::TClientApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: receive_page_window <client root> <profile id> <started file>\n", stderr);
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
        // The first events the receive lets through.
        QTimer::singleShot(0, &frame, [started] { QFile(started).open(QIODevice::WriteOnly); });
        frame.ActionReceive->trigger();
    }
    for (const platform::MessageBoxRequest& box : boxes.calls()) {
        std::printf("%s\n", box.text.c_str());
    }
    return boxes.count() == 0 ? 0 : 1;
}
