// The help page, the frames and the folder chooser (a second ctest entry runs the chooser under the "C" locale).
#include "dialogs/keys/FolderChooser.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/HelpPageForm.h"
#include "tests/support/WidgetFit.h"

#include "platform/qt/FileDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>

using namespace tarvel;

namespace {

// Runs action on the next modal dialog once it is up.
void onNextModal(std::function<void(QWidget*)> action)
{
    // The zero-length timer defers the polling until control returns to an event loop, which lets
    // the caller enter its blocking modal call first. The action then runs from inside that
    // dialog's own event loop.
    QTimer::singleShot(0, [action] {
        // The polling function is held by a shared_ptr that it also captures. Each rescheduled
        // copy therefore calls the same callable, and that callable stays alive between the 10 ms
        // retries.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [action, poll] {
            // No time limit applies here. Polling goes on every 10 ms until some modal widget is
            // active.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The action has to close or answer the dialog itself, or the modal call under way
                // never returns.
                action(modal);
            } else {
                QTimer::singleShot(10, *poll);
            }
        };
        (*poll)();
    });
}

// The key matches exactly, so the form fills its title, heading and body from that entry and opens
// at a fixed position and size.
TEST(HelpPage, ShowsTheEntryForItsExactKey)
{
    THelpPageForm page(QStringLiteral("PasswordRequirments"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Інформація оператору"));
    EXPECT_EQ(page.TopMemo->text(), QStringLiteral("Вимоги до надійного пароля"));
    // Empty lines are dropped before counting, so blank separator lines in the help text do not
    // change the expected count of six.
    const QStringList lines = page.HelpMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Вимоги до надійного пароля захисту особистого ключа:"));
    EXPECT_EQ(lines[5], QStringLiteral("  * дозволені символи - 'a-z', 'A-Z', '0-9', '+', '-'."));
    EXPECT_EQ(page.pos(), QPoint(64, 64));
    EXPECT_EQ(page.size(), QSize(437, 311));

    // Showing the form and processing events lays out its widgets before expectFits measures them
    // and before grab() renders the screenshot.
    page.show();
    QApplication::processEvents();
    // The screenshot folder comes from the QAX_SCREENSHOT_DIR macro. mkpath also succeeds when the
    // folder already exists.
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    widget_fit::expectFits(&page, QStringLiteral("help-page"));
    EXPECT_TRUE(page.grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/help-page.png")));
}

TEST(HelpPage, OtherLetterCaseFindsNothing)
{
    // The lookup is case-sensitive. Lower case, upper case, a key spelled differently and the
    // empty key all give the not-found heading and an empty body.
    for (const char* key : {"passwordrequirments", "PASSWORDREQUIRMENTS", "PasswordRequirements", ""}) {
        SCOPED_TRACE(key);
        // fromLatin1 is enough because every key in the list is ASCII.
        THelpPageForm page(QString::fromLatin1(key));
        EXPECT_EQ(page.TopMemo->text(), QStringLiteral("Інформації за данним питанням на знайдено"));
        EXPECT_TRUE(page.HelpMemo->toPlainText().isEmpty());
    }
}

TEST(HelpPage, ShownModallyAndClosedByItsButton)
{
    bool seen = false;
    // The callback is registered before ShowHelpPage because that call blocks in the modal loop.
    // The callback records whether the modal is the help form and clicks its close button, which
    // ends the loop.
    onNextModal([&](QWidget* modal) {
        seen = modal->objectName() == QStringLiteral("HelpPageForm");
        modal->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
    });
    ShowHelpPage(QStringLiteral("PasswordRequirments"));
    EXPECT_TRUE(seen);
}

// The frame's widths follow from SetLeftWidth and the parent's width of 451. The left label gets
// 137 − 22 = 115 pixels and the right label 451 − 137 − 16 = 298.
TEST(ReportItemFrame, RowHeightFollowsTheTallerTextAndClearHidesIt)
{
    QWidget parent;
    parent.resize(451, 300);
    TReportItemFrame row(&parent);
    row.SetLeftWidth(137);
    const QList<QPixmap> pictures{QPixmap(16, 16), QPixmap(16, 16)};

    const QString longLeft = QStringLiteral("Ланцюжок сертифікатів перевірено повністю до кореневого сертифіката");
    row.SetItem(longLeft, QStringLiteral("Так"), &pictures, 1);
    // The long left text wraps inside the 115-pixel label, so the row is the left label's height
    // plus 2.
    const int leftHeight = row.Label->height();
    EXPECT_GT(leftHeight, row.TextLabel->height()); // the left text wraps
    EXPECT_EQ(row.height(), leftHeight + 2);
    EXPECT_EQ(row.Label->width(), 137 - 22);
    EXPECT_EQ(row.TextLabel->width(), 451 - 137 - 16);

    // An empty left text keeps the previous one.
    row.SetItem(QString(), QStringLiteral("Ні"), nullptr, 0);
    // An empty left argument leaves the earlier text and the row height as they were. Only the
    // right text changes, and a null picture list is accepted.
    EXPECT_EQ(row.Label->text(), longLeft);
    EXPECT_EQ(row.TextLabel->text(), QStringLiteral("Ні"));
    EXPECT_EQ(row.height(), leftHeight + 2);

    // Clear empties both texts and the picture and collapses the row to zero height.
    row.Clear();
    EXPECT_EQ(row.height(), 0);
    EXPECT_TRUE(row.Label->text().isEmpty());
    EXPECT_TRUE(row.TextLabel->text().isEmpty());
    EXPECT_TRUE(row.Image->pixmap().isNull());

    // The next item makes it visible again; a short text is at least as high as its picture.
    row.SetItem(QStringLiteral("А"), QStringLiteral("Б"), &pictures, 0);
    // After Clear, the next item makes the row visible again. Its height is the larger of the
    // taller label plus 2 and the 16-pixel picture plus 2, so a one-letter row is at least 18
    // high.
    EXPECT_EQ(row.height(), std::max(std::max(row.Label->height(), row.TextLabel->height()) + 2, 16 + 2));
    EXPECT_GT(row.height(), 0);
}

// Entering the label sets the fixed highlight colour, and leaving restores the application's
// window-text colour.
TEST(ImageLinkFrame, LinkColours)
{
    TImageLinkFrame frame;
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    auto colour = [&] { return frame.Label->palette().color(QPalette::WindowText); };

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(frame.Label, &enter);
    EXPECT_EQ(colour(), QColor(0x0C, 0x23, 0x49));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(frame.Label, &leave);
    EXPECT_EQ(colour(), text);
    // Entering the label and then moving over the frame also ends at the normal colour.
    frame.LabelMouseEnter();
    frame.FrameMouseMove();
    EXPECT_EQ(colour(), text);

    // A white link stays white.
    QPalette white = frame.Label->palette();
    // Once the label's own palette carries white text, entering, leaving and a frame move all
    // leave it white.
    white.setColor(QPalette::WindowText, Qt::white);
    frame.Label->setPalette(white);
    frame.LabelMouseEnter();
    EXPECT_EQ(colour(), QColor(Qt::white));
    frame.LabelMouseLeave();
    frame.FrameMouseMove();
    EXPECT_EQ(colour(), QColor(Qt::white));
}

// The fixture points HOME at a fresh temporary folder, so the browser's default start is known. It
// also clears the remembered file-dialog folder before and after each test.
class FolderChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QTemporaryDir is created with the fixture, and an invalid one would leave nothing to
        // point HOME at, so the test stops here.
        ASSERT_TRUE(m_home.isValid());
        // The path is made canonical so that comparisons with the dialog's canonical directory
        // hold even when the temporary folder sits behind a symlink.
        home = QDir(m_home.path()).canonicalPath();
        // The old value is copied at once, because the pointer getenv returns can be invalidated
        // by the setenv call below.
        const char* oldHome = std::getenv("HOME");
        // An unset HOME is stored as an empty array, and TearDown restores that as an empty value.
        m_oldHome = oldHome != nullptr ? QByteArray(oldHome) : QByteArray();
        setenv("HOME", home.toUtf8().constData(), 1);
        // This forgets any folder remembered by an earlier test, so the first browse starts at
        // home.
        platform::rememberFileDialogFolder(QString());
    }

    void TearDown() override
    {
        // The injected browser is removed so that later tests reach the standard dialog again.
        setFolderBrowser(nullptr);
        platform::rememberFileDialogFolder(QString());
        setenv("HOME", m_oldHome.constData(), 1);
    }

    // A folder below the home folder, made on the way.
    QString Folder(const QString& name) const
    {
        // mkpath creates any missing parents and also returns true when the folder already exists.
        // The names used here are Cyrillic.
        const QString path = home + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir(path).canonicalPath();
    }

    // Runs the standard browser on initialFolder; Answer gets its dialog (already shown) and closes it.
    static QString Browse(const QString& initialFolder, std::function<void(QFileDialog*)> answer)
    {
        // If the modal is not a QFileDialog, it is closed so the blocking call can return, and the
        // unset seen flag fails the expectation below.
        bool seen = false;
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            seen = dialog != nullptr;
            if (dialog == nullptr) {
                modal->close();
                return;
            }
            answer(dialog);
        });
        QString folder;
        // The first flag after the title arrives as allowNewFolder, as AnswersOfTheBrowser shows.
        BrowseFolderDialog(0, initialFolder, folder, QStringLiteral("Каталог з сертифікатами та СВС"), true, false);
        EXPECT_TRUE(seen);
        // The folder is returned as the call left it. It is emptied when the dialog is cancelled.
        return folder;
    }

    // The folder the browser starts in; it is cancelled.
    static QString StartOf(const QString& initialFolder)
    {
        QString start;
        // The probe reads the directory the dialog opened on and then rejects, so the call returns
        // without a choice.
        Browse(initialFolder, [&start](QFileDialog* dialog) {
            start = dialog->directory().canonicalPath();
            dialog->reject();
        });
        return start;
    }

    QString home;

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

// The injected browser records the request it receives and what rememberedBrowseFolder reports
// while it runs. Whatever it returns decides the result.
TEST_F(FolderChooserTest, AnswersOfTheBrowser)
{
    FolderBrowseRequest asked;
    QString rememberedDuring;
    std::optional<QString> answer;
    setFolderBrowser([&](const FolderBrowseRequest& r) {
        asked = r;
        rememberedDuring = rememberedBrowseFolder();
        return answer;
    });

    QString folder = QStringLiteral("stale");
    // A nullopt answer means cancel. The call returns false and clears the caller's stale folder
    // text.
    answer = std::nullopt;
    EXPECT_FALSE(BrowseFolderDialog(0, QStringLiteral("/tmp"), folder, QStringLiteral("Каталог"), true, false));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(asked.title, QStringLiteral("Каталог"));
    EXPECT_EQ(asked.initialFolder, QStringLiteral("/tmp"));
    EXPECT_TRUE(asked.allowNewFolder);
    // While the browser runs, the initial folder is the remembered one. Afterwards the remembered
    // folder is empty again.
    EXPECT_EQ(rememberedDuring, QStringLiteral("/tmp"));
    EXPECT_TRUE(rememberedBrowseFolder().isEmpty());

    // SelectFolder passes an empty initial folder and its first flag as allowNewFolder, then
    // writes the answer into folder.
    answer = QStringLiteral("/var/tmp");
    EXPECT_TRUE(SelectFolder(0, folder, QStringLiteral("Каталог для сертифікатів"), false, false));
    EXPECT_EQ(folder, QStringLiteral("/var/tmp"));
    EXPECT_TRUE(asked.initialFolder.isEmpty());
    EXPECT_FALSE(asked.allowNewFolder);
}

// The standard Qt dialog gets the given title. Rejecting it makes BrowseFolderDialog return false
// and empties the folder.
TEST_F(FolderChooserTest, CancelledStandardBrowserGivesFalse)
{
    bool seen = false;
    onNextModal([&](QWidget* modal) {
        seen = qobject_cast<QFileDialog*>(modal) != nullptr;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Каталог з сертифікатами та СВС"));
        // reject ends the dialog's modal loop, so the BrowseFolderDialog call below can return.
        static_cast<QDialog*>(modal)->reject();
    });
    QString folder = QStringLiteral("stale");
    EXPECT_FALSE(
        BrowseFolderDialog(0, QDir::tempPath(), folder, QStringLiteral("Каталог з сертифікатами та СВС"), true, false));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(folder.isEmpty());
}

// The order of the steps matters. The first probe sees home because SetUp cleared the remembered
// folder. An accepted folder becomes the next start. An existing initial folder overrides the
// remembered one, and a missing one falls back to the remembered one.
TEST_F(FolderChooserTest, StartsAtHomeThenInTheLastFolderChosenOrInTheFolderAskedFor)
{
    EXPECT_EQ(StartOf(QString()), home);

    const QString chosen = Folder(QStringLiteral("Сертифікати"));
    const QString picked = Browse(QString(), [&chosen](QFileDialog* dialog) {
        // After setDirectory, accept returns the dialog's current directory as the chosen folder.
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(picked, chosen);
    EXPECT_EQ(StartOf(QString()), chosen);

    // The settings' current folder, opened so that accepting at once keeps it.
    const QString current = Folder(QStringLiteral("Сховище"));
    EXPECT_EQ(StartOf(current), current);
    // Accepting at once returns the folder the dialog opened on, and makes it the remembered
    // folder for the last probe.
    EXPECT_EQ(Browse(current, [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }), current);
    // A current folder that is gone: where the user last chose.
    EXPECT_EQ(StartOf(home + QStringLiteral("/зник")), current);
}

// Qt's dialog under the "C" locale too (a ctest entry of its own): folders typed and dated in Ukrainian, and at its
// first size no place of the side bar, column of the list or the path box cut.
TEST_F(FolderChooserTest, ReadsUkrainianAndCutsNothing)
{
    const QString folder = Folder(QStringLiteral("Сертифікати"));
    // A Cyrillic-named subfolder with a fixed modification time gives a known row to look for in
    // the dialog's list.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Архів")));
    const QByteArray archive = (folder + QStringLiteral("/Архів")).toUtf8();
    // The stamp is built in local time. The expected text at the end prints it day first, with a
    // two-digit year.
    const QDateTime stamp(QDate(2020, 3, 5), QTime(14, 7));
    // utimes takes the access time and the modification time. Both are set to the same second with
    // zero microseconds.
    const timeval times[2] = {{static_cast<time_t>(stamp.toSecsSinceEpoch()), 0},
                              {static_cast<time_t>(stamp.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(utimes(archive.constData(), times), 0);

    QStringList row;
    Browse(folder, [&](QFileDialog* dialog) {
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* side = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* box = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        // These object names belong to Qt's own widget-based dialog. If any is missing, the test
        // reports a failure and rejects the dialog instead of dereferencing null.
        if (tree == nullptr || side == nullptr || box == nullptr) {
            ADD_FAILURE() << "not Qt's own dialog";
            dialog->reject();
            return;
        }
        // The detail view shows the size, type and date columns that the checks read.
        dialog->setViewMode(QFileDialog::Detail);
        QElapsedTimer clock;
        clock.start();
        // The file-system model fills in asynchronously. Events are therefore pumped in 20 ms
        // slices until the Архів row has type and date texts, for at most 20 seconds.
        while (row.isEmpty() && clock.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex root = tree->rootIndex();
            // Every pass rescans all rows of the current root.
            for (int r = 0; r < tree->model()->rowCount(root); ++r) {
                QStringList texts;
                for (int column = 0; column < 4; ++column) {
                    texts << tree->model()->index(r, column, root).data().toString();
                }
                // The type and date must be non-empty, because the model may list a name before it
                // knows those columns.
                if (texts[0] == QStringLiteral("Архів") && !texts[2].isEmpty() && !texts[3].isEmpty()) {
                    row = texts;
                }
            }
        }
        // The fourth column's header must be the localized date caption.
        EXPECT_EQ(tree->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Дата зміни"));
        for (int column = 0; column < 4; ++column) {
            widget_fit::expectColumnFits(tree, column, QStringLiteral("folder list"));
        }
        // For each sidebar place, its left edge plus its size-hint width must stay within the
        // viewport's width.
        for (int r = 0; r < side->model()->rowCount(); ++r) {
            const QModelIndex place = side->model()->index(r, 0);
            EXPECT_LE(side->visualRect(place).left() + side->sizeHintForIndex(place).width(), side->viewport()->width())
                << place.data().toString().toStdString();
        }
        // Qt's path box draws its text shortened in the middle when it lacks the room reckoned here.
        QStyleOptionComboBox option;
        // The option mirrors the combo box's state, so that subControlRect returns the same edit
        // field the style uses when painting.
        option.initFrom(box);
        option.editable = box->isEditable();
        option.frame = box->hasFrame();
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        // The text's advance must fit the edit field less the icon width and 4 pixels, the room
        // the comment above refers to.
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), field.width() - box->iconSize().width() - 4)
            << box->currentText().toStdString();
        EXPECT_TRUE(box->currentText().endsWith(QStringLiteral("/Сертифікати"))) << box->currentText().toStdString();
        widget_fit::expectFits(dialog, QStringLiteral("folder-chooser"));
        QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
        EXPECT_TRUE(dialog->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/folder-chooser.png")));
        dialog->reject();
    });
    // This is an ASSERT so the indexes below stay in range if the loop timed out without a match.
    ASSERT_EQ(row.size(), 4);
    // A folder shows an empty size, Тека as its type and the stamp in short day-first form.
    EXPECT_EQ(row[1], QString()); // folders show no size
    EXPECT_EQ(row[2], QStringLiteral("Тека"));
    EXPECT_EQ(row[3], QStringLiteral("05.03.20 14:07"));
}

} // namespace
