/*
 * Helpers shared by the viewer tests. rows turns a form's cp1251 fields into UTF-8 Row values, and
 * labels, valueOf and has are lookups built on it. onNextModal runs a callback on the next modal
 * window, for tests that open dialogs. printAndSave sends a form's print and save output to
 * temporary files and reads them back. screenshot checks that a window's widgets fit before saving
 * an image of it.
 */
#include "ViewerRows.h"

#include "tests/support/WidgetFit.h"

#include "platform/Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace viewer_test {

// Converts on every call, so each lookup below rebuilds the whole list from the form's current
// fields.
std::vector<Row> rows(const tarvel::TViewerForm& form)
{
    std::vector<Row> out;
    for (const tarvel::ViewerField& f : form.fields()) {
        out.push_back({platform::cp1251ToUtf8(f.label), platform::cp1251ToUtf8(f.value), f.topLevel, f.picture});
    }
    return out;
}

std::vector<std::string> labels(const tarvel::TViewerForm& form)
{
    std::vector<std::string> out;
    for (const Row& r : rows(form)) {
        out.push_back(r.label);
    }
    return out;
}

// Returns the value of the first row with this label. "<absent>" marks a missing label, so has
// reads a row whose value is exactly that text as missing too.
std::string valueOf(const tarvel::TViewerForm& form, const std::string& label)
{
    for (const Row& r : rows(form)) {
        if (r.label == label) {
            return r.value;
        }
    }
    return "<absent>";
}

bool has(const tarvel::TViewerForm& form, const std::string& label)
{
    return valueOf(form, label) != "<absent>";
}

std::string cp(const std::string& utf8)
{
    return platform::utf8ToCp1251(utf8);
}

void onNextModal(std::function<void(QWidget*)> action)
{
    // The zero-delay timer runs once the event loop turns, which can be inside a dialog's own
    // loop. It then polls every 10 milliseconds until a modal widget is active and calls action on
    // it once.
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

namespace {

// unrtf writes letters beyond ASCII as numeric entities and blanks as &nbsp;.
QString unrtf(const QString& path)
{
    QProcess p;
    // Unlike the frame tests' run helper, the exit code is not checked. A failed conversion shows
    // up as missing text.
    p.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), path});
    EXPECT_TRUE(p.waitForFinished(30000));
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        out += QChar(m.captured(1).toInt());
        at = m.capturedEnd();
    }
    out += text.mid(at);
    return out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
}

} // namespace

PrintedAndSaved printAndSave(tarvel::TViewerForm& form)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("viewer.pdf"));
    const QString rtf = dir.filePath(QStringLiteral("viewer.rtf"));
    // Both hooks are replaced only for the two calls below and restored before the results are
    // read.
    const tarvel::PrinterSetup previousSetup = tarvel::setPrinterSetup([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const tarvel::SaveFileChooser previousChooser =
        tarvel::setSaveFileChooser([&](QWidget*, const tarvel::SaveRequest&) -> std::optional<QString> { return rtf; });
    form.PMMenuItem2Click();
    form.PMMenuItem1Click();
    tarvel::setPrinterSetup(previousSetup);
    tarvel::setSaveFileChooser(previousChooser);
    PrintedAndSaved out;
    out.jobTitle = form.printer().docName();
    // Read before returning, because the temporary directory and its files are removed when dir
    // goes out of scope. A missing PDF reads as size 0.
    out.pdfSize = QFileInfo(pdf).size();
    out.savedText = unrtf(rtf);
    return out;
}

bool screenshot(QWidget* window, const QString& name)
{
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    // Processes pending events so layout and painting are current before the size checks and the
    // image grab.
    QApplication::processEvents();
    widget_fit::expectFits(window, name);
    // Column 0 is checked only when the window has a DataListView tree.
    if (auto* fields = window->findChild<QTreeView*>(QStringLiteral("DataListView"))) {
        widget_fit::expectColumnFits(fields, 0, name);
    }
    // Returns whether the image file was written. The fit checks report their failures through the
    // test framework.
    return window->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/") + name);
}

} // namespace viewer_test
