/*
 * Builds the statistics-authority application form: date and number, office code, firm name and
 * code, a three-row signer table, the head, the executor and a phone. It saves and reloads its
 * fields as KEY=value lines, checks them, and writes them as an S1391101 DECLAR document. Data()
 * copies the widgets into a TDataS1391101. Both the file name and the writer read that record, so
 * the static FileName and WriteDeclar also work without a form. In the written body the signer
 * cells go column by column: every kept row of the first column, then every kept row of the
 * second, and so on.
 */
#include "client/ui/ContractS1391101.h"

#include "client/core/ui/WindowSize.h"
#include "client/ui/DeclarWriter.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qax {

namespace {

// The order here must follow the TSignerData fields Name, Drfo, Position, Type, because
// WriteDeclar picks values[column] for kCells[column]. Each entry is both the element name of a
// written cell and the stem of its remembered key.
const char* const kCells[] = {"T1RXXXXG1S", "T1RXXXXG2S", "T1RXXXXG3S", "T1RXXXXG4S"};

// The remembered name of a cell: "_1", "_2" or "_3" after the column's name.
QString CellName(int Row, int Column)
{
    // Row is zero-based and the suffix one-based: CellName(0, 2) gives "T1RXXXXG3S_1".
    return QString::fromLatin1(kCells[Column]) + QStringLiteral("_%1").arg(Row + 1);
}

QLabel* Caption(const QString& Text, QWidget* Parent)
{
    auto* label = new QLabel(Text, Parent);
    // Centred and top-aligned so the caption sits directly under the field it explains.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

TFormReportS1391101::TFormReportS1391101(QWidget* Owner)
    : TReportForm(Owner, QStringLiteral("report_s1391101"))
{
    setObjectName(QStringLiteral("FormReportS1391101"));
    setWindowTitle(QStringLiteral("Заявка на реєстрацію електронних цифрових підписів"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    for (const QString& text : {QStringLiteral("ЗАЯВКА"),
                                QStringLiteral("на реєстрацію електронних цифрових підписів"),
                                QStringLiteral("у системі електронної звітності органів державної статистики")}) {
        QLabel* heading = NewLabel(text, this);
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
    }
    auto* top = new QHBoxLayout();
    top->addStretch();
    top->addWidget(NewLabel(QStringLiteral("від"), this));
    REP_DATE = NewDatePicker("REP_DATE", this);
    top->addWidget(REP_DATE);
    top->addWidget(NewLabel(QStringLiteral("№"), this));
    N1 = NewDigitsEdit("N1", 0, this);
    // A new application starts with number 1, so it passes the empty-number check in Validate.
    N1->setText(QStringLiteral("1"));
    N1->setMaximumWidth(80);
    top->addWidget(N1);
    top->addStretch();
    layout->addLayout(top);

    auto* office = new QHBoxLayout();
    office->addWidget(NewLabel(QStringLiteral("код органу держ. статистики (5 символів):"), this));
    // The code must have 5 characters. Validate rejects fewer, and WriteDeclar splits it into a
    // 2-character C_REG and a 3-character C_RAJ.
    REGRAJ = NewDigitsEdit("REGRAJ", 5, this, QStringLiteral("Код органу статистики в який подається документ"));
    REGRAJ->setMaximumWidth(70);
    office->addWidget(REGRAJ);
    office->addStretch();
    layout->addLayout(office);
    auto* firm = new QHBoxLayout();
    FIRM_NAME = NewEdit("FIRM_NAME", this);
    firm->addWidget(FIRM_NAME, 1);
    firm->addWidget(NewLabel(QStringLiteral("код ЄДРПОУ:"), this));
    // The firm code is written as TIN and padded to 10 characters in the file name; Validate
    // accepts 8 to 10 trimmed characters.
    FIRM_EDRPOU = NewDigitsEdit("FIRM_EDRPOU", 10, this);
    FIRM_EDRPOU->setMaximumWidth(120);
    firm->addWidget(FIRM_EDRPOU);
    layout->addLayout(firm);
    layout->addWidget(NewLabel(
        QStringLiteral("звертається з проханням зареєструвати у системі електронної звітності органів державної"),
        this,
        false));
    layout->addWidget(NewLabel(
        QStringLiteral("статистики посилені сертифікати відкритих ключів для відповідальних осіб:"), this, false));

    auto* table = new QGridLayout();
    // The three captions label the rows in order, and the lambda builds each cell's name with the
    // column before the row.
    BuildSignerTable(Rows,
                     table,
                     0,
                     {QStringLiteral("Директор"), QStringLiteral("Бухгалтер"), QStringLiteral("Печатка установи")},
                     [](int Row, int Column) { return QStringLiteral("T1RG%1S_%2").arg(Column).arg(Row); });
    layout->addLayout(table);

    auto* people = new QGridLayout();
    people->addWidget(NewLabel(QStringLiteral("Керівник:"), this), 0, 0);
    FIRM_RUK = NewEdit("FIRM_RUK", this, QStringLiteral("Ініціали, прізвище"));
    people->addWidget(FIRM_RUK, 0, 1, 1, 2);
    people->addWidget(Caption(QStringLiteral("(прізвище, ініціали)"), this), 1, 1, 1, 2);
    people->addWidget(NewLabel(QStringLiteral("Виконавець:"), this), 2, 0);
    VIKPOS = NewEdit("VIKPOS", this);
    people->addWidget(VIKPOS, 2, 1);
    VIK = NewEdit("VIK", this);
    people->addWidget(VIK, 2, 2);
    people->addWidget(Caption(QStringLiteral("(посада)"), this), 3, 1);
    people->addWidget(Caption(QStringLiteral("(прізвище, ініціали)"), this), 3, 2);
    people->addWidget(NewLabel(QStringLiteral("Контактний тел.:"), this), 4, 0);
    TEL = NewEdit("TEL", this);
    people->addWidget(TEL, 4, 1);
    layout->addLayout(people);
    layout->addStretch();

    AddSaveCancelRow(layout, "Button2", "Button1", Button2, Button1);
    FixSizeToFit(this, QSize(684, 565));
}

// Each signer's Type is taken as the combo's current text, not its index, so the text is what
// reaches the document.
TDataS1391101 TFormReportS1391101::Data() const
{
    TDataS1391101 record;
    record.REP_DATE = REP_DATE->Value();
    record.N1 = N1->text();
    record.REGRAJ = REGRAJ->text();
    record.FIRM_NAME = FIRM_NAME->text();
    record.FIRM_EDRPOU = FIRM_EDRPOU->text();
    record.FIRM_RUK = FIRM_RUK->text();
    record.VIKPOS = VIKPOS->text();
    record.VIK = VIK->text();
    record.TEL = TEL->text();
    // All three rows are copied even when empty; WriteDeclar decides which rows to leave out.
    for (int row = 0; row < 3; ++row) {
        record.Rows[row] = {
            Rows[row].Name->text(), Rows[row].Drfo->text(), Rows[row].Position->text(), Rows[row].Type->currentText()};
    }
    return record;
}

QStringList TFormReportS1391101::Values() const
{
    // The date is stored through DateText with false as its second argument, and the signer lines
    // follow in row order under the keys from CellName.
    QStringList lines = {QStringLiteral("REP_DATE=") + DateText(REP_DATE->Value(), false),
                         QStringLiteral("N1=") + N1->text(),
                         QStringLiteral("REGRAJ=") + REGRAJ->text(),
                         QStringLiteral("FIRM_NAME=") + FIRM_NAME->text(),
                         QStringLiteral("FIRM_EDRPOU=") + FIRM_EDRPOU->text(),
                         QStringLiteral("FIRM_RUK=") + FIRM_RUK->text(),
                         QStringLiteral("VIKPOS=") + VIKPOS->text(),
                         QStringLiteral("VIK=") + VIK->text(),
                         QStringLiteral("TEL=") + TEL->text()};
    for (int row = 0; row < 3; ++row) {
        Rows[row].AppendValues(lines, [row](int column) { return CellName(row, column); });
    }
    return lines;
}

void TFormReportS1391101::SetValues(const QStringList& Lines)
{
    // Reads back the same keys that Values writes, so a saved list restores every field, signer
    // rows included.
    SetDate(REP_DATE, ValueOf(Lines, QStringLiteral("REP_DATE")));
    N1->setText(ValueOf(Lines, QStringLiteral("N1")));
    REGRAJ->setText(ValueOf(Lines, QStringLiteral("REGRAJ")));
    FIRM_NAME->setText(ValueOf(Lines, QStringLiteral("FIRM_NAME")));
    FIRM_EDRPOU->setText(ValueOf(Lines, QStringLiteral("FIRM_EDRPOU")));
    FIRM_RUK->setText(ValueOf(Lines, QStringLiteral("FIRM_RUK")));
    VIKPOS->setText(ValueOf(Lines, QStringLiteral("VIKPOS")));
    VIK->setText(ValueOf(Lines, QStringLiteral("VIK")));
    TEL->setText(ValueOf(Lines, QStringLiteral("TEL")));
    for (int row = 0; row < 3; ++row) {
        Rows[row].SetValues(Lines, [row](int column) { return CellName(row, column); });
    }
}

bool TFormReportS1391101::Validate()
{
    // The length is measured after trimming: "12345678" (8) passes, while a 7- or 11-character
    // code fails the fourth check.
    const int code = static_cast<int>(Trimmed(FIRM_EDRPOU).size());
    // The || chain stops at the first Fails that returns true, so at most one problem is reported
    // per call. Validate returns true only when every check passes.
    return !(Fails(Trimmed(N1).isEmpty(), QStringLiteral("Порожній номер заявки."), N1)
             || Fails(Trimmed(REGRAJ).size() < 5,
                      QStringLiteral("Код державного органу статистики повинен складатись з 5 символів."),
                      REGRAJ)
             || Fails(Trimmed(FIRM_NAME).isEmpty(), QStringLiteral("Назва організації порожня."), FIRM_NAME)
             || Fails(code < 8 || code > 10,
                      QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер "
                                     "паспорту у форматі AA000000."),
                      FIRM_EDRPOU)
             || Fails(Trimmed(FIRM_RUK).isEmpty(), QStringLiteral("Не вказано керівника організації."), FIRM_RUK)
             || Fails(Trimmed(VIKPOS).isEmpty(), QStringLiteral("Не вказано посаду виконавця."), VIKPOS)
             || Fails(Trimmed(VIK).isEmpty(), QStringLiteral("Не вказано особу виконавця."), VIK)
             || Fails(Trimmed(TEL).isEmpty(), QStringLiteral("Не вказано контактний телефон."), TEL));
}

QString TFormReportS1391101::FileName(const TDataS1391101& Data)
{
    // The name is REGRAJ, the firm code padded to 10, "S1391101100", N1 padded to 5, the month and
    // year as six digits, then ".xml". For example REGRAJ "26001", code "12345678" and N1 "7" give
    // "26001", the 10-wide code, "S1391101100", the 5-wide "7", MMyyyy and ".xml".
    return Data.REGRAJ + PadLeft(Data.FIRM_EDRPOU, 10) + QStringLiteral("S1391101") + QStringLiteral("100")
           + PadLeft(Data.N1, 5) + Data.REP_DATE.toString(QStringLiteral("MMyyyy")) + QStringLiteral(".xml");
}

QString TFormReportS1391101::FileName() const
{
    // Reads the current fields through Data, so the name follows every edit of the form.
    return FileName(Data());
}

void TFormReportS1391101::WriteDeclar(const QString& FullName)
{
    WriteDeclar(Data(), FullName);
}

void TFormReportS1391101::WriteDeclar(const TDataS1391101& Data, const QString& FileName)
{
    // The variant makes the root name its schema as "S1391101.XSD".
    TDeclarWriter writer(QStringLiteral("S1391101"));
    writer.Head("TIN", Data.FIRM_EDRPOU);
    writer.Head("C_DOC", QStringLiteral("S13"));
    writer.Head("C_DOC_SUB", QStringLiteral("911"));
    writer.Head("C_DOC_VER", QStringLiteral("01"));
    writer.Head("C_DOC_TYPE", QStringLiteral("1"));
    writer.Head("C_DOC_CNT", PadLeft(Data.N1, 5));
    // C_REG and C_RAJ come from REGRAJ by position; a shorter code would give shorter or empty
    // parts, which Validate prevents by requiring 5 characters.
    writer.Head("C_REG", Data.REGRAJ.mid(0, 2));
    writer.Head("C_RAJ", Data.REGRAJ.mid(2, 3));
    writer.Head("PERIOD_MONTH", Data.REP_DATE.toString(QStringLiteral("MM")));
    writer.Head("PERIOD_TYPE", QStringLiteral("1"));
    writer.Head("PERIOD_YEAR", Data.REP_DATE.toString(QStringLiteral("yyyy")));
    // The same date supplies the period month and year and, as ddMMyyyy, both D_FILL and the
    // body's REP_DATE.
    writer.Head("D_FILL", Data.REP_DATE.toString(QStringLiteral("ddMMyyyy")));
    writer.Head("SOFTWARE", SoftwareText());

    writer.Body("FIRM_EDRPOU", Data.FIRM_EDRPOU);
    writer.Body("FIRM_NAME", Data.FIRM_NAME);
    writer.Body("FIRM_RUK", Data.FIRM_RUK);
    writer.Body("REP_DATE", Data.REP_DATE.toString(QStringLiteral("ddMMyyyy")));
    writer.Body("N1", Data.N1);
    writer.Body("TEL", Data.TEL);
    writer.Body("VIK", Data.VIK);
    writer.Body("VIKPOS", Data.VIKPOS);
    // With the column loop outside, cells are grouped by element. With rows 1 and 2 filled and row
    // 3 nameless, the output is G1S rows 1 and 2, then G2S rows 1 and 2, and so on.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
            const TSignerData& cells = Data.Rows[row];
            // The first row is always written, even when its name is empty; later rows are written
            // only when they have a name. An empty value still produces a cell, which Cell marks
            // xsi:nil.
            if (row > 0 && cells.Name.isEmpty()) {
                continue;
            }
            // The values are listed in kCells order so that values[column] matches the element
            // name.
            const QString values[] = {cells.Name, cells.Drfo, cells.Position, cells.Type};
            writer.Cell(kCells[column], row + 1, values[column]);
        }
    }
    writer.Save(FileName);
}

} // namespace qax
