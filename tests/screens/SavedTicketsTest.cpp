// The stored-receipts page offscreen: the period and authority filters over a fixed clock, the type and date
// texts, the empty list, sorting, printing and deleting with and without the busy text.
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/core/data/Utils.h"
#include "client/ui/Clock.h"
#include "client/ui/ViewTicketsForm.h"
#include "tests/screens/ScreenDriver.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace qax::screens {
namespace {

// A busy panel that records the texts it shows.
class RecordingSplash final : public ISplash
{
public:
    // Keeps a reference to the caller's list, so that list must outlive the panel. The fixture
    // passes its own splashTexts, which lets the texts from every panel a frame creates collect in
    // one place.
    explicit RecordingSplash(QStringList& Shown)
        : m_shown(Shown)
    {}

    void ShowMessage(const QString& Text) override
    {
        // Each shown text is appended, so a repeated call records the same text twice rather than
        // replacing it.
        m_shown << Text;
        m_visible = true;
    }

    void Hide() override { m_visible = false; }

    bool GetVisible() override { return m_visible; }

    void SetVisible(bool Value) override { m_visible = Value; }

    TNotifyEvent GetOnCancel() override { return m_cancel; }

    void SetOnCancel(const TNotifyEvent& Handler) override { m_cancel = Handler; }

    bool GetCancelVisible() override { return m_cancelVisible; }

    void SetCancelVisible(bool Value) override { m_cancelVisible = Value; }

private:
    QStringList& m_shown;
    bool m_visible = false;
    bool m_cancelVisible = false;
    TNotifyEvent m_cancel;
};

// Every date in these tests is measured from this fixed noon. For example, 9 October at 23:59 is
// about twelve hours back, and 1 December is in the future.
const QDateTime kNow(QDate(2013, 10, 10), QTime(12, 0, 0));

class SavedTicketsTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The data check runs before a profile is created, so the profile insert works against
        // checked data.
        VerifyData();
        TProfile profile;
        profile.name = QStringLiteral("Альфа");
        profile.Code = QStringLiteral("12345678");
        ASSERT_TRUE(NewProfile(profile));
        // The id is set by NewProfile. Every ticket added later is tied to it, and each frame is
        // loaded with it.
        profileId = profile.Id;
        // All filters and relative dates in the tests below depend on this fixed clock.
        SetClock([] { return kNow; });
        // Each busy panel the screen asks for is a new recorder, but all of them write into the
        // same splashTexts list.
        Core::Creators().NewSplash = [this](QWidget*) { return std::make_shared<RecordingSplash>(splashTexts); };
    }

    void TearDown() override
    {
        // Clearing the clock stops kNow from leaking into tests that expect the real time.
        SetClock(nullptr);
        ScreenTest::TearDown();
    }

    void add(const QString& name, TDocumentAgency agency, const QDateTime& received, const QString& data = QString())
    {
        TTicket ticket;
        ticket.ProfileId = profileId;
        ticket.FileName = name;
        ticket.Agency = agency;
        ticket.Received = received;
        // With no data given, the file name doubles as the content, so every stored ticket has
        // non-empty data.
        ticket.Data = data.isEmpty() ? name : data;
        ASSERT_TRUE(InsertTicket(ticket));
    }

    // Returns one column's texts for the top-level rows in their displayed order, so the checks
    // also cover sorting.
    static QStringList column(const TFrameSavedTickets& frame, int c)
    {
        QStringList texts;
        for (int i = 0; i < frame.ListView->topLevelItemCount(); ++i) {
            texts << frame.ListView->topLevelItem(i)->text(c);
        }
        return texts;
    }

    // Zero until SetUp stores the id of the newly inserted profile.
    int32_t profileId = 0;
    QStringList splashTexts;
};

TEST_F(SavedTicketsTest, PeriodAndAuthorityFiltersCountWholeDays)
{
    // These six tickets sit on the edges of each period. One is 12 minutes before the day changes,
    // one is two days back, one is in the future, one is exactly seven days back at midnight, one
    // is a month back to the day, and one is a month and a day back.
    add(QStringLiteral("yesterday-1.XML"), daDPI, QDateTime(QDate(2013, 10, 9), QTime(23, 59)));
    add(QStringLiteral("twodays-1.XML"), daDKS, QDateTime(QDate(2013, 10, 8), QTime(12, 0)));
    add(QStringLiteral("future.KVT"), daQuvra, QDateTime(QDate(2013, 12, 1), QTime(9, 0)));
    add(QStringLiteral("week-2.XML"), daDPI, QDateTime(QDate(2013, 10, 3), QTime(0, 0)));
    add(QStringLiteral("month-0.XML"), daDPI, QDateTime(QDate(2013, 9, 10), QTime(8, 0)));
    add(QStringLiteral("old.RPL"), daQuvra, QDateTime(QDate(2013, 9, 9), QTime(8, 0)));

    struct Case
    {
        const char* name;
        int period;
        int agency;
        // The expected names are shown without the file extension.
        QStringList rows; // newest first
        QString periodLabel;
        QString agencyLabel;
    };

    // An empty label means that label is not checked. The "today" case keeps 9 October 23:59 but
    // drops 8 October 12:00. The "week" case keeps 3 October 00:00, and the "month" case keeps 10
    // September but not 9 September. The future ticket passes every period filter.
    const Case cases[] = {
        {"all",
         0,
         0,
         {"future", "yesterday-1", "twodays-1", "week-2", "month-0", "old"},
         QStringLiteral("весь період"),
         QStringLiteral("всіх установ")},
        {"today", 1, 0, {"future", "yesterday-1"}, QStringLiteral("сьогодні"), QStringLiteral("всіх установ")},
        {"week", 2, 0, {"future", "yesterday-1", "twodays-1", "week-2"}, QStringLiteral("останній тиждень"), {}},
        {"month",
         3,
         0,
         {"future", "yesterday-1", "twodays-1", "week-2", "month-0"},
         QStringLiteral("останній місяць"),
         {}},
        {"pension", 0, 3, {"future", "old"}, {}, QStringLiteral("Міндоходів (ЄСВ)")},
        {"tax", 0, 1, {"yesterday-1", "week-2", "month-0"}, {}, QStringLiteral("Міндоходів")},
        {"statistics this week", 2, 2, {"twodays-1"}, {}, QStringLiteral("Комітету Статистики")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filters are read from the settings when the frame loads, so they must be stored
        // before the frame is built.
        Core::Configuration()->SetSetting(QStringLiteral("tickets_filter_period"), QString::number(c.period));
        Core::Configuration()->SetSetting(QStringLiteral("tickets_filter_agency"), QString::number(c.agency));
        TFrameSavedTickets frame;
        frame.SetProfileId(profileId);
        EXPECT_EQ(column(frame, 0), c.rows);
        // The count text uses the number of rows that pass the filter, not the number of tickets
        // stored.
        EXPECT_EQ(frame.LabelTicketsCount->text(), QStringLiteral("Всього квитанцій: %1").arg(c.rows.size()));
        if (!c.periodLabel.isEmpty()) {
            EXPECT_EQ(frame.LabelFilterPeriod->text(), c.periodLabel);
        }
        if (!c.agencyLabel.isEmpty()) {
            EXPECT_EQ(frame.LabelFilterAgency->text(), c.agencyLabel);
        }
    }

    // A filter action refills from the rows read and stores both filters.
    TFrameSavedTickets frame;
    frame.SetProfileId(profileId);
    // Triggering the actions in turn combines the agency filter with the day filter. Only the
    // future Quvra ticket passes both, and the old Quvra ticket falls outside the day.
    frame.ActionAgencyQuvra->trigger();
    frame.ActionPeriodDay->trigger();
    EXPECT_EQ(column(frame, 0), QStringList{QStringLiteral("future")});
    // After the actions the stored values are period 1 and agency 3. The agency value matches what
    // the "pension" case above reads back for Quvra tickets.
    EXPECT_EQ(Core::Configuration()->GetSetting(QStringLiteral("tickets_filter_period")), QStringLiteral("1"));
    EXPECT_EQ(Core::Configuration()->GetSetting(QStringLiteral("tickets_filter_agency")), QStringLiteral("3"));
}

TEST_F(SavedTicketsTest, TypeAgencyAndDateTexts)
{
    struct Case
    {
        const char* file;
        TDocumentAgency agency;
        const char* type;
    };

    // For XML files the number after the last hyphen picks the text, and 0 gives the delivered
    // text. A missing or empty number gives "-", and so does a name with more than one hyphen. For
    // Quvra files the extension decides, with no regard to case, and an unknown extension is shown
    // as it is. An unknown agency gives "-".
    const Case cases[] = {
        {"report-1.XML", daDPI, "Квитанція №1"},
        {"report-0.XML", daDPI, "Звіт доставлено"},
        {"report-2.XML", daDKS, "Квитанція №2"},
        {"a-b-7.XML", daDKS, "-"},
        {"report.XML", daDPI, "-"},
        {"report-.XML", daDPI, "-"},
        {"report.KVT", daQuvra, "Квитанція №2"},
        {"report.rpl", daQuvra, "Квитанція №1"},
        {"report.txt", daQuvra, ".txt"},
        {"report-1.XML", daUnknown, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TTicket ticket;
        ticket.FileName = QString::fromLatin1(c.file);
        ticket.Agency = c.agency;
        EXPECT_EQ(TicketTypeText(ticket), QString::fromUtf8(c.type));
    }

    add(QStringLiteral("report-1.XML"), daDKS, QDateTime(QDate(2013, 10, 9), QTime(7, 5, 3)));
    // A null date must leave the date column empty instead of showing a formatted invalid date.
    add(QStringLiteral("undated.KVT"), daQuvra, QDateTime());
    TFrameSavedTickets frame;
    frame.SetProfileId(profileId);
    ASSERT_EQ(frame.ListView->topLevelItemCount(), 2);
    // The dated ticket is first because rows are ordered newest first by default, and the null
    // date sorts last.
    const QTreeWidgetItem* dated = frame.ListView->topLevelItem(0);
    EXPECT_EQ(dated->text(0), QStringLiteral("report-1"));
    EXPECT_EQ(dated->text(1), QStringLiteral("Квитанція №1"));
    EXPECT_EQ(dated->text(2), QStringLiteral("Держстат"));
    // The date uses a month name and zero-padded day and time, as in 07:05:03.
    EXPECT_EQ(dated->text(3), QStringLiteral("2013 жовтень 09 07:05:03"));
    EXPECT_EQ(frame.ListView->topLevelItem(1)->text(2), QStringLiteral("Міндоходів (ЄСВ)"));
    EXPECT_TRUE(frame.ListView->topLevelItem(1)->text(3).isEmpty());
}

TEST_F(SavedTicketsTest, AnEmptyResultHidesTheListAndThePrintButton)
{
    add(QStringLiteral("old-1.XML"), daDPI, QDateTime(QDate(2013, 1, 1), QTime(8, 0)));
    // Only the period is set to a day, so this ticket from January leaves the list empty.
    Core::Configuration()->SetSetting(QStringLiteral("tickets_filter_period"), QStringLiteral("1"));
    TFrameSavedTickets frame;
    frame.resize(700, 400);
    frame.SetProfileId(profileId);
    frame.show();
    EXPECT_TRUE(frame.ListView->isHidden());
    EXPECT_TRUE(frame.ButtonPrint->isHidden());
    EXPECT_FALSE(frame.PanelMain->isHidden());
    EXPECT_EQ(frame.LabelTicketsCount->text(), QStringLiteral("Квитанції відсутні"));
    // When the list is hidden, the empty-list message is the first label found in the main panel.
    EXPECT_EQ(frame.PanelMain->findChild<QLabel*>()->text(),
              QStringLiteral("Немає збережених квитанцій для даного фільтру"));
    // Widening the period refills the list and must show both the list and the print button again.
    frame.ActionPeriodAll->trigger();
    EXPECT_FALSE(frame.ListView->isHidden());
    EXPECT_FALSE(frame.ButtonPrint->isHidden());
    Screenshot(&frame, QStringLiteral("saved-receipts"));
}

// A footer too narrow for its sentence and buttons (a large font at the window's least width) shortens the count with
// an ellipsis and gives it whole in the tooltip; with room again the count is whole.
TEST_F(SavedTicketsTest, ANarrowFooterShortensTheCountAndWidthBringsItBack)
{
    add(QStringLiteral("old-1.XML"), daDPI, QDateTime(QDate(2013, 1, 1), QTime(8, 0)));
    // A page in a window that holds it at any width, as the main window at its least size does.
    QWidget window;
    window.setObjectName(QStringLiteral("Holder"));
    auto* frame = new TFrameSavedTickets(&window);
    frame->SetProfileId(profileId);
    const QString full = QStringLiteral("Всього квитанцій: 1");
    // The checks are made at 40 pixels under the frame's own minimum width hint, and then at 100
    // over it.
    const int least = frame->minimumSizeHint().width();
    window.resize(least + 100, 400);
    window.show();
    for (const int width : {least - 40, least + 100}) {
        SCOPED_TRACE(width);
        frame->setGeometry(0, 0, width, 400);
        // Processing events lets the resize-driven relayout run before the label text is read.
        QApplication::processEvents();
        const QString shown = frame->LabelTicketsCount->text();
        if (width < least) {
            // The shortened text must be a leading part of the full count followed by one ellipsis
            // character.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(frame->LabelTicketsCount->toolTip(), full);
        } else {
            EXPECT_EQ(shown, full);
            EXPECT_TRUE(frame->LabelTicketsCount->toolTip().isEmpty());
        }
        // Each layout must also pass the widget fit checks at both widths.
        const QStringList faults = widget_fit::faultsNow(&window);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SavedTicketsTest, ColumnClicksSortAscendingThenDescending)
{
    add(QStringLiteral("b-1.XML"), daDPI, QDateTime(QDate(2013, 10, 2), QTime(8, 0)));
    add(QStringLiteral("C-0.XML"), daDPI, QDateTime(QDate(2013, 10, 1), QTime(8, 0)));
    add(QStringLiteral("a-2.XML"), daDPI, QDateTime(QDate(2013, 10, 3), QTime(8, 0)));
    TFrameSavedTickets frame;
    frame.SetProfileId(profileId);
    // A fresh frame starts at sort state -1, with rows newest first: a-2 is 3 October and C-0 is 1
    // October.
    EXPECT_EQ(frame.SortState(), -1);
    EXPECT_EQ(column(frame, 0), (QStringList{"a-2", "b-1", "C-0"}));
    // The first click on the date column sorts oldest first.
    frame.ListViewColumnClick(3);
    EXPECT_EQ(column(frame, 0), (QStringList{"C-0", "b-1", "a-2"}));
    frame.ListViewColumnClick(0);
    // Sorting by name puts the lower-case names around upper-case "C-0" in alphabetical order, so
    // case is ignored.
    EXPECT_EQ(column(frame, 0), (QStringList{"a-2", "b-1", "C-0"}));
    // A second click on the same column reverses the order and returns the sort state to -1.
    frame.ListViewColumnClick(0);
    EXPECT_EQ(frame.SortState(), -1);
    EXPECT_EQ(column(frame, 0), (QStringList{"C-0", "b-1", "a-2"}));
    frame.ListViewColumnClick(1);
    EXPECT_EQ(column(frame, 1), (QStringList{"Звіт доставлено", "Квитанція №1", "Квитанція №2"}));
}

TEST_F(SavedTicketsTest, DeletingAsksAndShowsTheBusyTextOnlyForLongLists)
{
    // The 5-row pass stays under the busy threshold and the 11-row pass crosses it.
    for (const int rows : {5, 11}) {
        SCOPED_TRACE(rows);
        for (int i = 0; i < rows; ++i) {
            // Rows are a minute apart, so the first two top-level rows are the two newest.
            add(QStringLiteral("r%1-1.XML").arg(i), daDPI, kNow.addSecs(-60 * i));
        }
        splashTexts.clear();
        TFrameSavedTickets frame;
        frame.SetProfileId(profileId);
        frame.ListView->topLevelItem(0)->setSelected(true);
        frame.ListView->topLevelItem(1)->setSelected(true);
        // A "no" answer must leave all rows in place.
        boxes->pushAnswer(platform::IDNO);
        frame.DeleteClick();
        EXPECT_EQ(frame.ListView->topLevelItemCount(), rows);
        // With no queued answer the second call goes ahead, as the row counts below show.
        boxes->clear();
        frame.DeleteClick();
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Справді бажаєте видалити 2 квитанцій?")});
        EXPECT_EQ(frame.ListView->topLevelItemCount(), rows - 2);
        // The frame's own ticket list must shrink along with the view.
        EXPECT_EQ(frame.Tickets().size(), rows - 2);
        EXPECT_EQ(splashTexts,
                  rows > 10 ? QStringList{QStringLiteral("Видалення квитанцій. Зачекайте...")} : QStringList{});
        EXPECT_TRUE(frame.CanClose());
        // The remaining tickets are removed so the next pass, which reuses the names r0 to r4,
        // starts from an empty profile.
        for (const TTicket& t : frame.Tickets()) {
            DeleteTicket(t.Id);
        }
        boxes->clear();
    }
}

TEST_F(SavedTicketsTest, PrintingNeedsASelectionAndPrintsEachSelectedReceipt)
{
    add(QStringLiteral("first-1.XML"), daDPI, kNow, QStringLiteral("КВИТАНЦІЯ перша"));
    add(QStringLiteral("second-1.XML"), daDPI, kNow.addSecs(-10), QStringLiteral("КВИТАНЦІЯ друга"));
    TFrameSavedTickets frame;
    frame.SetProfileId(profileId);
    // Printing with nothing selected shows only the selection hint.
    frame.ActionPrintAll->trigger();
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral(
                  "Оберіть квитанції які необхідно роздрукувати за допомогою миші та клавіш Ctrl або Shift.")});
    // Opening the popup menu is what updates whether the delete item is enabled, so the check
    // follows each call.
    frame.PopupMenuPopup();
    EXPECT_FALSE(frame.ItemDelete->isEnabled());
    frame.SelectAllClick();
    frame.PopupMenuPopup();
    EXPECT_TRUE(frame.ItemDelete->isEnabled());
    const QString pdf = root + QStringLiteral("printed.pdf");
    // Output goes to a PDF file instead of a printer. The setting is cleared after printing so
    // later tests print normally.
    SetPrintOutputFile(pdf);
    ModalDriver driver;
    // The print dialog is modal, so the driver accepts it when it opens. Otherwise the click would
    // block.
    driver.Answer(QStringLiteral("PrintDialog"), [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    frame.ButtonPrint->click();
    SetPrintOutputFile(QString());
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(splashTexts, QStringList{QStringLiteral("Друк квитанцій")});
    EXPECT_TRUE(frame.CanClose());
}

} // namespace
} // namespace qax::screens
