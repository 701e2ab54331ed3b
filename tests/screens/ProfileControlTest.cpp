// The profile chooser: the stored choice, the menu, the counts of waiting receipts, adding and deleting.
#include "client/ui/ProfileControl.h"

#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace qax::screens {
namespace {

// The fixture swaps the profile editor for a stub. The stub counts its calls and returns
// editorAnswer, and when asked for a new profile (Id 0) it creates "Нова" and writes its id back,
// as the control expects from an accepting editor.
class ProfileControlTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        TProfileControl::SetProfileEditor([this](int32_t& Id, QWidget*) {
            ++editorCalls;
            if (!editorAnswer) {
                return false;
            }
            if (Id == 0) {
                Id = add(QStringLiteral("Нова"), QStringLiteral("87654321"));
            }
            return true;
        });
    }

    void TearDown() override
    {
        // The default editor is restored so the stub cannot leak into other tests.
        TProfileControl::SetProfileEditor({});
        ScreenTest::TearDown();
    }

    // NewProfile fills profile.Id. EXPECT is used rather than ASSERT because gtest's ASSERT macros
    // only work in functions returning void.
    static int32_t add(const QString& name, const QString& code)
    {
        TProfile profile;
        profile.name = name;
        profile.Code = code;
        EXPECT_TRUE(NewProfile(profile));
        return profile.Id;
    }

    // Separators become "-" so a whole menu layout can be compared as one list.
    static QStringList menuTexts(TProfileControl& control)
    {
        QStringList texts;
        for (QAction* item : control.PopupMenu->actions()) {
            texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        return texts;
    }

    int editorCalls = 0;
    bool editorAnswer = true;
};

TEST_F(ProfileControlTest, EmptyDatabaseOffersANewProfile)
{
    TProfileControl control(nullptr);
    int changes = 0;
    // Setting the handler fires it once immediately, which is why changes is already 1 before any
    // action.
    control.SetOnChange([&changes] { ++changes; });
    EXPECT_EQ(changes, 1);
    // The value -1 stands for no profile chosen.
    EXPECT_EQ(control.CurrentProfileId(), -1);
    EXPECT_TRUE(control.LabelText->isHidden());
    // With no profile, the button carries the add action and its caption.
    EXPECT_EQ(control.Button->defaultAction(), control.ActionEnterpriseAdd);
    EXPECT_EQ(control.Button->text(), QStringLiteral("Нове підприємство..."));
    // The click goes through the stub, which creates a profile. The control then chooses that
    // profile and fires the change handler a second time.
    control.Button->click();
    EXPECT_EQ(editorCalls, 1);
    EXPECT_GT(control.CurrentProfileId(), 0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(control.LabelText->text(), QStringLiteral("Нова"));
}

TEST_F(ProfileControlTest, StaleStoredChoiceFallsToTheFirstByNameDescending)
{
    // "Альфа" sorts before "Вега", so descending by name puts "Вега" first, and the stale id 999
    // falls to it.
    add(QStringLiteral("Альфа"), QStringLiteral("11111111"));
    const int32_t vega = add(QStringLiteral("Вега"), QStringLiteral("22222222"));
    Core::Configuration()->SetSetting(QStringLiteral("profile_current"), QStringLiteral("999"));
    TProfileControl control(nullptr);
    EXPECT_EQ(control.CurrentProfileId(), vega);
    // The fallback is written back, so the stored choice is no longer stale.
    EXPECT_EQ(Core::Configuration()->GetSetting(QStringLiteral("profile_current")), QString::number(vega));
    EXPECT_EQ(control.LabelText->text(), QStringLiteral("Вега"));
    // Ascending by name, then the separator, edit, new and delete.
    EXPECT_EQ(
        menuTexts(control),
        QStringList(
            {"Альфа", "Вега", "-", "Редагувати підприємство...", "Нове підприємство...", "Видалити підприємство"}));
}

TEST_F(ProfileControlTest, ChoosingTheChosenProfileFiresNothingAndCountsShowWaitingReceipts)
{
    const int32_t alpha = add(QStringLiteral("Альфа"), QStringLiteral("11111111"));
    add(QStringLiteral("Вега"), QStringLiteral("22222222"));
    // Three files in the tickets folder for code 11111111 should show as "(3)" after Альфа's name.
    const QString folder = TicketsFolder(QStringLiteral("11111111"));
    for (int i = 0; i < 3; ++i) {
        WriteFile(folder + QStringLiteral("t%1.txt").arg(i), "x");
    }
    TProfileControl control(nullptr);
    int changes = 0;
    control.SetOnChange([&changes] { ++changes; });
    // Opening the popup refreshes the counts shown in the menu.
    control.PopupMenuPopup();
    EXPECT_EQ(menuTexts(control).mid(0, 2), QStringList({"Альфа (3)", "Вега"}));
    // Entry 1 is Вега, the current profile by the fallback rule. Choosing it again must not fire
    // the handler, so changes stays at the 1 from SetOnChange.
    QAction* current = control.PopupMenu->actions().at(1);
    current->trigger();
    EXPECT_EQ(changes, 1);
    // Choosing Альфа fires once more, and the check mark moves from Вега to Альфа.
    control.PopupMenu->actions().at(0)->trigger();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(control.CurrentProfileId(), alpha);
    EXPECT_TRUE(control.PopupMenu->actions().at(0)->isChecked());
    EXPECT_FALSE(control.PopupMenu->actions().at(1)->isChecked());
}

TEST_F(ProfileControlTest, DeletingTheOnlyProfileChoosesNone)
{
    add(QStringLiteral("Альфа"), QStringLiteral("11111111"));
    TProfileControl control(nullptr);
    int last = 0;
    // The handler records the chosen id at each change, so last shows the final choice after the
    // deletion.
    control.SetOnChange([&] { last = control.CurrentProfileId(); });
    // "No" to the confirmation cancels the deletion, and the profile stays chosen.
    boxes->pushAnswer(platform::IDNO);
    control.ActionEnterpriseDelExecute();
    EXPECT_GT(control.CurrentProfileId(), 0);
    boxes->pushAnswer(platform::IDYES);
    // "Yes" deletes the only profile, so the control falls to -1.
    control.ActionEnterpriseDelExecute();
    EXPECT_EQ(last, -1);
    EXPECT_EQ(BoxTexts().last(),
              QStringLiteral("При видаленні профілю підприємства будуть видалені всі збережені квитанції для цього "
                             "підприємства.\r\n\r\nВи дійсно хочете видалити \"Альфа\" ? "));
    TProfiles left;
    // The test expects LoadProfiles to report false once no profile is left.
    EXPECT_FALSE(LoadProfiles(left));
}

TEST_F(ProfileControlTest, AddAndEditActOnlyOnTheMainPageAndCancelChangesNothing)
{
    add(QStringLiteral("Альфа"), QStringLiteral("11111111"));
    TProfileControl control(nullptr);
    bool mainPage = false;
    // While this predicate returns false, neither add nor edit reaches the editor.
    control.SetMainPageShown([&mainPage] { return mainPage; });
    control.ActionEnterpriseAddExecute();
    control.ActionEnterpriseEditExecute();
    EXPECT_EQ(editorCalls, 0);
    mainPage = true;
    // The stub now answers as a cancelled editor, so the current profile must stay as it was.
    editorAnswer = false;
    const int32_t before = control.CurrentProfileId();
    control.ActionEnterpriseAddExecute();
    EXPECT_EQ(editorCalls, 1);
    EXPECT_EQ(control.CurrentProfileId(), before);
}

TEST_F(ProfileControlTest, ALongNameKeepsItsBeginningAndEndsInAnEllipsis)
{
    const QString name = QStringLiteral("Товариство з обмеженою відповідальністю \"Науково-виробниче підприємство "
                                        "Південьелектромонтажавтоматика\"");
    add(name, QStringLiteral("11111111"));
    TProfileControl control(nullptr);
    // At 480 pixels the long name cannot fit in the label, so it has to be elided.
    control.resize(480, 36);
    control.show();
    // Pending events are processed so that layout and elision have happened before the label text
    // is read.
    QApplication::processEvents();
    const QString shown = control.LabelText->text();
    EXPECT_TRUE(shown.startsWith(name.left(10))) << shown.toStdString();
    // U+2026 is the horizontal ellipsis, and the full name stays available in the tooltip.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(widget_fit::faultsNow(&control), QStringList());
    EXPECT_EQ(control.LabelText->toolTip(), name);
}

// The change button draws one drop-down arrow, right of its caption, and keeps the style's button margin clear on both
// sides: the ink of its text band is the caption and then the arrow, no wider than its image, and nothing else inside
// its frame is inked (a button that once offered "new profile" and now "change" must not grow the style's menu mark
// under the first letter). Both as built with a profile and after the first profile was added through the button.
TEST_F(ProfileControlTest, TheChangeButtonsArrowStandsBesideItsCaption)
{
    // This lambda checks the painted button in a grabbed image. It finds runs of inked columns,
    // checks that they keep the style's margin, checks that the last run is no wider than the
    // arrow icon, and checks that nothing is inked above or below the first letter.
    const auto expectOneArrowPadded = [](TProfileControl& control) {
        QToolButton* button = control.Button;
        ASSERT_EQ(button->defaultAction(), control.ActionEnterpriseChange);
        const QImage image = button->grab().toImage();
        const QFontMetrics metrics = button->fontMetrics();
        // Scanning starts inside the style's frame width on every side, so the frame's own lines
        // are not counted as ink.
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int padding = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // A pixel counts as ink when its grey level is below 160 on the 0–255 scale.
        const auto inked = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 160; };

        // Runs of inked columns inside the frame, split where at least two blank columns part them.
        QList<std::pair<int, int>> runs;
        // Starting at 2 makes the first inked column open a run. Inked columns 5 and 6, blank 7
        // and inked 8 form run 5..8; blank 9 and 10 then open a new run at 11.
        int blank = 2;
        for (int x = frame; x < image.width() - frame; ++x) {
            bool dark = false;
            for (int y = frame; y < image.height() - frame && !dark; ++y) {
                dark = inked(x, y);
            }
            if (dark) {
                if (blank >= 2 || runs.isEmpty()) {
                    runs.append({x, x});
                }
                runs.last().second = x;
                blank = 0;
            } else {
                ++blank;
            }
        }
        // There must be at least two runs: the caption and the arrow.
        ASSERT_GE(runs.size(), 2);
        const int caption = metrics.horizontalAdvance(button->text());
        const int arrow = button->iconSize().width();
        EXPECT_GE(runs.first().first, padding) << "the caption starts on the left border";
        EXPECT_LE(runs.last().second, image.width() - 1 - padding) << "the arrow ends on the right border";
        // The span from the caption's first ink to the arrow's last must cover the caption's
        // advance plus at least half the arrow's width.
        EXPECT_GE(runs.last().second - runs.first().first + 1, caption + arrow / 2);
        // The last run alone must fit within the icon width, so no caption letters are merged into
        // the arrow.
        EXPECT_LE(runs.last().second - runs.last().first + 1, arrow);

        // Nothing but the caption's first letter is inked in its columns: no mark under it.
        const QRect letter = metrics.tightBoundingRect(button->text().left(1));
        int inkTop = image.height();
        int inkBottom = -1;
        // Only the columns of the first letter are scanned, across the full inner height, to catch
        // any mark drawn under it.
        for (int x = runs.first().first; x < runs.first().first + letter.width(); ++x) {
            for (int y = frame; y < image.height() - frame; ++y) {
                if (inked(x, y)) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
            }
        }
        // One pixel over the letter's tight height is allowed for antialiasing.
        EXPECT_LE(inkBottom - inkTop + 1, letter.height() + 1) << "a mark under the caption's first letter";
    };

    {
        // This block starts with an empty database, so the button first carries the add action and
        // switches to change after the stub creates "Нова".
        SCOPED_TRACE("the first profile added through the button");
        TProfileControl control(nullptr);
        control.resize(480, 36);
        control.show();
        QApplication::processEvents();
        control.Button->click();
        ASSERT_EQ(editorCalls, 1);
        // Events are processed again so the button is relaid and repainted before it is grabbed.
        QApplication::processEvents();
        expectOneArrowPadded(control);
    }
    {
        // This block is built on the database the first block left, which already holds "Нова".
        SCOPED_TRACE("built with a profile");
        TProfileControl control(nullptr);
        control.resize(480, 36);
        control.show();
        QApplication::processEvents();
        Screenshot(&control, QStringLiteral("profile-chooser"));
        expectOneArrowPadded(control);
    }
}

} // namespace
} // namespace qax::screens
