// The main window offscreen: the enable rules, the pages and their closing, the update workflow, the one
// catch point for exceptions, screenshots.
#include "client/ui/MainForm.h"

#include "client/core/data/DataVerify.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Profile.h"
#include "client/core/ui/BugReportForm.h"
#include "client/ui/ProfileControl.h"
#include "tests/screens/ScreenDriver.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

namespace qax::screens {
namespace {

// A page frame whose CanClose the test sets.
class BusyFrame final : public TWorkFrame
{
public:
    using TWorkFrame::TWorkFrame;

    // Reports false while Busy is set, which lets a test keep a page open the way a running
    // operation would.
    bool CanClose() override { return !Busy; }

    bool Busy = false;
};

class MainFormTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        // Resets the form's hooks before installing the frame factory, so nothing leaks in from an
        // earlier test. Each page's frame is a BusyFrame named "Frame<page>".
        TMainFormParts::Current() = TMainFormParts{};
        TMainFormParts::Current().NewFrame = [this](int Page, QWidget* Parent) {
            auto* frame = new BusyFrame(Parent);
            // framesBusy is read when a frame is created, not captured at SetUp. Setting it
            // mid-test affects only pages opened afterwards.
            frame->Busy = framesBusy;
            frame->setObjectName(QStringLiteral("Frame%1").arg(Page));
            return frame;
        };
    }

    void TearDown() override
    {
        // Resetting again hands later tests the default hooks and frames.
        TMainFormParts::Current() = TMainFormParts{};
        ScreenTest::TearDown();
    }

    // Creates a profile through NewProfile, expecting success, and returns the Id it was assigned.
    static int32_t addProfile(const QString& name, const QString& code)
    {
        TProfile profile;
        profile.name = name;
        profile.Code = code;
        EXPECT_TRUE(NewProfile(profile));
        return profile.Id;
    }

    bool framesBusy = false;
};

TEST_F(MainFormTest, EnableRulesWithoutProfileWithProfileAndBlocked)
{
    struct Case
    {
        const char* name;
        bool profile;
        bool blocked;
    };

    // Profiles added by earlier cases stay in the database, so the "blocked" case runs with two
    // profiles of the same name.
    const Case cases[] = {{"no profile", false, false}, {"profile", true, false}, {"blocked", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.profile) {
            addProfile(QStringLiteral("Альфа"), QStringLiteral("12345678"));
        }
        TqaxMainForm form;
        form.BlockGUI(c.blocked);
        // free is "not blocked", and withProfile needs free and a profile as well. In the blocked
        // case both are false, so every action in both lists is disabled. In the profile case all
        // of them are enabled.
        const bool free = !c.blocked;
        const bool withProfile = free && c.profile;
        for (QAction* a : {form.ActionReportsSend,
                           form.ActionTicketsGet,
                           form.ActionTicketsShowSaved,
                           form.ActionBackup,
                           form.ContractF1391001,
                           form.ContractJ1391001,
                           form.ContractF1391101,
                           form.ContractJ1391101,
                           form.ContractS1391101}) {
            EXPECT_EQ(a->isEnabled(), withProfile) << a->objectName().toStdString();
        }
        for (QAction* a : {form.ActionRestore,
                           form.ActionShowCertificates,
                           form.ActionShowCRLs,
                           form.ActionDocumentation,
                           form.ActionAbout,
                           form.ActionCryptoSettings,
                           form.ActionUpdateInstall,
                           form.ActionFeedback,
                           form.ActionDatabaseSelect,
                           form.ActionInputCatalogSelect}) {
            EXPECT_EQ(a->isEnabled(), free) << a->objectName().toStdString();
        }
        // Certificate search stays enabled in all three cases, even while the GUI is blocked.
        EXPECT_TRUE(form.ActionSearchSertificate->isEnabled());
        EXPECT_FALSE(form.ActionRunPresentation->isEnabled()); // no presentation file
        EXPECT_EQ(form.ProfileControl()->Button->isEnabled(), free);
        // The stub panel replaces the action panel whenever there is no profile. The help context
        // and caption follow the same choice.
        EXPECT_EQ(form.PanelStub->isHidden(), c.profile);
        EXPECT_EQ(form.PanelAction->isHidden(), !c.profile);
        EXPECT_EQ(form.HelpContext(), c.profile ? 1000 : 1030);
        EXPECT_EQ(form.windowTitle(),
                  c.profile ? QStringLiteral("ЮЛЗ Звітність - Альфа (ЄДРПОУ - 12345678)")
                            : QStringLiteral("ЮЛЗ Звітність"));
    }
}

// Checks each action's function-key shortcut and the four top-level menu titles, which carry two
// leading spaces.
TEST_F(MainFormTest, ShortcutsAndMenus)
{
    TqaxMainForm form;

    const struct
    {
        QAction* action;
        QKeySequence key;
    } keys[] = {{form.ActionReportsSend, Qt::Key_F5},
                {form.ActionTicketsGet, Qt::Key_F4},
                {form.ActionTicketsShowSaved, Qt::Key_F3},
                {form.ActionShowCertificates, Qt::Key_F8},
                {form.ActionShowCRLs, Qt::Key_F9},
                {form.ActionCryptoSettings, Qt::Key_F10},
                {form.ActionAbout, Qt::Key_F2}};

    for (const auto& k : keys) {
        EXPECT_EQ(k.action->shortcut(), k.key) << k.action->objectName().toStdString();
    }
    QStringList menus;
    // The top-level actions of the menu bar are the menus themselves, so their texts are the menu
    // titles.
    for (QAction* top : form.ToolBar->actions()) {
        menus << top->text();
    }
    EXPECT_EQ(menus, QStringList({"  Звіти та квитанції", "  Криптобібліотека", "  Робота з даними", "  Допомога"}));
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("ActionCryptoSettingsItem"))->text(),
              QStringLiteral("Налаштування"));
}

TEST_F(MainFormTest, WorkPagesOpenFromPageZeroOnlyAndClosingReturnsToIt)
{
    addProfile(QStringLiteral("Альфа"), QStringLiteral("12345678"));
    TqaxMainForm form;
    form.show();
    // Execute runs the action the way a menu click would. Receiving tickets opens page 2, whose
    // frame takes the currently selected profile.
    TqaxMainForm::Execute(form.ActionTicketsGet);
    ASSERT_EQ(form.PageIndex(), 2);
    EXPECT_TRUE(form.PanelTickets->isVisible());
    EXPECT_FALSE(form.PanelMain->isVisible());
    EXPECT_EQ(form.Frame(2)->ProfileId(), form.ProfileControl()->CurrentProfileId());
    // F5 on page 2 does nothing; F8 (page 0 only) neither; F2 works on any page.
    TqaxMainForm::Execute(form.ActionReportsSend);
    TqaxMainForm::Execute(form.ActionShowCertificates);
    EXPECT_EQ(form.PageIndex(), 2);
    // No page-1 frame was ever built and the crypto provider saw no call, so both refused actions
    // left nothing behind.
    EXPECT_EQ(form.Frame(1), nullptr);
    EXPECT_TRUE(crypto->Calls.isEmpty());
    int about = 0;
    // Replaces the About dialog with a counter so the call does not block.
    TMainFormParts::Current().ShowAboutDialog = [&about] {
        ++about;
        return 0;
    };
    TqaxMainForm::Execute(form.ActionAbout);
    EXPECT_EQ(about, 1);

    // Closing on an idle page returns to page 0 and keeps the window.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.PageIndex(), 0);
    EXPECT_TRUE(form.isVisible());

    // Closing on a page whose operation runs keeps that page.
    framesBusy = true;
    TqaxMainForm::Execute(form.ActionReportsSend);
    ASSERT_EQ(form.PageIndex(), 1);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.PageIndex(), 1);
    // The cast holds because the factory built this frame. Clearing Busy lets the next close leave
    // the page.
    static_cast<BusyFrame*>(form.Frame(1))->Busy = false;
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.PageIndex(), 0);

    // Page 0 blocked: refused; free: closes and exports the provider's settings.
    form.BlockGUI(true);
    EXPECT_FALSE(form.close());
    form.BlockGUI(false);
    EXPECT_TRUE(form.close());
    // Closing from free page 0 exports the crypto provider's settings to settings.reg in the data
    // directory as its last call.
    EXPECT_EQ(crypto->Calls.last(), QStringLiteral("ExportSettings ") + GetDataDir() + QStringLiteral("settings.reg"));
}

TEST_F(MainFormTest, DeletingTheLastProfileKeepsTheCaptionAndShowsTheStub)
{
    addProfile(QStringLiteral("Альфа"), QStringLiteral("12345678"));
    TqaxMainForm form;
    // The queued Yes confirms the deletion prompt.
    boxes->pushAnswer(platform::IDYES);
    form.ProfileControl()->ActionEnterpriseDelExecute();
    // After the last profile is deleted, the caption still names it, while the stub and the
    // disabled actions show that no profile is selected.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ЮЛЗ Звітність - Альфа (ЄДРПОУ - 12345678)"));
    EXPECT_FALSE(form.PanelStub->isHidden());
    EXPECT_FALSE(form.ActionReportsSend->isEnabled());
}

TEST_F(MainFormTest, UpdateWithOnlyAnInformationAddressShowsItAndDownloadsNothing)
{
    TqaxMainForm form;

    struct Case
    {
        const char* name;
        QString description;
        QString url;
        QString box;
        bool opened;
    };

    const QString fixed =
        QStringLiteral("Оновлення а автоматичному режимі неможливе. Для оновлення програми перейдіть, "
                       "будь-ласка, на сайт виробника.");
    // A description replaces the fixed text in the box. Only http and https addresses are opened,
    // so the file address shows the fixed text and opens nothing.
    const Case cases[] = {
        {"described",
         QStringLiteral("Нова версія"),
         QStringLiteral("https://updates.test/info"),
         QStringLiteral("Нова версія"),
         true},
        {"fixed text", QString(), QStringLiteral("http://updates.test/info"), fixed, true},
        {"not a web address", QString(), QStringLiteral("file:///etc/passwd"), fixed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        // A new recorder per case counts only this case's shell openings.
        platform::ShellRecorder opened;
        updater->Info = TUpdateInfo();
        updater->Info.Revision = 5;
        updater->Info.Description = c.description;
        updater->Info.InfoURL = c.url;
        TqaxMainForm::Execute(form.ActionUpdateInstall);
        EXPECT_EQ(BoxTexts(), QStringList{c.box});
        EXPECT_EQ(opened.calls().size(), c.opened ? 1u : 0u);
        EXPECT_FALSE(updater->Calls.contains(QStringLiteral("DownloadUpdate")));
        // Restore being enabled shows the GUI is free again after the update path.
        EXPECT_TRUE(form.ActionRestore->isEnabled());
    }
}

TEST_F(MainFormTest, UpdateAtStartShowsThePanelAndNoKeepsItBlinking)
{
    updater->Available = true;
    updater->Info.Revision = 7;
    updater->Info.Name = QStringLiteral("2.8");
    updater->Info.Description = QStringLiteral("Виправлення");
    updater->Info.Size = QStringLiteral("3 МБ");
    updater->Info.FileURL = QStringLiteral("https://updates.test/setup.bin");
    // The queued No answers the prompt raised by the first timer tick, which is called directly.
    boxes->pushAnswer(platform::IDNO);
    TqaxMainForm form;
    form.TimerTimer();
    // isVisibleTo is used because the form is never shown, so plain isVisible would be false.
    EXPECT_TRUE(form.PanelUpdateInfo->isVisibleTo(&form));
    EXPECT_EQ(form.LabelUpdateCaption->text(), QStringLiteral("Доступне оновлення: \"2.8\""));
    EXPECT_TRUE(form.TimerBlinkUpdate->isActive());
    EXPECT_EQ(
        BoxTexts(),
        QStringList{QStringLiteral(
            "Знайдено оновлення: \"2.8\".\r\n\r\nВиправлення\r\n\r\nРозмір оновлення: 3 МБ. Завантажити зараз?")});
    EXPECT_FALSE(updater->Calls.contains(QStringLiteral("DownloadUpdate")));

    // "Встановити..." asks again; Yes downloads and installs.
    boxes->clear();
    // Yes to the repeated question downloads the update. With Downloaded set, the closing notice
    // follows and installation is the last call.
    boxes->pushAnswer(platform::IDYES);
    updater->Downloaded = true;
    TqaxMainForm::Execute(form.ActionUpdateInstall);
    EXPECT_EQ(BoxTexts().size(), 2);
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("Для застосування оновлення необхідно закрити програму."));
    EXPECT_TRUE(updater->Calls.contains(QStringLiteral("DownloadUpdate")));
    EXPECT_EQ(updater->Calls.last(), QStringLiteral("InstallUpdate"));
    const QColor before = form.LabelUpdateCaption->palette().color(QPalette::WindowText);
    // One blink tick must change the caption's text color.
    form.TimerBlinkUpdateTimer();
    EXPECT_NE(form.LabelUpdateCaption->palette().color(QPalette::WindowText), before);
}

TEST_F(MainFormTest, ExceptionInAHandlerGivesOneJournalEntryAndTheErrorWindow)
{
    TqaxMainForm form;
    form.show();
    crypto->Throw = QStringLiteral("ShowCertificates");
    crypto->ThrowText = QStringLiteral("зламано");
    ModalDriver driver;
    bool reportWindow = false;
    // Answers whichever window opens first, records whether it is the bug-report form, and closes
    // it.
    driver.Answer(QStringLiteral("*"), [&reportWindow](QWidget* window) {
        auto* report = dynamic_cast<TBugReportForm*>(window);
        reportWindow = report != nullptr;
        window->close();
    });
    // Queued, so Execute runs from the event loop the way a real menu click does, while the driver
    // stays free to answer the modal report.
    QMetaObject::invokeMethod(
        &form, [&form] { TqaxMainForm::Execute(form.ActionShowCertificates); }, Qt::QueuedConnection);
    // Until the window is answered (at most twenty seconds): a count of passes would end early when no event waits.
    QElapsedTimer clock;
    clock.start();
    while (driver.Answered() == 0 && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(driver.Answered(), 1);
    EXPECT_TRUE(reportWindow);
    // The errors journal must hold exactly one exception entry, so the exception was recorded at
    // one point only.
    EXPECT_EQ(QString::fromUtf8(ReadFile(ErrorsFileName())).count(QStringLiteral("<Exception ")), 1);
}

TEST_F(MainFormTest, TaskButtonsAreRaisedPictureButtonsAndEveryWorkPageHasItsHeaderBand)
{
    addProfile(QStringLiteral("Альфа"), QStringLiteral("12345678"));
    TqaxMainForm form;
    form.show();
    // The two task buttons must carry an icon, be drawn raised rather than auto-raised, and place
    // their text under the icon.
    for (QToolButton* button : {form.ButtonSend, form.ButtonReceive}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->autoRaise());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    // With the factory cleared, the form builds its own page frames, which carry the header bands
    // checked below.
    TMainFormParts::Current().NewFrame = nullptr;

    const struct
    {
        QAction* action;
        int page;
        const char* title;
    } pages[] = {{form.ActionReportsSend, 1, "Підписання та відправка звітів"},
                 {form.ActionTicketsGet, 2, "Прийом та відкриття квитанцій"},
                 {form.ActionTicketsShowSaved, 3, "Відкриття збережених квитанцій"}};

    for (const auto& page : pages) {
        SCOPED_TRACE(page.title);
        TqaxMainForm::Execute(page.action);
        ASSERT_EQ(form.PageIndex(), page.page);
        const auto* band = form.Frame(page.page)->findChild<QWidget*>(QStringLiteral("PanelHeader"));
        ASSERT_NE(band, nullptr);
        EXPECT_TRUE(band->isVisible());
        EXPECT_EQ(band->findChild<QLabel*>(QStringLiteral("LabelHeader1"))->text(), QString::fromUtf8(page.title));
        // Closing returns to page 0, so the next action can open its page.
        EXPECT_FALSE(form.close());
    }
}

// Where a label draws its text: its text's size in the label's font, placed in the label by its alignment. A text that
// does not fit runs out of the label's rectangle.
QRect drawnTextRect(const QLabel* Label)
{
    // Wrapped text is measured at the room's width with unbounded height. Otherwise it is measured
    // as one line. The resulting size is then aligned inside the contents rectangle.
    const QRect room = Label->contentsRect();
    const QFontMetrics metrics(Label->font());
    const QSize text =
        Label->wordWrap()
            ? metrics.boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX), Qt::TextWordWrap, Label->text()).size()
            : metrics.size(0, Label->text());
    const QRect drawn = QStyle::alignedRect(Label->layoutDirection(), Label->alignment(), text, room);
    // Moved into window coordinates so that rectangles from two labels can be compared.
    return drawn.translated(Label->mapTo(Label->window(), QPoint(0, 0)));
}

// A header band's title and guidance each drawn whole in its own label, one under the other.
void expectHeaderTextsApart(const QWidget* Band)
{
    const auto* title = Band->findChild<QLabel*>(QStringLiteral("LabelHeader1"));
    const auto* guidance = Band->findChild<QLabel*>(QStringLiteral("LabelHeader2"));
    ASSERT_TRUE(title && guidance);
    for (const QLabel* label : {title, guidance}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // The label's whole rectangle in window coordinates. A wrapped text taller than the label
        // makes contains fail.
        const QRect room(label->mapTo(label->window(), QPoint(0, 0)), label->size());
        const QRect drawn = drawnTextRect(label);
        EXPECT_TRUE(room.contains(drawn))
            << "text " << drawn.top() << ".." << drawn.bottom() << " in label " << room.top() << ".." << room.bottom();
    }
    const QRect titleText = drawnTextRect(title);
    const QRect guidanceText = drawnTextRect(guidance);
    // The title's text and the guidance's text must not overlap anywhere.
    EXPECT_FALSE(titleText.intersects(guidanceText)) << titleText.bottom() << " >= " << guidanceText.top();
}

TEST_F(MainFormTest, AtItsLeastSizeTheWindowShowsItsWholeMenuBarAndHeadersInTheRunningFontAndAt14Points)
{
    addProfile(QStringLiteral("Альфа"), QStringLiteral("12345678"));
    const QFont running = QApplication::font();
    QFont larger = running;
    larger.setPointSize(14);
    for (const QFont& font : {running, larger}) {
        SCOPED_TRACE(font.pointSize());
        // Every form in the block below is built in this font. The running font is restored only
        // after that form is destroyed.
        QApplication::setFont(font);
        {
            TqaxMainForm form;
            form.show();
            form.resize(form.minimumSize());
            // Waits up to five seconds for the window to reach its minimum size and for the menu
            // bar to span its width.
            const QDeadlineTimer deadline(5000);
            do {
                QApplication::processEvents();
            } while ((form.size() != form.minimumSize() || form.ToolBar->width() != form.width())
                     && !deadline.hasExpired());
            ASSERT_EQ(form.size(), form.minimumSize());
            EXPECT_GE(form.width(), 640);
            EXPECT_GE(form.height(), 480);

            // Every menu's title inside the bar, none of them behind the extension button.
            const auto* extension = form.ToolBar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
            EXPECT_FALSE(extension && extension->isVisible());
            for (const char* name : {"MenuReports", "MenuCrypto", "MenuData", "MenuHelp"}) {
                SCOPED_TRACE(name);
                const auto* menu = form.ToolBar->findChild<QMenu*>(QString::fromLatin1(name));
                ASSERT_NE(menu, nullptr);
                // Each menu's title must have a non-empty geometry lying inside the bar's
                // rectangle.
                const QRect title = form.ToolBar->actionGeometry(menu->menuAction());
                EXPECT_FALSE(title.isEmpty());
                EXPECT_TRUE(form.ToolBar->rect().contains(title)) << title.right() << " > " << form.ToolBar->width();
            }

            expectHeaderTextsApart(form.PanelHeader);

            // The work pages' bands likewise, in the window at its least size.
            TMainFormParts::Current().NewFrame = nullptr;
            for (QAction* action : {form.ActionReportsSend, form.ActionTicketsGet, form.ActionTicketsShowSaved}) {
                SCOPED_TRACE(action->objectName().toStdString());
                TqaxMainForm::Execute(action);
                ASSERT_NE(form.PageIndex(), 0);
                const auto* band = form.Frame(form.PageIndex())->findChild<QWidget*>(QStringLiteral("PanelHeader"));
                ASSERT_NE(band, nullptr);
                const QDeadlineTimer shown(5000);
                // Waits until the band is shown and laid out, so its width is no longer zero.
                while ((!band->isVisible() || band->width() == 0) && !shown.hasExpired()) {
                    QApplication::processEvents();
                }
                // Resized again once the page is in place, so the band is checked at the window's
                // least size with that page showing.
                form.resize(form.minimumSize());
                QApplication::processEvents();
                expectHeaderTextsApart(band);
                EXPECT_FALSE(form.close());
            }
        }
        QApplication::setFont(running);
    }
}

TEST_F(MainFormTest, Screenshots)
{
    {
        // A form without a profile, in its own scope so it is destroyed before the profile exists.
        TqaxMainForm form;
        Screenshot(&form, QStringLiteral("main-window-no-profile"));
    }
    addProfile(QStringLiteral("ТОВ \"Альфа\""), QStringLiteral("12345678"));
    TqaxMainForm form;
    Screenshot(&form, QStringLiteral("main-window-profile"));

    // The work pages with their own frames, in the window at its least size.
    TMainFormParts::Current().NewFrame = nullptr;

    const struct
    {
        QAction* action;
        const char* name;
    } pages[] = {{form.ActionReportsSend, "send-page"},
                 {form.ActionTicketsGet, "receive-page"},
                 {form.ActionTicketsShowSaved, "saved-receipts-page"}};

    // Each page is captured, then closed back to page 0 before the next action.
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        TqaxMainForm::Execute(page.action);
        ASSERT_NE(form.PageIndex(), 0);
        Screenshot(&form, QString::fromLatin1(page.name));
        EXPECT_FALSE(form.close());
        EXPECT_EQ(form.PageIndex(), 0);
    }
}

} // namespace
} // namespace qax::screens
