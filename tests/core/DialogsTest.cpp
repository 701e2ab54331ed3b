// Message boxes, questions and the folder picker, answered through the replaceable handlers.
#include "client/core/Dialogs.h"

#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qax;

namespace {

// The recorder captures each box's text, caption, flags and owner and answers questions from the
// replies pushed to it; this checks the default caption and the icon each helper chooses.
TEST(Dialogs, BoxesCarryTheCaptionIconAndButtons)
{
    platform::MessageBoxRecorder recorder;
    QWidget owner;
    ShowInfoMessage("Звіт відправлено.", &owner);
    ShowErrorMessage("Помилка.");
    ShowWarningMessage("Увага.");
    // Replies are used up in order, one per question: IDNO for the first AskYesNo, IDCANCEL for
    // AskYesNoCancel; the third question finds none left.
    recorder.pushAnswer(platform::IDNO);
    recorder.pushAnswer(platform::IDCANCEL);
    EXPECT_EQ(AskYesNo("Видалити?", nullptr, "Питання"), platform::IDNO);
    EXPECT_EQ(AskYesNoCancel("Зберегти?", nullptr, "Повідомлення оператору"), platform::IDCANCEL);
    EXPECT_EQ(AskYesNo("Ще раз?", nullptr, "Питання"), platform::IDYES); // script spent: default button

    struct Expect
    {
        const char* text;
        const char* caption;
        unsigned flags;
    };

    // Helpers given no caption use the default caption; questions add MB_ICONQUESTION to their
    // button set, and notices pair MB_OK with their own icon.
    const Expect expected[] = {
        {"Звіт відправлено.", "Повідомлення оператору", platform::MB_OK | platform::MB_ICONINFORMATION},
        {"Помилка.", "Повідомлення оператору", platform::MB_OK | platform::MB_ICONERROR},
        {"Увага.", "Повідомлення оператору", platform::MB_OK | platform::MB_ICONWARNING},
        {"Видалити?", "Питання", platform::MB_YESNO | platform::MB_ICONQUESTION},
        {"Зберегти?", "Повідомлення оператору", platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION},
        {"Ще раз?", "Питання", platform::MB_YESNO | platform::MB_ICONQUESTION},
    };
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].text, expected[i].text);
        EXPECT_EQ(calls[i].caption, expected[i].caption);
        EXPECT_EQ(calls[i].flags, expected[i].flags);
    }
    // Only the first box was given an owner, so only its owner is checked.
    EXPECT_EQ(calls[0].owner, &owner);
}

TEST(Dialogs, WithoutOwnerBoxesBelongToTheMainWindow)
{
    QMainWindow main;
    main.show();
    platform::MessageBoxRecorder recorder;
    ShowInfoMessage("x");
    // No owner was passed, so the box must belong to the main window that is shown.
    EXPECT_EQ(recorder.last().owner, &main);
}

TEST(Dialogs, FolderPickerOkAndCancel)
{
    QString path = QStringLiteral("/previous");
    QString seenCaption;
    // SetFolderBrowser returns the handler it replaces, which is put back at the end so later
    // tests get the handler that was there before.
    auto previous = SetFolderBrowser([&](QString& p, const QString& caption, QWidget*) {
        seenCaption = caption;
        p = QStringLiteral("/chosen/тека");
        return true;
    });
    EXPECT_TRUE(BrowseForFolder(path, "Оберіть каталог"));
    EXPECT_EQ(path, QStringLiteral("/chosen/тека"));
    EXPECT_EQ(seenCaption, QStringLiteral("Оберіть каталог"));

    // This handler writes "/ignored" and returns false; the path must still hold the earlier
    // choice.
    SetFolderBrowser([](QString& p, const QString&, QWidget*) {
        p = QStringLiteral("/ignored");
        return false;
    });
    EXPECT_FALSE(BrowseForFolder(path, "Оберіть каталог"));
    EXPECT_EQ(path, QStringLiteral("/chosen/тека"));
    SetFolderBrowser(previous);
}

TEST(Dialogs, QtFolderDialogCancelledKeepsPath)
{
    // The zero-delay timer fires once the modal dialog's event loop is running and rejects the
    // dialog, as a user pressing Cancel would.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
    });
    QString path = QStringLiteral("/kept");
    EXPECT_FALSE(BrowseForFolder(path, "Оберіть каталог"));
    EXPECT_EQ(path, QStringLiteral("/kept"));
}

// The Qt handler: a real modal box, answered by pressing its buttons or closing it.
TEST(Dialogs, QtBoxesAnswerWithTheButtonPressedAndCancelOnClose)
{
    // The saved handler is put back at the end; an empty one is installed first, then the Qt
    // handler replaces it.
    platform::MessageBoxHandler saved = platform::setMessageBoxHandler({});
    InstallQtMessageBoxHandler();

    // Each queued press runs inside the next box's modal loop; NoButton means closing the window
    // without pressing a button, which must count as IDCANCEL.
    auto pressLater = [](QMessageBox::StandardButton which) {
        QTimer::singleShot(0, [which] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // An ASSERT inside the lambda returns only from the lambda, not from the test.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Повідомлення оператору"));
            if (which == QMessageBox::NoButton) {
                box->close();
            } else {
                box->button(which)->click();
            }
        });
    };
    pressLater(QMessageBox::Yes);
    EXPECT_EQ(AskYesNoCancel("Зберегти?", nullptr, "Повідомлення оператору"), platform::IDYES);
    pressLater(QMessageBox::No);
    EXPECT_EQ(AskYesNo("Видалити?", nullptr, "Повідомлення оператору"), platform::IDNO);
    pressLater(QMessageBox::NoButton);
    EXPECT_EQ(AskYesNoCancel("Закрити?", nullptr, "Повідомлення оператору"), platform::IDCANCEL);
    pressLater(QMessageBox::Ok);
    ShowErrorMessage("Помилка.");

    platform::setMessageBoxHandler(saved);
}

} // namespace
