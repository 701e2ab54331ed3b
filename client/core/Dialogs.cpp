/*
 * Shows message boxes, picks folders and opens targets outside the program, all through Qt. The
 * Show and Ask helpers go through platform::messageBox, with the main window as the default owner.
 * InstallQtMessageBoxHandler gives the platform layer a handler that turns its flag and answer
 * codes into a QMessageBox and back. When called from another thread, that handler runs the box on
 * the GUI thread while the asking thread waits; without a QApplication it writes the message to
 * stderr. onGuiThread lets a callback that ShellOpen may fire from another thread report a failure
 * on the GUI thread, but only while the application object lives.
 */
#include "client/core/Dialogs.h"

#include "client/core/data/Utils.h"

#include "platform/MessageBox.h"
#include "platform/qt/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <utility>

namespace qax {

namespace {

FolderBrowser& folderBrowser()
{
    // This is empty until SetFolderBrowser is called; while it is empty, BrowseForFolder uses the
    // QFileDialog.
    static FolderBrowser browser;
    return browser;
}

// Word from another thread reaches the GUI thread through the application object, and only while there is one:
// the application clears it, under the lock, before it goes.
struct GuiThreadPost
{
    std::mutex mutex;
    QCoreApplication* app = nullptr;
};

GuiThreadPost& guiThreadPost()
{
    // Never destroyed: a background thread may still post after main() has returned.
    static auto* post = new GuiThreadPost;
    return *post;
}

// Called on the GUI thread; the returned function may be called on any thread and runs Action on the GUI
// thread later, or never when the application has gone by then.
std::function<void()> onGuiThread(std::function<void()> action)
{
    GuiThreadPost& post = guiThreadPost();
    {
        std::lock_guard lock(post.mutex);
        QCoreApplication* app = QCoreApplication::instance();
        // The post routine is registered once for each new application object. When that object is
        // destroyed, the routine clears app under the lock, so any later call of the returned
        // function does nothing.
        if (post.app != app) {
            post.app = app;
            if (app != nullptr) {
                qAddPostRoutine([] {
                    std::lock_guard cleared(guiThreadPost().mutex);
                    guiThreadPost().app = nullptr;
                });
            }
        }
    }
    return [action = std::move(action)] {
        GuiThreadPost& to = guiThreadPost();
        std::lock_guard lock(to.mutex);
        // The lock is held while posting, so the application cannot be cleared in the middle of
        // invokeMethod. The queued call runs Action in the application's thread event loop.
        if (to.app != nullptr) {
            QMetaObject::invokeMethod(to.app, action, Qt::QueuedConnection);
        }
    };
}

QWidget* ownerOrMain(QWidget* owner)
{
    // The MainWindow fallback may itself be nullptr, which gives a box with no owner.
    return owner != nullptr ? owner : MainWindow();
}

int show(const QString& text, const QString& caption, unsigned flags, QWidget* owner)
{
    return platform::messageBox(text.toStdString(), caption.toStdString(), flags, ownerOrMain(owner));
}

bool qtFolderDialog(QString& path, const QString& caption, QWidget* owner)
{
    QFileDialog dialog(owner, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    platform::prepareFileDialog(dialog, path);
    // On cancel or an empty selection, path keeps its value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    path = dialog.selectedFiles().constFirst();
    return true;
}

// Types not listed, MB_OK among them, get the single Ok button.
QMessageBox::StandardButtons buttonsFor(unsigned type)
{
    switch (type) {
    case platform::MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case platform::MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case platform::MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case platform::MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case platform::MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

struct AnswerButton
{
    int answer;
    QMessageBox::StandardButton button;
};

// buttonFor reads this table in one direction and answerFor in the other, so each answer maps to
// exactly one button.
constexpr AnswerButton kAnswerButtons[] = {
    {platform::IDOK, QMessageBox::Ok},
    {platform::IDCANCEL, QMessageBox::Cancel},
    {platform::IDABORT, QMessageBox::Abort},
    {platform::IDRETRY, QMessageBox::Retry},
    {platform::IDIGNORE, QMessageBox::Ignore},
    {platform::IDYES, QMessageBox::Yes},
    {platform::IDNO, QMessageBox::No},
};

QMessageBox::StandardButton buttonFor(int answer)
{
    for (const AnswerButton& entry : kAnswerButtons) {
        if (entry.answer == answer) {
            return entry.button;
        }
    }
    // An answer missing from the table makes Ok the default button.
    return QMessageBox::Ok;
}

int answerFor(int button, unsigned type)
{
    for (const AnswerButton& entry : kAnswerButtons) {
        if (entry.button == button) {
            return entry.answer;
        }
    }
    // Closed without a button: the box's way out.
    return type == platform::MB_YESNO ? platform::IDNO : type == platform::MB_OK ? platform::IDOK : platform::IDCANCEL;
}

QMessageBox::Icon iconFor(unsigned icon)
{
    switch (icon) {
    case platform::MB_ICONERROR:
        return QMessageBox::Critical;
    case platform::MB_ICONQUESTION:
        return QMessageBox::Question;
    case platform::MB_ICONWARNING:
        return QMessageBox::Warning;
    case platform::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showQtBox(const platform::MessageBoxRequest& request)
{
    // The masks split the flags into the button set and the icon, which are chosen separately.
    const unsigned type = request.flags & platform::MB_TYPEMASK;
    QMessageBox box(iconFor(request.flags & platform::MB_ICONMASK),
                    QString::fromStdString(request.caption),
                    QString::fromStdString(request.text),
                    buttonsFor(type),
                    static_cast<QWidget*>(request.owner));
    box.setObjectName(QStringLiteral("MessageBox"));
    // The default answer comes from the platform layer; buttonFor maps it onto a Qt button.
    box.setDefaultButton(buttonFor(platform::defaultMessageBoxAnswer(request.flags)));
    // Escape needs a button to answer with. For example, MB_OKCANCEL escapes to Cancel, while
    // MB_ABORTRETRYIGNORE has no Cancel and sets none.
    if (type == platform::MB_YESNO) {
        box.setEscapeButton(QMessageBox::No);
    } else if (type == platform::MB_OK) {
        box.setEscapeButton(QMessageBox::Ok);
    } else if (buttonsFor(type).testFlag(QMessageBox::Cancel)) {
        box.setEscapeButton(QMessageBox::Cancel);
    }
    return answerFor(box.exec(), type);
}

} // namespace

QWidget* MainWindow()
{
    // Without a QApplication there are no widgets, so there is no owner to return.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    // The first QMainWindow among the top-level widgets wins. Failing that, the active window is
    // used, which may be nullptr.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr) {
            return widget;
        }
    }
    return QApplication::activeWindow();
}

void ShowInfoMessage(const QString& Text, QWidget* Owner)
{
    show(Text, kOperatorCaption, platform::MB_OK | platform::MB_ICONINFORMATION, Owner);
}

void ShowErrorMessage(const QString& Text, QWidget* Owner)
{
    show(Text, kOperatorCaption, platform::MB_OK | platform::MB_ICONERROR, Owner);
}

void ShowWarningMessage(const QString& Text, QWidget* Owner)
{
    show(Text, kOperatorCaption, platform::MB_OK | platform::MB_ICONWARNING, Owner);
}

int AskYesNo(const QString& Text, QWidget* Owner, const QString& Caption)
{
    return show(Text, Caption, platform::MB_YESNO | platform::MB_ICONQUESTION, Owner);
}

int AskYesNoCancel(const QString& Text, QWidget* Owner, const QString& Caption)
{
    return show(Text, Caption, platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION, Owner);
}

bool OpenOutside(const QString& Target, const QString& Failure, QWidget* Owner)
{
    // The opener may start and only then find nothing to open the target with; the user hears of it as of one
    // that could not start. The owner may be gone by then.
    const QPointer<QWidget> owner(Owner);
    // If the owner is destroyed before the failure callback runs, the QPointer becomes null, and
    // ownerOrMain then gives the box to the main window.
    if (ShellOpen(Target, onGuiThread([Failure, owner] { ShowErrorMessage(Failure, owner); }))) {
        return true;
    }
    // When the opener cannot start at all, the failure is shown at once and false is returned.
    ShowErrorMessage(Failure, Owner);
    return false;
}

QString FolderFailure(const QString& Folder)
{
    return QStringLiteral("Не вдалося відкрити каталог:\r\n\r\n%1").arg(Folder);
}

QString AddressFailure(const QString& Address)
{
    return QStringLiteral("Не вдалося відкрити адресу:\r\n\r\n%1").arg(Address);
}

bool BrowseForFolder(QString& Path, const QString& Caption, QWidget* Owner)
{
    QWidget* owner = ownerOrMain(Owner);
    QString chosen = Path;
    // The dialog works on a copy, so Path changes only when the user accepts.
    const bool ok = folderBrowser() ? folderBrowser()(chosen, Caption, owner) : qtFolderDialog(chosen, Caption, owner);
    if (ok) {
        Path = chosen;
    }
    return ok;
}

FolderBrowser SetFolderBrowser(FolderBrowser browser)
{
    // The previous browser is returned, so a test can put it back.
    return std::exchange(folderBrowser(), std::move(browser));
}

void InstallQtMessageBoxHandler()
{
    platform::setMessageBoxHandler([](const platform::MessageBoxRequest& request) -> int {
        QCoreApplication* app = QCoreApplication::instance();
        if (qobject_cast<QApplication*>(app) == nullptr) {
            // Without a QApplication, the text goes to stderr and the default answer is returned
            // without asking anyone.
            std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
            return platform::defaultMessageBoxAnswer(request.flags);
        }
        if (QThread::currentThread() == app->thread()) {
            return showQtBox(request);
        }
        // Widgets live on the GUI thread only: a box asked from another thread is shown there.
        int answer = platform::defaultMessageBoxAnswer(request.flags);
        // BlockingQueuedConnection holds the calling thread until the box closes. The lambda's
        // references to answer and request stay valid because that thread waits; answer starts at
        // the default answer.
        QMetaObject::invokeMethod(
            app, [&] { answer = showQtBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    });
}

} // namespace qax
