// The help page, the frames and the folder chooser.
#include "dialogs/keys/FolderChooser.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/HelpPageForm.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvel;

namespace {

// Runs action on the next modal dialog once it is up.
void onNextModal(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, [action] {
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [action, poll] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                action(modal);
            } else {
                QTimer::singleShot(10, *poll);
            }
        };
        (*poll)();
    });
}

TEST(HelpPage, ShowsTheEntryForItsExactKey)
{
    THelpPageForm page(QStringLiteral("PasswordRequirments"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Інформація оператору"));
    EXPECT_EQ(page.TopMemo->text(), QStringLiteral("Вимоги до надійного пароля"));
    const QStringList lines = page.HelpMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Вимоги до надійного пароля захисту особистого ключа:"));
    EXPECT_EQ(lines[5], QStringLiteral("  * дозволені символи - 'a-z', 'A-Z', '0-9', '+', '-'."));
    EXPECT_EQ(page.pos(), QPoint(64, 64));
    EXPECT_EQ(page.size(), QSize(437, 311));

    page.show();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    widget_fit::expectFits(&page, QStringLiteral("help-page"));
    EXPECT_TRUE(page.grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/help-page.png")));
}

TEST(HelpPage, OtherLetterCaseFindsNothing)
{
    for (const char* key : {"passwordrequirments", "PASSWORDREQUIRMENTS", "PasswordRequirements", ""}) {
        SCOPED_TRACE(key);
        THelpPageForm page(QString::fromLatin1(key));
        EXPECT_EQ(page.TopMemo->text(), QStringLiteral("Інформації за данним питанням на знайдено"));
        EXPECT_TRUE(page.HelpMemo->toPlainText().isEmpty());
    }
}

TEST(HelpPage, ShownModallyAndClosedByItsButton)
{
    bool seen = false;
    onNextModal([&](QWidget* modal) {
        seen = modal->objectName() == QStringLiteral("HelpPageForm");
        modal->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
    });
    ShowHelpPage(QStringLiteral("PasswordRequirments"));
    EXPECT_TRUE(seen);
}

TEST(ReportItemFrame, RowHeightFollowsTheTallerTextAndClearHidesIt)
{
    QWidget parent;
    parent.resize(451, 300);
    TReportItemFrame row(&parent);
    row.SetLeftWidth(137);
    const QList<QPixmap> pictures{QPixmap(16, 16), QPixmap(16, 16)};

    const QString longLeft = QStringLiteral("Ланцюжок сертифікатів перевірено повністю до кореневого сертифіката");
    row.SetItem(longLeft, QStringLiteral("Так"), &pictures, 1);
    const int leftHeight = row.Label->height();
    EXPECT_GT(leftHeight, row.TextLabel->height()); // the left text wraps
    EXPECT_EQ(row.height(), leftHeight + 2);
    EXPECT_EQ(row.Label->width(), 137 - 22);
    EXPECT_EQ(row.TextLabel->width(), 451 - 137 - 16);

    // An empty left text keeps the previous one.
    row.SetItem(QString(), QStringLiteral("Ні"), nullptr, 0);
    EXPECT_EQ(row.Label->text(), longLeft);
    EXPECT_EQ(row.TextLabel->text(), QStringLiteral("Ні"));
    EXPECT_EQ(row.height(), leftHeight + 2);

    row.Clear();
    EXPECT_EQ(row.height(), 0);
    EXPECT_TRUE(row.Label->text().isEmpty());
    EXPECT_TRUE(row.TextLabel->text().isEmpty());
    EXPECT_TRUE(row.Image->pixmap().isNull());

    // The next item makes it visible again; a short text is at least as high as its picture.
    row.SetItem(QStringLiteral("А"), QStringLiteral("Б"), &pictures, 0);
    EXPECT_EQ(row.height(), std::max(std::max(row.Label->height(), row.TextLabel->height()) + 2, 16 + 2));
    EXPECT_GT(row.height(), 0);
}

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
    frame.LabelMouseEnter();
    frame.FrameMouseMove();
    EXPECT_EQ(colour(), text);

    // A white link stays white.
    QPalette white = frame.Label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    frame.Label->setPalette(white);
    frame.LabelMouseEnter();
    EXPECT_EQ(colour(), QColor(Qt::white));
    frame.LabelMouseLeave();
    frame.FrameMouseMove();
    EXPECT_EQ(colour(), QColor(Qt::white));
}

class FolderChooserTest : public ::testing::Test
{
protected:
    void TearDown() override { setFolderBrowser(nullptr); }
};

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
    answer = std::nullopt;
    EXPECT_FALSE(BrowseFolderDialog(0, QStringLiteral("/tmp"), folder, QStringLiteral("Каталог"), true, false));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(asked.title, QStringLiteral("Каталог"));
    EXPECT_EQ(asked.initialFolder, QStringLiteral("/tmp"));
    EXPECT_TRUE(asked.allowNewFolder);
    EXPECT_EQ(rememberedDuring, QStringLiteral("/tmp"));
    EXPECT_TRUE(rememberedBrowseFolder().isEmpty());

    answer = QStringLiteral("/var/tmp");
    EXPECT_TRUE(SelectFolder(0, folder, QStringLiteral("Каталог для сертифікатів"), false, false));
    EXPECT_EQ(folder, QStringLiteral("/var/tmp"));
    EXPECT_TRUE(asked.initialFolder.isEmpty());
    EXPECT_FALSE(asked.allowNewFolder);
}

TEST_F(FolderChooserTest, CancelledStandardBrowserGivesFalse)
{
    bool seen = false;
    onNextModal([&](QWidget* modal) {
        seen = qobject_cast<QFileDialog*>(modal) != nullptr;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Каталог з сертифікатами та СВС"));
        static_cast<QDialog*>(modal)->reject();
    });
    QString folder = QStringLiteral("stale");
    EXPECT_FALSE(
        BrowseFolderDialog(0, QDir::tempPath(), folder, QStringLiteral("Каталог з сертифікатами та СВС"), true, false));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(folder.isEmpty());
}

} // namespace
