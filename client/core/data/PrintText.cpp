// Printing a receipt text: Arial 11 pt (Cyrillic), first-line and right indents of 30 pt, two empty lines
// on top, on the default printer, titled after the program.
#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/data/Utils.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace qax {

namespace {

// Path shared by SetPrintOutputFile and print: empty means the default printer, anything else
// sends the printout to that PDF file instead.
QString& printOutputFile()
{
    static QString path;
    return path;
}

// Any exception from the configuration lookup gives an empty name, so the job title then starts
// with " - ".
QString softwareName()
{
    try {
        return Core::Configuration()->GetParam(QStringLiteral("software_name"), QString());
    } catch (...) {
        return {};
    }
}

// The GUI application check, the printer choice and the validity check all run before a document
// is built, each raising Error; a PDF output file skips the default-printer check.
void print(const QString& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Error(QStringLiteral("немає графічного середовища"));
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!printOutputFile().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printOutputFile());
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw Error(QStringLiteral("принтер за замовчуванням не встановлено"));
    }
    printer.setDocName(QStringLiteral("%1 - друк квитанції").arg(softwareName()));
    if (!printer.isValid()) {
        throw Error(QStringLiteral("принтер недоступний"));
    }

    QTextDocument document;
    QFont font(QStringLiteral("Arial"), 11);
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    // Points to device-independent pixels of the document (96 per inch).
    constexpr double indent = 30.0 * 96.0 / 72.0;
    // 30 pt gives 40 px, used for both the first-line indent and the right margin.
    block.setTextIndent(indent);
    block.setRightMargin(indent);
    // Set on the empty document's cursor, so each paragraph that insertText creates from a newline
    // inherits this format.
    cursor.setBlockFormat(block);
    QString body = QStringLiteral("\n\n") + text;
    // "\r\n" is replaced before a lone '\r' so that "a\r\nb" becomes "a\nb" rather than two line
    // breaks.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(body);
    document.print(&printer);
}

} // namespace

void SetPrintOutputFile(const QString& PdfPath)
{
    printOutputFile() = PdfPath;
}

bool PrintText(const QString& Text)
{
    // Only Error and std::exception are caught and shown in a message box; other exceptions pass
    // to the caller.
    try {
        print(Text);
    } catch (const Error& e) {
        ShowErrorMessage(QStringLiteral("Помилка друку: %1").arg(e.message()));
    } catch (const std::exception& e) {
        ShowErrorMessage(QStringLiteral("Помилка друку: %1").arg(QString::fromUtf8(e.what())));
    }
    return true;
}

} // namespace qax
