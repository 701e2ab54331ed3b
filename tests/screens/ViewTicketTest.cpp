// Receipt rendering and the receipt window offscreen: the two templates, the error block, the failures that
// give the receipt back unrendered, the text colour from the first line, the date, deleting, saving and printing.
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/core/data/Utils.h"
#include "client/ui/ViewTicketForm.h"
#include "tests/screens/ReceiptFixtures.h"
#include "tests/screens/ScreenDriver.h"

#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

namespace qax::screens {
namespace {

using Fields = QList<QPair<QString, QString>>;

// Header fields shared by the template cases. HBOS is present but empty, so the renderer has to
// print a dash rather than leave its placeholder.
const Fields kTaxFields = {{QStringLiteral("HTIN"), QStringLiteral("12345678")},
                           {QStringLiteral("HNAME"), QStringLiteral("ТОВ \"Альфа\"")},
                           {QStringLiteral("HRESULT"), QStringLiteral("Прийнято")},
                           {QStringLiteral("HKODSTI"), QStringLiteral("2658")},
                           {QStringLiteral("HSTI"), QStringLiteral("ДПІ у м.Києві")},
                           {QStringLiteral("HSENDER"), QStringLiteral("ДПС України")},
                           {QStringLiteral("HBOS"), QString()}};

class ViewTicketTest : public ScreenTest
{
protected:
    // Rendering failures are written to ticket_parse.log in the debug directory; a successful
    // render leaves it empty.
    QString parseLog() { return QString::fromUtf8(ReadFile(GetDebugDir() + QStringLiteral("ticket_parse.log"))); }
};

TEST_F(ViewTicketTest, TemplatesFieldsAndDashes)
{
    struct Case
    {
        const char* name;
        QString code;
        QStringList present;
        QStringList absent;
    };

    // Each case names text that must appear and text that must not. Code 991 prints the
    // central-level delivery line, leaves out the agency code 2658, shows empty fields as dashes
    // and removes the %HKBOS% and %ERRORS% placeholders. Code 992 puts "2658 ДПІ у м.Києві" on the
    // delivery line instead.
    const Case cases[] = {
        {"first template",
         QStringLiteral("991"),
         {QStringLiteral("КВИТАНЦІЯ №1\r\n\r\nПлатник податків:\r\n  Код згідно ЄДРПОУ: 12345678\r\n"),
          QStringLiteral("  Найменування: ТОВ \"Альфа\"\r\n"),
          QStringLiteral("  Документ доставлено до центрального рівня ДПС України\r\n  Результат: Прийнято\r\n"),
          QStringLiteral("  Керівник(або фізична особа): - \r\n  Бухгалтер: - -\r\n"),
          QStringLiteral("  Граничний термін подання: -\r\n"),
          QStringLiteral("  Реєстраційний номер: -\r\n\r\nВідправник: ДПС України")},
         {QStringLiteral("2658"), QStringLiteral("%HKBOS%"), QStringLiteral("%ERRORS%")}},
        {"second template",
         QStringLiteral("992"),
         {QStringLiteral("КВИТАНЦІЯ №2\r\n"),
          QStringLiteral("Результат обробки:\r\n  Документ доставлено до 2658 ДПІ у м.Києві\r\n")},
         {QStringLiteral("центрального рівня")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = RenderReceipt(DeclarReceipt(c.code, kTaxFields));
        for (const QString& part : c.present) {
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
        }
        for (const QString& part : c.absent) {
            EXPECT_FALSE(text.contains(part)) << part.toStdString();
        }
        // Both templates end on the sender line, with no trailing line break.
        EXPECT_TRUE(text.endsWith(QStringLiteral("Відправник: ДПС України")));
    }
    // Without HRESULT its placeholder stays.
    const QString bare = RenderReceipt(DeclarReceipt(QStringLiteral("991"), {}));
    // A field that is missing, rather than empty, leaves its placeholder in the text.
    EXPECT_TRUE(bare.contains(QStringLiteral("  Результат: %HRESULT%\r\n")));
    EXPECT_TRUE(parseLog().isEmpty());
}

// Rows "A" and "B" come out as one block. The heading is followed by "  ", then each row with a \r
// in front of it, then a blank line before the sender: "  \rA\rB\r\n\r\n".
TEST_F(ViewTicketTest, ErrorRowsMakeOneBlockBeforeTheSender)
{
    const QString text = RenderReceipt(DeclarReceipt(QStringLiteral("991"),
                                                     {{QStringLiteral("HSENDER"), QStringLiteral("ДПС")}},
                                                     {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(text.endsWith(QStringLiteral("  Реєстраційний номер: -\r\n\r\nВиявлені помилки:\r\n  \rA\rB\r\n\r\n"
                                             "Відправник: ДПС")))
        << text.toStdString();
}

// Every failure returns the input bytes decoded with FromNarrow and otherwise unchanged, and logs
// its own reason. An unknown code 993, text that is not XML, a missing C_DOC_SUB and an empty
// C_DOC_SUB are each covered.
TEST_F(ViewTicketTest, FailuresGiveTheInputBackAndAreLogged)
{
    struct Case
    {
        const char* name;
        QByteArray xml;
        QString logged;
    };

    const QByteArray unknown = DeclarReceipt(QStringLiteral("993"), kTaxFields);
    const Case cases[] = {
        {"unknown code", unknown, QStringLiteral("помилка: Невідомий чаркод квитанції: 993")},
        {"not xml",
         ToNarrow(QStringLiteral("КВИТАНЦІЯ <без розмітки")),
         QStringLiteral("помилка: Помилка розбору xml-файлу.")},
        {"no code",
         QByteArray("<?xml version=\"1.0\"?><DECLAR><DECLARHEAD/><DECLARBODY/></DECLAR>"),
         QStringLiteral("помилка: Помилка пошуку атрибутів квитанції.")},
        {"empty code",
         QByteArray("<DECLAR><DECLARHEAD><C_DOC_SUB/></DECLARHEAD><DECLARBODY/></DECLAR>"),
         QStringLiteral("помилка: Помилка пошуку атрибутів квитанції.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed before each case, so the contains check can only match this case's
        // entry.
        QFile::remove(GetDebugDir() + QStringLiteral("ticket_parse.log"));
        EXPECT_EQ(RenderReceipt(c.xml), FromNarrow(c.xml));
        EXPECT_TRUE(parseLog().contains(c.logged)) << parseLog().toStdString();
    }
}

// A number on the first line picks the colour and is taken off the text: 0 and 1 give green
// (0,128,0), while 2 and -5 give dark red (128,0,0). For -1 and for non-numbers the line stays,
// and the text keeps the designed colour.
TEST_F(ViewTicketTest, FirstLineNumberSetsTheColourAndGoes)
{
    struct Case
    {
        const char* name;
        QString text;
        QString shown;
        QColor colour; // invalid: as designed
    };

    const Case cases[] = {
        {"zero", QStringLiteral("0\r\nприйнято"), QStringLiteral("прийнято"), QColor(0, 128, 0)},
        {"one", QStringLiteral("1\r\nприйнято"), QStringLiteral("прийнято"), QColor(0, 128, 0)},
        {"two", QStringLiteral("2\r\nвідхилено"), QStringLiteral("відхилено"), QColor(128, 0, 0)},
        {"negative", QStringLiteral("-5\r\nвідхилено"), QStringLiteral("відхилено"), QColor(128, 0, 0)},
        {"minus one", QStringLiteral("-1\r\nтекст"), QStringLiteral("-1\nтекст"), QColor()},
        {"words", QStringLiteral("abc\r\nтекст"), QStringLiteral("abc\nтекст"), QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormViewTicket form;
        // The designed colour is read before SetText, so that cases with an invalid expected
        // colour can compare against it.
        const QColor designed = form.MemoText->palette().color(QPalette::Text);
        form.SetText(c.text);
        // The text shown has \n where the input had \r\n, as the -1 and "abc" cases show.
        EXPECT_EQ(form.MemoText->toPlainText(), c.shown);
        EXPECT_EQ(form.MemoText->palette().color(QPalette::Text), c.colour.isValid() ? c.colour : designed);
    }
}

// An invalid date shows "Невідома". A valid one shows year, month name and day, then four spaces
// and the time. The window title drops the ".XML" extension. An id of 0 hides the Delete button,
// and 7 shows it.
TEST_F(ViewTicketTest, DateAgencyCaptionAndDeleteButton)
{
    TFormViewTicket form;
    form.SetDate(QDateTime());
    EXPECT_EQ(form.LabelDate->text(), QStringLiteral("Невідома"));
    form.SetDate(QDateTime(QDate(2013, 9, 27), QTime(10, 15, 30)));
    EXPECT_EQ(form.LabelDate->text(), QStringLiteral("2013 вересень 27    10:15:30"));
    form.SetReportName(QStringLiteral("receipt-1.XML"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Перегляд квитанції для звіту receipt-1"));
    EXPECT_TRUE(form.LabelAgency->text().isEmpty());
    form.SetAgency(daDKS);
    EXPECT_EQ(form.LabelAgency->text(), QStringLiteral("Департамент Статистики"));
    form.SetId(0);
    EXPECT_TRUE(form.ButtonDelete->isHidden());
    form.SetId(7);
    EXPECT_FALSE(form.ButtonDelete->isHidden());
}

// Delete first asks for confirmation. Answering No keeps the window open, makes ShowTicket return
// false and leaves the row loadable. The second round clicks Delete without queuing an answer;
// ShowTicket then returns true and LoadTickets finds no row.
TEST_F(ViewTicketTest, DeletingAsksAndNoKeepsTheRow)
{
    VerifyData();
    TProfile profile;
    profile.name = QStringLiteral("Альфа");
    profile.Code = QStringLiteral("12345678");
    ASSERT_TRUE(NewProfile(profile));
    TTicket ticket;
    ticket.ProfileId = profile.Id;
    ticket.FileName = QStringLiteral("receipt.XML");
    ticket.Agency = daDPI;
    ticket.Data = QStringLiteral("текст");
    ASSERT_TRUE(InsertTicket(ticket));

    ModalDriver driver;
    // The queued IDNO is the answer the confirmation box gets when it comes up.
    boxes->pushAnswer(platform::IDNO);
    bool stillOpen = false;
    driver.Answer(QStringLiteral("FormViewTicket"), [&](QWidget* w) {
        auto* form = static_cast<TFormViewTicket*>(w);
        form->ButtonDelete->click();
        stillOpen = form->isVisible();
        form->ButtonOK->click();
    });
    EXPECT_FALSE(ShowTicket(ticket));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(BoxTexts(), QStringList{QStringLiteral("Ви справді бажаєте видалити квитанцію?")});
    TTickets rows;
    EXPECT_TRUE(LoadTickets(profile.Id, rows));

    driver.Answer(QStringLiteral("FormViewTicket"),
                  [](QWidget* w) { static_cast<TFormViewTicket*>(w)->ButtonDelete->click(); });
    EXPECT_TRUE(ShowTicket(ticket));
    rows.clear();
    EXPECT_FALSE(LoadTickets(profile.Id, rows));
}

// Saving proposes a file named after the report and writes the text in the narrow encoding with
// one extra \r\n at the end. Printing goes to a PDF file, whose extracted text must still hold the
// Cyrillic.
TEST_F(ViewTicketTest, SavedFileIsWindows1251AndPrintedPdfHoldsTheCyrillicText)
{
    const QString text = RenderReceipt(DeclarReceipt(QStringLiteral("991"), kTaxFields));
    TFormViewTicket form;
    form.SetReportName(QStringLiteral("receipt.RPL"));
    form.SetText(text);

    ModalDriver driver;
    const QString saved = root + QStringLiteral("saved.txt");
    QString proposed;
    driver.Answer(QStringLiteral("SaveDialog"), [&](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        proposed = dialog->selectedFiles().value(0);
        AcceptFileDialog(dialog, saved);
    });
    form.ButtonSave->click();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/receipt.RPL"))) << proposed.toStdString();
    const QByteArray bytes = ReadFile(saved);
    EXPECT_EQ(bytes, ToNarrow(text + QStringLiteral("\r\n")));
    EXPECT_TRUE(bytes.startsWith(ToNarrow(QStringLiteral("КВИТАНЦІЯ №1\r\n"))));

    const QString pdf = root + QStringLiteral("printed.pdf");
    // Printing is redirected to the PDF file, then the redirection is reset to empty so that later
    // prints in the process go to the printer again.
    SetPrintOutputFile(pdf);
    driver.Answer(QStringLiteral("PrintDialog"), [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    form.ButtonPrint->click();
    SetPrintOutputFile(QString());
    ASSERT_TRUE(QFileInfo::exists(pdf));
    QProcess pdftotext;
    // The pdftotext tool writes the extracted text as UTF-8 to standard output ("-"). The test
    // waits at most 30 seconds for it to finish.
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("КВИТАНЦІЯ №1"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("ТОВ \"Альфа\""))) << printed.toStdString();
    Screenshot(&form, QStringLiteral("receipt-window"));
}

} // namespace
} // namespace qax::screens
