/*
 * Turns a receipt's XML into text and shows it in a dialog. render parses the XML, chooses
 * template 1 or 2 by the C_DOC_SUB code, and replaces each %NAME% with the first-child value of
 * the DECLARBODY element of that name. It then inserts the ROWNUM rows as an error block and puts
 * "-" in five optional fields. RenderReceipt turns any failure into a log entry and returns the
 * raw bytes as text. ShowTicket fills a TFormViewTicket through its setters, and the dialog's
 * result tells whether the user deleted the receipt.
 */
#include "client/ui/ViewTicketForm.h"

#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/SafeXml.h"
#include "client/core/TextTools.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Utils.h"
#include "client/ui/UkrainianDate.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>

#include <libxml/xpath.h>

#include <memory>

namespace qax {

namespace {

// Lines of the first template; the second differs in its first line and the line after "Результат обробки:".
const char* const kTemplate[] = {"КВИТАНЦІЯ №1",
                                 "",
                                 "Платник податків:",
                                 "  Код згідно ЄДРПОУ: %HTIN%",
                                 "  Найменування: %HNAME%",
                                 "  Електронна пошта: %HEMAIL%",
                                 "",
                                 "Документ: Код форми: %HDOCKOD%",
                                 "  Назва документу: %HDOCNAME%",
                                 "  Ім'я файлу: %HFILENAME%",
                                 "  Стан документу: %HDOCSTAN%",
                                 "  Назва звітного періоду, звітний рік: %HPERIOD% %HZY%",
                                 "  Граничний термін подання: %HDTERM%",
                                 "",
                                 "Підписи документа:",
                                 "  Печатка: %HTIN1% %HNAME1%",
                                 "  Керівник(або фізична особа): %HKBOS% %HBOS%",
                                 "  Бухгалтер: %HKBUH% %HBUH%",
                                 "",
                                 "Результат обробки:",
                                 "  Документ доставлено до центрального рівня ДПС України",
                                 "  Результат: %HRESULT%",
                                 "  Дата та час: %HDATE% %HTIME%",
                                 "  Реєстраційний номер: %HNUMREG%",
                                 "",
                                 "%ERRORS%Відправник: %HSENDER%"};
// Index of the "Документ доставлено..." line in kTemplate; it must move if lines are added to or
// removed from the template before it.
constexpr int kDeliveredLine = 20;

// Any number other than 2 gives the first template. Lines are joined with CRLF, and SetText later
// turns the CRLFs into plain line breaks.
QString receiptTemplate(int Number)
{
    QStringList lines;
    for (const char* line : kTemplate) {
        lines << QString::fromUtf8(line);
    }
    if (Number == 2) {
        lines[0] = QStringLiteral("КВИТАНЦІЯ №2");
        lines[kDeliveredLine] = QStringLiteral("  Документ доставлено до %HKODSTI% %HSTI%");
    }
    return lines.join(QStringLiteral("\r\n"));
}

// A function-local static, built on first use.
const QString& parseCategory()
{
    static const QString name = QStringLiteral("ticket_parse");
    return name;
}

// Deleters that let unique_ptr free libxml2's XPath context and result on every path, including
// throws.
struct XPathContextFree
{
    void operator()(xmlXPathContext* Context) const { xmlXPathFreeContext(Context); }
};

struct XPathObjectFree
{
    void operator()(xmlXPathObject* Object) const { xmlXPathFreeObject(Object); }
};

using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

const QString kSearchError = QStringLiteral("Помилка пошуку атрибутів квитанції.");

// The nodes the path selects, in document order; raises when the path cannot be evaluated.
QVector<xmlNode*> selectNodes(xmlXPathContext* Context, const char* Path)
{
    // The result object is freed on return, but the node pointers copied out point into the
    // document, so they stay valid only while the document lives.
    XPathObjectPtr result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(Path), Context));
    if (!result || result->type != XPATH_NODESET) {
        throw Error(kSearchError);
    }
    QVector<xmlNode*> nodes;
    // An empty node set may come back with no set at all; that gives an empty vector, not an
    // error.
    if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            nodes << result->nodesetval->nodeTab[i];
        }
    }
    return nodes;
}

// The value of the element's first child; empty without a child or for a child that holds no value.
QString firstChildValue(const xmlNode* Element)
{
    // Only the first child is read: an element whose first child is a comment or another element
    // yields empty even if text follows.
    const xmlNode* child = Element->children;
    if (child == nullptr || (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)
        || child->content == nullptr) {
        return QString();
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(child->content));
}

QString render(const QByteArray& Xml)
{
    const XmlDocPtr document = ReadXmlSafely(Xml);
    if (!document || xmlDocGetRootElement(document.get()) == nullptr) {
        throw Error(QStringLiteral("Помилка розбору xml-файлу."));
    }
    const std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(document.get()));
    if (!context) {
        throw Error(QStringLiteral("Помилка розбору xml-файлу."));
    }
    // Elements without ROWNUM are the placeholders: an element named HTIN fills %HTIN%.
    const QVector<xmlNode*> fields = selectNodes(context.get(), "/DECLAR/DECLARBODY/*[not(@ROWNUM)]");
    const QVector<xmlNode*> code = selectNodes(context.get(), "/DECLAR/DECLARHEAD/C_DOC_SUB");
    // A receipt needs a C_DOC_SUB element with some child; otherwise the template cannot be
    // chosen.
    if (code.isEmpty() || code.first()->children == nullptr) {
        throw Error(kSearchError);
    }
    const QString codeValue = firstChildValue(code.first());
    QString text;
    if (codeValue == QLatin1String("991")) {
        text = receiptTemplate(1);
    } else if (codeValue == QLatin1String("992")) {
        text = receiptTemplate(2);
    } else {
        throw Error(QStringLiteral("Невідомий чаркод квитанції: ") + codeValue);
    }
    // Each field replaces every occurrence of its placeholder. With duplicate names only the first
    // one takes effect, and placeholders for absent fields stay as written.
    for (const xmlNode* field : fields) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(field->name));
        text.replace(QLatin1Char('%') + name + QLatin1Char('%'), firstChildValue(field));
    }
    QString rows;
    // Every row value gets a leading '\r'. For example, rows "A" and "B" give "\rA\rB", and
    // SetText turns each '\r' into a line break.
    for (const xmlNode* row : selectNodes(context.get(), "/DECLAR/DECLARBODY/*[@ROWNUM]")) {
        rows += QLatin1Char('\r') + firstChildValue(row);
    }
    const QString errors = rows.isEmpty() ? QString() : QStringLiteral("Виявлені помилки:\r\n  %1\r\n\r\n").arg(rows);
    text.replace(QStringLiteral("%ERRORS%"), errors);
    // Only placeholders still left after the field pass are affected, so these five show "-" when
    // their fields are absent.
    for (const char* name : {"%HKBOS%", "%HDTERM%", "%HKBUH%", "%HBUH%", "%HNUMREG%"}) {
        text.replace(QLatin1String(name), QStringLiteral("-"));
    }
    return text;
}

QLabel* newLabel(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    return label;
}

QPushButton* newButton(QWidget* Parent, const char* Name, const QString& Text)
{
    auto* button = new QPushButton(Text, Parent);
    button->setObjectName(QString::fromLatin1(Name));
    return button;
}

} // namespace

// Every Error and std::exception is logged and swallowed, so the caller always gets displayable
// text.
QString RenderReceipt(const QByteArray& Xml)
{
    try {
        return render(Xml);
    } catch (const Error& e) {
        Log(QStringLiteral("помилка: %1").arg(e.message()), parseCategory());
    } catch (const std::exception& e) {
        Log(QStringLiteral("помилка: %1").arg(QString::fromUtf8(e.what())), parseCategory());
    }
    return FromNarrow(Xml);
}

QString AgencyListText(TDocumentAgency Agency)
{
    switch (Agency) {
    case daQuvra:
        return QStringLiteral("Міндоходів (ЄСВ)");
    case daDPI:
        return QStringLiteral("Міндоходів");
    case daDKS:
        return QStringLiteral("Держстат");
    case daUnknown:
        break;
    }
    return QStringLiteral("Невідома");
}

int AgencyColumnWidth(const QTreeView* List, int Column)
{
    // Starts from the heading's width so that the column never gets narrower than its title.
    int width = List->header()->sectionSizeHint(Column);
    // Sized as the list's delegate sizes a row's text, so that no text of the column is shortened.
    QStyleOptionViewItem option;
    option.initFrom(List);
    option.rect = QRect();
    option.font = List->font();
    option.fontMetrics = List->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Covers all four texts, including "Невідома" for unknown authorities.
    for (const TDocumentAgency agency : {daUnknown, daQuvra, daDPI, daDKS}) {
        option.text = AgencyListText(agency);
        width = qMax(width, List->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), List).width());
    }
    return width;
}

QString ChooseSaveFile(QWidget* Owner, const QString& Title, const QString& Proposed)
{
    QFileDialog dialog(Owner, Title);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    platform::prepareFileDialog(dialog);
    dialog.selectFile(Proposed);
    // The name as accepted: the dialog's folder view may still be loading and change its own field afterwards.
    QString chosen;
    QObject::connect(&dialog, &QFileDialog::fileSelected, &dialog, [&chosen](const QString& File) { chosen = File; });
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    return chosen;
}

QString ReceiptDateText(const QDateTime& Date, int Blanks)
{
    // With Blanks 4, four spaces separate the two-digit day from the hh:mm:ss time; an
    // out-of-range month leaves its name empty.
    return QStringLiteral("%1 %2 %3%4%5")
        .arg(Date.date().year(), 4, 10, QLatin1Char('0'))
        .arg(MonthName(Date.date().month()))
        .arg(Date.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QString(Blanks, QLatin1Char(' ')))
        .arg(Date.time().toString(QStringLiteral("hh:mm:ss")));
}

bool ShowTicket(const TTicket& Ticket)
{
    // Parented to the main window and modal. exec returns kResultDeleted only through
    // ButtonDeleteClick's done call.
    TFormViewTicket form(MainWindow());
    form.SetDate(Ticket.Received);
    form.SetReportName(Ticket.FileName);
    // SetText reads its first line as a status number before showing the rest.
    form.SetText(Ticket.Data);
    form.SetId(Ticket.Id);
    form.SetAgency(Ticket.Agency);
    return form.exec() == TFormViewTicket::kResultDeleted;
}

TFormViewTicket::TFormViewTicket(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormViewTicket"));
    setWindowTitle(QStringLiteral("Перегляд квитанції"));
    // Asks for a fixed-size dialog with a title and a close button, but no minimise or maximise
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(620, 560);

    ActionPrint = new QAction(QStringLiteral("Надрукувати"), this);
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    connect(ActionPrint, &QAction::triggered, this, [this] { ActionPrintExecute(); });
    ActionSave = new QAction(QStringLiteral("Зберегти у файл"), this);
    ActionSave->setObjectName(QStringLiteral("ActionSave"));
    connect(ActionSave, &QAction::triggered, this, [this] { ActionSaveExecute(); });

    auto* layout = new QVBoxLayout(this);
    auto* facts = new QGridLayout();
    LabelDateCaption = newLabel(this, "LabelDateCaption", QStringLiteral("Дата:"));
    LabelDate = newLabel(this, "LabelDate", QStringLiteral("Невідома"));
    LabelAgencyCaption = newLabel(this, "LabelAgencyCaption", QStringLiteral("Установа:"));
    LabelAgency = newLabel(this, "LabelAgency", QStringLiteral("Невідома"));
    facts->addWidget(LabelDateCaption, 0, 0);
    facts->addWidget(LabelDate, 0, 1);
    facts->addWidget(LabelAgencyCaption, 1, 0);
    facts->addWidget(LabelAgency, 1, 1);
    facts->setColumnStretch(1, 1);
    layout->addLayout(facts);
    LabelTextCaption = newLabel(this, "LabelTextCaption", QStringLiteral("Текст:"));
    layout->addWidget(LabelTextCaption);

    MemoText = new QPlainTextEdit(this);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    MemoText->setReadOnly(true);
    MemoText->setFrameShape(QFrame::NoFrame);
    MemoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette palette = MemoText->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    MemoText->setPalette(palette);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(9);
    MemoText->setFont(font);
    layout->addWidget(MemoText, 1);

    auto* tools = new QHBoxLayout();
    ButtonPrint = newButton(this, "ButtonPrint", ActionPrint->text());
    connect(ButtonPrint, &QPushButton::clicked, ActionPrint, &QAction::trigger);
    ButtonSave = newButton(this, "ButtonSave", ActionSave->text());
    connect(ButtonSave, &QPushButton::clicked, ActionSave, &QAction::trigger);
    tools->addWidget(ButtonPrint);
    tools->addWidget(ButtonSave);
    tools->addStretch(1);
    layout->addLayout(tools);

    auto* bottom = new QHBoxLayout();
    ButtonDelete = newButton(this, "ButtonDelete", QStringLiteral("Видалити квитанцію"));
    // Hidden until SetId receives a non-zero id, that is, a stored receipt.
    ButtonDelete->hide();
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    ButtonOK = newButton(this, "ButtonOK", QStringLiteral("OK"));
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(ButtonDelete);
    bottom->addStretch(1);
    bottom->addWidget(ButtonOK);
    layout->addLayout(bottom);
}

void TFormViewTicket::SetDate(const QDateTime& Value)
{
    // An invalid date, or one whose DateTimeToDouble is below 1.0, keeps the "Невідома" text.
    if (Value.isValid() && DateTimeToDouble(Value) >= 1.0) {
        LabelDate->setText(ReceiptDateText(Value, 4));
    }
}

void TFormViewTicket::SetReportName(const QString& Value)
{
    FFileName = Value;
    // Clears the authority label, so SetAgency must be called after this, as ShowTicket does.
    LabelAgency->clear();
    // completeBaseName drops only the last suffix: "report.xml.p7s" gives "report.xml".
    setWindowTitle(QStringLiteral("Перегляд квитанції для звіту %1").arg(QFileInfo(Value).completeBaseName()));
}

void TFormViewTicket::SetText(const QString& Value)
{
    QString text = Value;
    // CRLF is replaced before lone CR, so "a\r\nb" gives one line break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    bool number = false;
    // The first line may hold a status number. "0" or "1" is removed and colours the text green,
    // and any other number is removed and colours it dark red. "-1" or a non-number stays as text
    // with the colour unchanged.
    const int first = (end < 0 ? text : text.left(end)).toInt(&number);
    if (number && first != -1) {
        text = end < 0 ? QString() : text.mid(end + 1);
        QPalette palette = MemoText->palette();
        palette.setColor(QPalette::Text, first == 0 || first == 1 ? QColor(0, 128, 0) : QColor(128, 0, 0));
        MemoText->setPalette(palette);
    }
    MemoText->setPlainText(text);
}

void TFormViewTicket::SetId(int32_t Value)
{
    FId = Value;
    // Id zero marks a receipt with no stored row, so nothing can be deleted.
    ButtonDelete->setVisible(Value != 0);
}

void TFormViewTicket::SetAgency(TDocumentAgency Value)
{
    // DKS gets a longer name here than in the lists; the other authorities use the list text.
    LabelAgency->setText(Value == daDKS ? QStringLiteral("Департамент Статистики") : AgencyListText(Value));
}

void TFormViewTicket::ActionPrintExecute()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // Printing happens only when the print dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) {
        PrintText(MemoText->toPlainText());
    }
}

void TFormViewTicket::ActionSaveExecute()
{
    const QString path = ChooseSaveFile(this, QStringLiteral("Зберегти у файл"), FFileName);
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    QString lines = MemoText->toPlainText();
    // Lines are written with CRLF and a final CRLF, after ToNarrow's conversion. Failing to open
    // or write raises FileError out of the action's handler.
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(ToNarrow(lines + QStringLiteral("\r\n"))) < 0) {
        throw FileError(QStringLiteral("Не вдається записати файл: %1").arg(path));
    }
}

void TFormViewTicket::ButtonDeleteClick()
{
    // Any answer other than 6 leaves the receipt and the dialog as they are.
    if (AskYesNo(QStringLiteral("Ви справді бажаєте видалити квитанцію?"), this, kOperatorCaption) != 6) {
        return;
    }
    if (FId != 0) {
        DeleteTicket(FId);
    }
    // Closes with kResultDeleted even when FId is 0, so ShowTicket reports a deletion.
    done(kResultDeleted);
}

} // namespace qax
