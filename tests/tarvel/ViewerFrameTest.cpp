// The viewers' shared frame: the document of the field list, the detail pane, copying, printing and saving.
#include "dialogs/viewers/CMSInfoForm.h"
#include "dialogs/viewers/CertificateForm.h"
#include "dialogs/viewers/ViewerDocument.h"
#include "dialogs/viewers/ViewerForm.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvel;

namespace {

// Labels and values in the viewers are cp1251 bytes, so UTF-8 literals are converted before use or
// comparison.
std::string cp(const char* utf8)
{
    return platform::utf8ToCp1251(utf8);
}

// SYSTEMTIME order is year, month, day of week, day, hour, minute, second, milliseconds, so this
// is 4 July 2025 09:05:03. It appears in documents as "04.07.2025 09:05:03".
const SYSTEMTIME kFixedNow{2025, 7, 0, 4, 9, 5, 3, 0};

class FixedClock
{
public:
    // Installs the fixed clock for the object's lifetime and keeps the clock it replaced.
    FixedClock()
    {
        previous_ = setViewerClock([] { return kFixedNow; });
    }

    // Restores the earlier clock, so later tests see the clock they had before.
    ~FixedClock() { setViewerClock(previous_); }

private:
    ViewerClock previous_;
};

// The certificate viewer's frame with rows of its own.
struct Frame : TCertificateForm
{};

// Each case pairs a value length with the expected piece lengths. 200 characters split as 80 + 80
// + 40, and exactly 80 stays in one piece.
TEST(ViewerDocument, ValuesAreCutAfterEightyCharactersBehindTwoTabs)
{
    const struct
    {
        size_t length;
        std::vector<size_t> pieces;
    } cases[] = {{80, {80}}, {81, {80, 1}}, {200, {80, 80, 40}}, {1, {1}}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string value(c.length, 'x');
        // A cp1251 letter counts one character.
        value[79 < c.length ? 79 : 0] = '\xDF';
        DocumentOptions options;
        options.closingLabel = cp("Час запису:");
        options.now = kFixedNow;
        const auto lines = buildDocumentLines({{cp("Реєстраційний номер"), value, true, 0}}, options);
        // Expected lines: one label line, the pieces, a blank "\n" line, and the closing line with
        // the timestamp.
        ASSERT_EQ(lines.size(), 1 + c.pieces.size() + 2);
        EXPECT_EQ(lines[0], "\t\t" + cp("Реєстраційний номер:"));
        std::string joined;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            ASSERT_EQ(lines[1 + i].substr(0, 2), "\t\t");
            EXPECT_EQ(lines[1 + i].size() - 2, c.pieces[i]);
            joined += lines[1 + i].substr(2);
        }
        // Joining the pieces without their tab prefixes must give the original value back, so the
        // cut drops and adds nothing.
        EXPECT_EQ(joined, value);
        EXPECT_EQ(lines[lines.size() - 2], "\n");
        EXPECT_EQ(lines.back(), "\t\t" + cp("Час запису:") + "04.07.2025 09:05:03");
    }
}

// Expected six lines: the feeds, the heading, "Value:", "v", the blank line and the closing line.
// The empty sub row adds nothing, and the heading with an empty value gets no colon.
TEST(ViewerDocument, HeadingsHaveNoColonAndEmptySubRowsAreAbsent)
{
    DocumentOptions options;
    options.leadingLineFeeds = 14;
    options.closingLabel = cp("Час друку:");
    const auto lines = buildDocumentLines(
        {{cp("Строк чинності сертифіката"), "", true, 0}, {"Empty", "", false, 0}, {"Value", "v", false, 0}}, options);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(14, '\n'));
    EXPECT_EQ(lines[1], "\t\t" + cp("Строк чинності сертифіката"));
    EXPECT_EQ(lines[2], "\t\tValue:");
    EXPECT_EQ(lines[3], "\t\tv");
}

TEST(ViewerDocument, RtfEscapesCyrillicTabsAndSpecials)
{
    // cp1251 letters must come out as \'hh escapes, tabs as \tab, braces and backslashes escaped,
    // and line ends as \par.
    const std::string rtf = rtfDocument({"\t\t" + cp("Ця") + "{a\\b}", "\n"});
    EXPECT_NE(rtf.find("\\ansicpg1251"), std::string::npos);
    EXPECT_NE(rtf.find("\\fcharset204"), std::string::npos);
    EXPECT_NE(rtf.find("\\b\\fs16"), std::string::npos);
    EXPECT_NE(rtf.find("\\tab \\tab \\'d6\\'ff\\{a\\\\b\\}\\par"), std::string::npos);
    EXPECT_EQ(rtf.find('\t'), std::string::npos);
}

TEST(ViewerFrame, EmptySubRowsNeverEnterTheList)
{
    Frame f;
    f.ClearFields();
    f.AddField("Heading", "", true);
    f.AddField("Sub", "", false);
    f.AddField("Value", "v", false);
    // The empty sub row is dropped both from the tree and from fields(). Only top-level rows get
    // an icon.
    ASSERT_EQ(f.DataListView->topLevelItemCount(), 2);
    EXPECT_EQ(f.DataListView->topLevelItem(0)->text(0), QStringLiteral("Heading"));
    EXPECT_FALSE(f.DataListView->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(f.DataListView->topLevelItem(1)->icon(0).isNull());
    EXPECT_EQ(f.fields().size(), 2u);
}

TEST(ViewerFrame, SelectingARowFillsTheMemoAndSizesThePane)
{
    // Eight memo lines: capped at five in the certificate viewer, all shown in the protected-data viewer.
    std::string longValue;
    for (int i = 0; i < 8; ++i) {
        longValue += (i > 0 ? "\n" : "") + std::string("line");
    }
    Frame certificate;
    TCMSInfoForm cms;
    for (TViewerForm* f : {static_cast<TViewerForm*>(&certificate), static_cast<TViewerForm*>(&cms)}) {
        // The detail link is clicked before rows are added; the checks below then expect the pane
        // visible for a value row.
        f->DetailedImageLinkFrameLabelClick();
        f->ClearFields();
        f->AddField("Heading", "", true);
        f->AddField("Long", longValue, false);
        f->show();
        QApplication::processEvents();

        f->DataListView->setCurrentItem(f->DataListView->topLevelItem(1));
        EXPECT_TRUE(f->DetailedBottomPanel->isVisible());
        EXPECT_EQ(f->DataLabel->text(), QStringLiteral("Long:"));
        // Each memo line is 13 pixels plus 10 of padding, and the pane adds 24 for its label. The
        // certificate viewer caps at 5 lines (75 and 99 pixels) and needs a scroll bar. The
        // protected-data viewer shows all 8 (114 and 138 pixels).
        const int rows = f == &certificate ? 5 : 8;
        EXPECT_EQ(f->DataMemo->height(), rows * 13 + 10);
        EXPECT_EQ(f->DetailedBottomPanel->height(), 24 + rows * 13 + 10);
        EXPECT_EQ(f->DataMemo->verticalScrollBarPolicy(),
                  f == &certificate ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

        // Copying takes the whole memo, line breaks as CR LF, whatever is selected.
        QTextCursor part = f->DataMemo->textCursor();
        part.setPosition(1);
        part.setPosition(3, QTextCursor::KeepAnchor);
        f->DataMemo->setTextCursor(part);
        f->DPM1MenuItemClick();
        QString expected = QString::fromStdString(longValue);
        expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        EXPECT_EQ(QApplication::clipboard()->text(), expected);

        // A heading hides the pane.
        f->DataListView->setCurrentItem(f->DataListView->topLevelItem(0));
        EXPECT_FALSE(f->DetailedBottomPanel->isVisible());
        f->hide();
    }
}

TEST(ViewerFrame, CancelledDialogsShowNothing)
{
    platform::MessageBoxRecorder boxes;
    // A setup hook that returns false and a chooser that returns nullopt stand for cancelled
    // dialogs. The setters return the previous hooks, which are restored at the end.
    const PrinterSetup previousSetup = setPrinterSetup([](QPrinter&, QWidget*) { return false; });
    const SaveFileChooser previousChooser =
        setSaveFileChooser([](QWidget*, const SaveRequest&) -> std::optional<QString> { return std::nullopt; });
    Frame f;
    f.AddField("Value", "v", true);
    // PMMenuItem1Click prints and PMMenuItem2Click saves, which sets the order of the two messages
    // checked below.
    f.PMMenuItem1Click();
    f.PMMenuItem2Click();
    EXPECT_EQ(boxes.count(), 0u);

    // A setup that fails and a file that cannot be written do show their messages.
    setPrinterSetup([](QPrinter&, QWidget*) -> bool { throw std::runtime_error("no printer"); });
    setSaveFileChooser(
        [](QWidget*, const SaveRequest&) -> std::optional<QString> { return QStringLiteral("/nonexistent/x.rtf"); });
    f.PMMenuItem1Click();
    f.PMMenuItem2Click();
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.calls()[0].text, "Виникла помилка при друці");
    EXPECT_EQ(boxes.calls()[1].text, "Виникла помилка при збереженні у файл");
    EXPECT_EQ(boxes.calls()[1].caption, "Повідомлення оператору");
    EXPECT_EQ(boxes.calls()[1].flags, platform::MB_ICONERROR);
    EXPECT_EQ(boxes.calls()[1].owner, static_cast<void*>(&f));
    setPrinterSetup(previousSetup);
    setSaveFileChooser(previousChooser);
}

// Waits up to 30 seconds. A non-zero exit code fails the test and shows the tool's standard error.
// Returns standard output decoded as UTF-8.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// unrtf writes letters beyond ASCII as numeric entities and blanks as &nbsp;.
QString decodeEntities(QString html)
{
    // Each numeric entity becomes one QChar, enough for Cyrillic letters in the Basic Multilingual
    // Plane. Text between matches is copied unchanged.
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += html.mid(at, m.capturedStart() - at);
        out += QChar(m.captured(1).toInt());
        at = m.capturedEnd();
    }
    out += html.mid(at);
    return out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
}

TEST(ViewerFrame, SavedAndPrintedDocumentsReadBackWithTheirCyrillic)
{
    FixedClock clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rtf = dir.filePath(QStringLiteral("fields.rtf"));
    const QString pdf = dir.filePath(QStringLiteral("fields.pdf"));
    QString jobTitle;
    // Sends the print job to a PDF file in the temporary directory instead of a printer dialog, so
    // pdftotext can read it back.
    const PrinterSetup previousSetup = setPrinterSetup([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const SaveFileChooser previousChooser =
        setSaveFileChooser([&](QWidget*, const SaveRequest& request) -> std::optional<QString> {
            EXPECT_EQ(request.title, QStringLiteral("Збереження у текстовий файл"));
            EXPECT_EQ(request.filter, QStringLiteral("Текстові файли (*.rtf)"));
            EXPECT_EQ(request.defaultSuffix, QStringLiteral("rtf"));
            return rtf;
        });
    platform::MessageBoxRecorder boxes;
    Frame f;
    f.ClearFields();
    f.AddField(cp("Реквізити власника"), cp("Тестовий користувач"), true);
    f.AddField(cp("Строк чинності сертифіката"), "", true);
    // Saving happens before printing. The saved RTF must carry the closing label for saving, and
    // the PDF the one for printing.
    f.PMMenuItem2Click();
    f.PMMenuItem1Click();
    jobTitle = f.printer().docName();
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(jobTitle, QStringLiteral("CA.Certificate"));

    // Needs unrtf and pdftotext installed. Both outputs are checked for the cp1251 text converted
    // back to Unicode.
    const QString html = decodeEntities(run(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtf}));
    EXPECT_TRUE(html.contains(QStringLiteral("Реквізити власника:"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Тестовий користувач")));
    EXPECT_TRUE(html.contains(QStringLiteral("Строк чинності сертифіката")));
    EXPECT_TRUE(html.contains(QStringLiteral("Час запису:04.07.2025 09:05:03")));

    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Реквізити власника:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Тестовий користувач")));
    EXPECT_TRUE(text.contains(QStringLiteral("Час друку:04.07.2025 09:05:03")));
    // The printout starts with its blank margin.
    EXPECT_TRUE(f.PrintRichEdit->toPlainText().startsWith(QString(14, QLatin1Char('\n'))));

    setPrinterSetup(previousSetup);
    setSaveFileChooser(previousChooser);
}

// Printing adds 14 leading line feeds in every viewer. The closing label depends on the viewer and
// the mode, and the print job name is fixed per viewer.
TEST(ViewerFrame, ClosingLinesPerViewerAndMode)
{
    FixedClock clock;
    Frame certificate;
    TCMSInfoForm cms;
    TEMailCMSInfoForm email;

    const struct
    {
        TViewerForm* form;
        bool printing;
        int feeds;
        const char* closing;
        const char* job;
    } cases[] = {
        {&certificate, true, 14, "Час друку:", "CA.Certificate"},
        {&certificate, false, 0, "Час запису:", "CA.Certificate"},
        {&cms, true, 14, "Час друку:", "CA.CMSInfo"},
        {&cms, false, 0, "Час формування:", "CA.CMSInfo"},
        {&email, false, 0, "Час формування:", "CA.EMailCMSInfo"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        const auto lines = c.form->documentLines(c.printing);
        EXPECT_EQ(lines.front() == std::string(14, '\n'), c.feeds == 14);
        EXPECT_EQ(lines.back(), "\t\t" + cp(c.closing) + "04.07.2025 09:05:03");
        EXPECT_EQ(QStringLiteral("CA.") + c.form->kind().printJob, QString::fromUtf8(c.job));
    }
}

} // namespace
