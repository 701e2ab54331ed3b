/*
 * Provides the shared base of the report dialogs, working on the profile given by SetProfileId. On
 * first show it restores the fields from a configuration setting keyed by variant and profile
 * code, stored as comma text, or loads defaults when none is stored. Saving validates, writes the
 * declaration file into a reports folder per profile code, then stores and logs the field values
 * and closes with result 1. Cancel closes with result 2. Helpers build the widgets, the tax
 * document head and file name. TDatePicker keeps the time part beside an edited date, and
 * TSignerRow ties three signer fields to the signer's name.
 */
#include "client/ui/ReportForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TextTools.h"
#include "client/core/data/Debug.h"
#include "client/ui/Clock.h"
#include "client/ui/DeclarWriter.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace qax {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// Empty items are quoted so that they survive parsing: [""] becomes "" and reads back as one empty
// item, while an unquoted trailing empty item such as "a," would read back as just a. Blanks,
// control characters, commas and quotes all force quotes.
bool NeedsQuotes(const QString& Item)
{
    if (Item.isEmpty()) {
        return true;
    }
    for (const QChar c : Item) {
        if (c.unicode() <= 0x20 || c == QLatin1Char(',') || c == QLatin1Char('"')) {
            return true;
        }
    }
    return false;
}

// Characters 1 to 0x20 count as blank; NUL and positions past the end do not.
bool IsBlank(const QString& Text, int At)
{
    return At < Text.size() && Text.at(At).unicode() >= 1 && Text.at(At).unicode() <= 0x20;
}

} // namespace

// Makes the dialog fixed-size with a white filled background and an 8-point Tahoma font, which
// NewLabel and NewButton take over through font().
TReportForm::TReportForm(QWidget* Owner, const QString& Category)
    : QDialog(Owner)
    , FCategory(Category)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont face(QStringLiteral("Tahoma"));
    face.setPointSize(8);
    setFont(face);
}

// Must be called before the form is shown, since loading values and the settings key use the
// profile code. An unknown id throws.
void TReportForm::SetProfileId(int32_t Id)
{
    if (!LoadProfile(Id, FProfile)) {
        throw Error(QStringLiteral("Профіль з id \"%1\" не знайдено.").arg(Id));
    }
    Log(QStringLiteral("профіль: ") + ProfileToText(FProfile), FCategory);
}

void TReportForm::showEvent(QShowEvent* Event)
{
    // FormShow runs only on the first show, so showing the form again does not reload stored
    // values over the user's edits.
    if (!FShown) {
        FormShow();
    }
    QDialog::showEvent(Event);
}

void TReportForm::FormShow()
{
    FShown = true;
    // With no stored values the defaults are loaded and the code field gets the profile code;
    // otherwise the code comes from the stored values.
    if (!LoadValues()) {
        CodeField()->setText(FProfile.Code);
    }
    UpdateCaption();
}

QString TReportForm::Key() const
{
    // A variant V and profile code 123 give the key V:123.
    return QStringLiteral("%1:%2").arg(Variant(), FProfile.Code);
}

bool TReportForm::LoadValues()
{
    // A missing setting parses to an empty list, which selects the fallback values.
    const QStringList lines = FromCommaText(Core::Configuration()->GetSetting(Key()));
    if (lines.isEmpty()) {
        LoadFallback();
        return false;
    }
    SetValues(lines);
    return true;
}

// Stores the values as comma text and calls SaveMore. It returns the lines, each followed by CRLF,
// for the log.
QString TReportForm::SaveValues()
{
    const QStringList lines = Values();
    Core::Configuration()->SetSetting(Key(), ToCommaText(lines));
    SaveMore();
    QString text;
    for (const QString& line : lines) {
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

void TReportForm::SaveClick()
{
    // The declaration file is written before the values are stored, so a throwing WriteDeclar
    // leaves the stored values as they were.
    if (!Validate()) {
        return;
    }
    QString folder = GetWorkFolder();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    WriteDeclar(folder + FileName());
    Log(QStringLiteral("дані: ") + SaveValues(), FCategory);
    done(1);
}

QString TReportForm::GetWorkFolder() const
{
    const QString& code = FProfile.Code;
    // Rejects codes that would leave or escape the reports folder: empty, ".", "..", or any code
    // holding a slash, backslash or NUL. A folder that cannot be created is only logged, and the
    // path is still returned.
    if (code.isEmpty() || code == QLatin1String(".") || code == QLatin1String("..") || code.contains(QLatin1Char('/'))
        || code.contains(QLatin1Char('\\')) || code.contains(QChar(0))) {
        throw Error(QStringLiteral("Недопустимий код профілю \"%1\".").arg(code));
    }
    const QString path = GetDataDir() + QStringLiteral("reports/") + code + QLatin1Char('/');
    if (!ForcePrivateFolders(path)) {
        Log(QStringLiteral("помилка створення каталогу: ") + path, FCategory);
    }
    return path;
}

QString TReportForm::PadLeft(const QString& Text, int Width)
{
    // Longer text is returned whole, not cut: "42" at width 7 gives "0000042".
    return Text.size() >= Width ? Text : QString(Width - Text.size(), QLatin1Char('0')) + Text;
}

QString TReportForm::ToCommaText(const QStringList& Lines)
{
    QStringList items;
    for (const QString& line : Lines) {
        if (NeedsQuotes(line)) {
            QString quoted = line;
            // Inner quotes are doubled, so a"b is written as "a""b".
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            items << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            items << line;
        }
    }
    return items.join(QLatin1Char(','));
}

// A quoted item runs to its closing quote, and a doubled quote inside gives one quote; an unclosed
// quote takes the rest of the text. An unquoted item ends at a blank or comma. After an item,
// blanks and one comma with the blanks after it are skipped. So the text a b,"c""d" gives a, b and
// c"d.
QStringList TReportForm::FromCommaText(const QString& Text)
{
    QStringList lines;
    int at = 0;
    const int size = static_cast<int>(Text.size());
    while (IsBlank(Text, at)) {
        ++at;
    }
    while (at < size) {
        QString item;
        if (Text.at(at) == QLatin1Char('"')) {
            ++at;
            while (at < size) {
                if (Text.at(at) == QLatin1Char('"')) {
                    if (at + 1 < size && Text.at(at + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                item += Text.at(at++);
            }
        } else {
            const int from = at;
            while (at < size && Text.at(at).unicode() > 0x20 && Text.at(at) != QLatin1Char(',')) {
                ++at;
            }
            item = Text.mid(from, at - from);
        }
        lines << item;
        while (IsBlank(Text, at)) {
            ++at;
        }
        if (at < size && Text.at(at) == QLatin1Char(',')) {
            do {
                ++at;
            } while (IsBlank(Text, at));
        }
    }
    return lines;
}

QString TReportForm::ValueOf(const QStringList& Lines, const QString& Name)
{
    // The name is matched without regard to case and the first match wins; a missing name gives an
    // empty string.
    const QString prefix = Name + QLatin1Char('=');
    for (const QString& line : Lines) {
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            return line.mid(prefix.size());
        }
    }
    return QString();
}

QString TReportForm::DateText(const QDateTime& Value, bool WithTime)
{
    return Value.toString(WithTime ? kDateTimeFormat : kDateFormat);
}

QDateTime TReportForm::ParseDate(const QString& Text)
{
    // Tries day, month, year and time first, then the date alone at midnight; text that fits
    // neither gives the current date and time.
    const QString text = Text.trimmed();
    QDateTime value = QDateTime::fromString(text, kDateTimeFormat);
    if (!value.isValid()) {
        const QDate date = QDate::fromString(text, kDateFormat);
        if (date.isValid()) {
            value = QDateTime(date, QTime(0, 0));
        }
    }
    return value.isValid() ? value : CurrentDateTime();
}

QString TReportForm::SoftwareText()
{
    // Joins name and version with a space; with both unset the text is a single space.
    const IConfigurationPtr config = Core::Configuration();
    return config->GetParam(QStringLiteral("software_name"), QString()) + QLatin1Char(' ')
           + config->GetParam(QStringLiteral("software_version"), QString());
}

void TReportForm::WriteTaxHead(TDeclarWriter& Writer,
                               const QString& Tin,
                               const QString& CDoc,
                               const QString& CDocSub,
                               const QString& Number,
                               const QString& Office,
                               const QDateTime& Date)
{
    Writer.Head("TIN", Tin);
    Writer.Head("C_DOC", CDoc);
    Writer.Head("C_DOC_SUB", CDocSub);
    Writer.Head("C_DOC_VER", QStringLiteral("1"));
    Writer.Head("C_DOC_TYPE", QStringLiteral("00"));
    // The document number is padded with zeros to 7 digits. The office code's first two characters
    // become C_REG and the next two C_RAJ, so 2650 gives 26 and 50.
    Writer.Head("C_DOC_CNT", PadLeft(Number, 7));
    Writer.Head("C_REG", Office.mid(0, 2));
    Writer.Head("C_RAJ", Office.mid(2, 2));
    Writer.Head("PERIOD_MONTH", Date.toString(QStringLiteral("MM")));
    Writer.Head("PERIOD_TYPE", QStringLiteral("1"));
    Writer.Head("PERIOD_YEAR", Date.toString(QStringLiteral("yyyy")));
    Writer.Head("C_STI_ORIG", Office);
    Writer.Head("C_DOC_STAN", QStringLiteral("1"));
    Writer.HeadNil("LINKED_DOCS");
    Writer.Head("D_FILL", Date.toString(QStringLiteral("ddMMyyyy")));
    Writer.Head("SOFTWARE", SoftwareText());
}

QString TReportForm::TaxFileName(
    const QString& Office, const QString& Tin, const QString& Form, const QString& Number, const QDateTime& Date)
{
    // The name runs office, tax number padded to 10, form, 100, number padded to 7, 1, month and
    // year as MMyyyy, office, .xml. Office 2650, number 1 and tax number 123 give 2650 +
    // 0000000123 + form + 100 + 0000001 + 1 + MMyyyy + 2650.xml.
    return Office + PadLeft(Tin, 10) + Form + QStringLiteral("100") + PadLeft(Number, 7) + QStringLiteral("1")
           + Date.toString(QStringLiteral("MMyyyy")) + Office + QStringLiteral(".xml");
}

// Returns Failed unchanged, so a check and its warning fit in one condition. Focus moves only to
// an enabled field that accepts focus.
bool TReportForm::Fails(bool Failed, const QString& Message, QWidget* Field)
{
    if (Failed) {
        ShowWarningMessage(Message);
        if (Field && Field->isEnabled() && Field->focusPolicy() != Qt::NoFocus) {
            Field->setFocus();
        }
    }
    return Failed;
}

QString TReportForm::Trimmed(const QLineEdit* Edit)
{
    return TrimText(Edit->text());
}

void TReportForm::SetDate(TDatePicker* Picker, const QString& Text) const
{
    // Text that cannot be parsed sets the current date and time.
    Picker->SetValue(ParseDate(Text));
}

QLabel* TReportForm::NewLabel(const QString& Text, QWidget* Parent, bool Bold)
{
    auto* label = new QLabel(Text, Parent);
    QFont face = font();
    face.setBold(Bold);
    label->setFont(face);
    return label;
}

QLineEdit* TReportForm::NewEdit(const char* Name, QWidget* Parent, const QString& Hint)
{
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    // A tooltip is set only for a non-empty hint.
    if (!Hint.isEmpty()) {
        edit->setToolTip(Hint);
    }
    return edit;
}

QLineEdit* TReportForm::NewDigitsEdit(const char* Name, int MaxLength, QWidget* Parent, const QString& Hint)
{
    QLineEdit* edit = NewEdit(Name, Parent, Hint);
    // The pattern also accepts empty text; a MaxLength of zero or less keeps the editor's default
    // limit.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (MaxLength > 0) {
        edit->setMaxLength(MaxLength);
    }
    return edit;
}

QLineEdit* TReportForm::NewMirror(const char* Name, QLineEdit* Source, QWidget* Parent)
{
    QLineEdit* mirror = NewEdit(Name, Parent);
    mirror->setReadOnly(true);
    // The mirror follows Source from its next change on; the text Source holds now is not copied.
    connect(Source, &QLineEdit::textChanged, mirror, &QLineEdit::setText);
    return mirror;
}

TDatePicker* TReportForm::NewDatePicker(const char* Name, QWidget* Parent)
{
    auto* picker = new TDatePicker(CurrentDateTime(), Parent);
    picker->setObjectName(QString::fromLatin1(Name));
    return picker;
}

// Only the date is shown and edited. The time of the last SetValue is kept in FTime, so Value
// returns it unchanged.
TDatePicker::TDatePicker(const QDateTime& Value, QWidget* Parent)
    : QDateTimeEdit(Parent)
{
    setDisplayFormat(kDateFormat);
    setCalendarPopup(true);
    SetValue(Value);
}

QDateTime TDatePicker::Value() const
{
    return QDateTime(date(), FTime);
}

void TDatePicker::SetValue(const QDateTime& Value)
{
    FTime = Value.time();
    setDate(Value.date());
}

QComboBox* TReportForm::NewTypeCombo(const char* Name, const QStringList& Items, QWidget* Parent)
{
    auto* combo = new QComboBox(Parent);
    combo->setObjectName(QString::fromLatin1(Name));
    combo->addItems(Items);
    combo->setCurrentIndex(0);
    return combo;
}

QPushButton* TReportForm::NewButton(const char* Name, const QString& Caption, QWidget* Parent)
{
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(QString::fromLatin1(Name));
    QFont face = font();
    face.setBold(false);
    button->setFont(face);
    return button;
}

void TReportForm::AddSaveCancelRow(
    QBoxLayout* Layout, const char* SaveName, const char* CancelName, QPushButton*& Save, QPushButton*& Cancel)
{
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    Save = NewButton(SaveName, QStringLiteral("Зберегти"), this);
    // Save is the default button, so Enter runs SaveClick, which closes with result 1 after a
    // valid save; Cancel closes with result 2.
    Save->setDefault(true);
    Cancel = NewButton(CancelName, QStringLiteral("Скасувати"), this);
    buttons->addWidget(Save);
    buttons->addWidget(Cancel);
    Layout->addLayout(buttons);
    connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Headings fill FirstRow and the three signer rows the rows below it. NameOf gets 1-based row and
// column numbers, and its names become the object names through Latin-1. Each row's fields are
// enabled once now and again on each change of its name. The lambda keeps a copy of the row's
// widget pointers, not a reference into Rows.
void TReportForm::BuildSignerTable(TSignerRow (&Rows)[3],
                                   QGridLayout* Grid,
                                   int FirstRow,
                                   const QStringList& Types,
                                   const std::function<QString(int Row, int Column)>& NameOf)
{
    const QString headings[] = {QStringLiteral("Прізвище, Ім'я, По-батькові"),
                                QStringLiteral("Код ДРФО"),
                                QStringLiteral("Посада"),
                                QStringLiteral("Тип підпису")};
    for (int column = 0; column < 4; ++column) {
        Grid->addWidget(NewLabel(headings[column], this), FirstRow, column);
    }
    for (int row = 0; row < 3; ++row) {
        TSignerRow& cells = Rows[row];
        cells.Name = NewEdit(NameOf(row + 1, 1).toLatin1().constData(), this);
        cells.Drfo = NewDigitsEdit(NameOf(row + 1, 2).toLatin1().constData(), 10, this);
        cells.Position = NewEdit(NameOf(row + 1, 3).toLatin1().constData(), this);
        cells.Type = NewTypeCombo(NameOf(row + 1, 4).toLatin1().constData(), Types, this);
        Grid->addWidget(cells.Name, FirstRow + 1 + row, 0);
        Grid->addWidget(cells.Drfo, FirstRow + 1 + row, 1);
        Grid->addWidget(cells.Position, FirstRow + 1 + row, 2);
        Grid->addWidget(cells.Type, FirstRow + 1 + row, 3);
        cells.Follow();
        const TSignerRow copy = cells;
        connect(cells.Name, &QLineEdit::textChanged, this, [copy] { copy.Follow(); });
    }
    // Columns share the width in the ratio 3:1:2:2.
    Grid->setColumnStretch(0, 3);
    Grid->setColumnStretch(1, 1);
    Grid->setColumnStretch(2, 2);
    Grid->setColumnStretch(3, 2);
}

int TReportForm::TypeIndex(const QString& Text, int Count)
{
    bool ok = false;
    const int index = Text.trimmed().toInt(&ok, 10);
    // Non-numbers and indexes outside 0 to Count-1 give 0: "5" with Count 3 gives 0.
    return ok && index >= 0 && index < Count ? index : 0;
}

void TSignerRow::Follow() const
{
    // The code, position and type fields are enabled only while the name holds more than blanks.
    const bool named = !TrimText(Name->text()).isEmpty();
    Drfo->setEnabled(named);
    Position->setEnabled(named);
    Type->setEnabled(named);
}

void TSignerRow::AppendValues(QStringList& Lines, const std::function<QString(int Column)>& NameOf) const
{
    // Writes four Name=value lines with 0-based column numbers for NameOf; the type is stored as
    // its index.
    Lines << NameOf(0) + QLatin1Char('=') + Name->text() << NameOf(1) + QLatin1Char('=') + Drfo->text()
          << NameOf(2) + QLatin1Char('=') + Position->text()
          << NameOf(3) + QLatin1Char('=') + QString::number(Type->currentIndex());
}

void TSignerRow::SetValues(const QStringList& Lines, const std::function<QString(int Column)>& NameOf) const
{
    // Keys that are missing give empty fields and type 0. Follow runs last so the enabled fields
    // match the loaded name.
    Name->setText(TReportForm::ValueOf(Lines, NameOf(0)));
    Drfo->setText(TReportForm::ValueOf(Lines, NameOf(1)));
    Position->setText(TReportForm::ValueOf(Lines, NameOf(2)));
    Type->setCurrentIndex(TReportForm::TypeIndex(TReportForm::ValueOf(Lines, NameOf(3)), Type->count()));
    Follow();
}

} // namespace qax
