/*
 * Builds the J1391101/F1391101 request form for registering signers, on the same TReportForm
 * overrides as the agreement. Three signer rows are built by BuildSignerTable into Rows, each with
 * a name, code, position and type widget. Values and SetValues store the row cells under names
 * made by CellName. WriteDeclar emits them as indexed table cells named from kCells, so both rely
 * on the same column order.
 */
#include "client/ui/Contract1391101.h"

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

// Column names in the order WriteDeclar uses them: name, code, position, type.
const char* const kCells[] = {"T1RXXXXG1S", "T1RXXXXG2S", "T1RXXXXG3S", "T1RXXXXG4S"};

// The remembered name of a cell: row 1 bare, rows 2 and 3 with "_2", "_3".
QString CellName(int Row, int Column)
{
    // For example, CellName(0, 1) gives "T1RXXXXG2S", and CellName(2, 3) gives "T1RXXXXG4S_3",
    // because the suffix is Row + 1.
    const QString name = QString::fromLatin1(kCells[Column]);
    return Row == 0 ? name : name + QStringLiteral("_%1").arg(Row + 1);
}

} // namespace

TFormReport1391101::TFormReport1391101(QWidget* Owner)
    : TReportForm(Owner, QStringLiteral("report_1391101"))
{
    setObjectName(QStringLiteral("FormReport1391101"));
    setWindowTitle(QStringLiteral("Заява про реєстрацію електронного цифрового підпису"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    DateTimePickerHFILL = NewDatePicker("DateTimePickerHFILL", this);
    top->addWidget(DateTimePickerHFILL);
    top->addWidget(NewLabel(QStringLiteral("№"), this));
    // The number starts at "1", the same as on the agreement form.
    EditHNUM = NewDigitsEdit("EditHNUM", 0, this);
    EditHNUM->setText(QStringLiteral("1"));
    EditHNUM->setMaximumWidth(80);
    top->addWidget(EditHNUM);
    top->addStretch();
    layout->addLayout(top);

    auto* office = new QHBoxLayout();
    office->addWidget(NewLabel(QStringLiteral("Орган державної податкової служби"), this));
    EditHSTI = NewEdit("EditHSTI", this);
    office->addWidget(EditHSTI, 1);
    office->addWidget(NewLabel(QStringLiteral("код ДПС (4 символи):"), this));
    EditSTIORIG = NewDigitsEdit("EditSTIORIG", 4, this, QStringLiteral("Код ДПС в яку подається документ"));
    EditSTIORIG->setMaximumWidth(60);
    office->addWidget(EditSTIORIG);
    layout->addLayout(office);

    QLabel* nameLabel = NewLabel(
        QStringLiteral("Найменування - для юридичної особи, прізвище, ім'я, по батькові - для фізичної особи"), this);
    nameLabel->setWordWrap(true);
    layout->addWidget(nameLabel);
    EditHNAME = NewEdit("EditHNAME", this);
    layout->addWidget(EditHNAME);
    QLabel* codeLabel = NewLabel(QStringLiteral("Код за ЄДРПОУ та реєстраційний номер облікової картки платника "
                                                "податків або серія та номер паспорту"),
                                 this);
    codeLabel->setWordWrap(true);
    layout->addWidget(codeLabel);
    EditHTIN = NewDigitsEdit("EditHTIN", 10, this);
    EditHTIN->setMaximumWidth(120);
    layout->addWidget(EditHTIN);

    QLabel* heading = NewLabel(QStringLiteral("Про реєстрація електронного цифрового підпису"), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel* request = NewLabel(QStringLiteral("Прохання зареєструвати в системі \"Інформаційний портал органів ДПС "
                                              "України\" сертифікати відповідальних осіб:"),
                               this,
                               false);
    request->setWordWrap(true);
    layout->addWidget(request);
    auto* table = new QGridLayout();
    // Builds the three signer rows into Rows with the given labels. The naming lambda gives column
    // 4 a combo-box name, for example (1, 4) gives "ComboBoxT1RG4", and every other column an edit
    // name, for example (1, 2) gives "EditT1RG2".
    BuildSignerTable(
        Rows,
        table,
        0,
        {QStringLiteral("Директор"), QStringLiteral("Бухгалтер"), QStringLiteral("Підпис податкових накладних")},
        [](int Row, int Column) {
            return Column == 4 ? QStringLiteral("ComboBoxT%1RG4").arg(Row)
                               : QStringLiteral("EditT%1RG%2").arg(Row).arg(Column);
        });
    layout->addLayout(table);

    auto* people = new QGridLayout();
    people->addWidget(NewLabel(QStringLiteral("Керівник"), this), 0, 0);
    EditHBOS = NewEdit("EditHBOS", this, QStringLiteral("Ініціали, прізвище"));
    people->addWidget(EditHBOS, 0, 1, 1, 2);
    people->addWidget(NewLabel(QStringLiteral("Виконавець:"), this), 1, 0);
    EditHPOST = NewEdit("EditHPOST", this, QStringLiteral("Посада"));
    people->addWidget(EditHPOST, 1, 1);
    EditHEXECUTOR = NewEdit("EditHEXECUTOR", this, QStringLiteral("Ініціали, прізвище"));
    people->addWidget(EditHEXECUTOR, 1, 2);
    people->addWidget(NewLabel(QStringLiteral("Контактний телефон"), this), 2, 0);
    EditHTEL = NewEdit("EditHTEL", this);
    people->addWidget(EditHTEL, 2, 1);
    layout->addLayout(people);
    layout->addStretch();

    AddSaveCancelRow(layout, "Button2", "Button1", Button2, Button1);

    // The tab order runs through the header fields, then each row's four widgets in column order,
    // then the people fields and the two buttons.
    QList<QWidget*> order = {DateTimePickerHFILL, EditHNUM, EditHSTI, EditSTIORIG, EditHNAME, EditHTIN};
    for (const TSignerRow& row : Rows) {
        order << row.Name << row.Drfo << row.Position << row.Type;
    }
    order << EditHBOS << EditHPOST << EditHEXECUTOR << EditHTEL << Button2 << Button1;
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    FixSizeToFit(this, QSize(683, 609));
}

QString TFormReport1391101::Variant() const
{
    return FIndividualPerson ? QStringLiteral("F1391101") : QStringLiteral("J1391101");
}

void TFormReport1391101::UpdateCaption()
{
    setWindowTitle(FIndividualPerson
                       ? QStringLiteral("Заява про реєстрацію електронного цифрового підпису для фізичних осіб.")
                       : QStringLiteral("Заява про реєстрацію електронного цифрового підпису для юридичних осіб."));
}

TData1391101 TFormReport1391101::Data() const
{
    TData1391101 record;
    record.HFILL = DateTimePickerHFILL->Value();
    record.HNUM = EditHNUM->text();
    record.HSTI = EditHSTI->text();
    record.HNAME = EditHNAME->text();
    record.HTIN = EditHTIN->text();
    // There are exactly three rows. The type comes from the combo box's current text, not its
    // index.
    for (int row = 0; row < 3; ++row) {
        record.Rows[row] = {
            Rows[row].Name->text(), Rows[row].Drfo->text(), Rows[row].Position->text(), Rows[row].Type->currentText()};
    }
    record.HBOS = EditHBOS->text();
    record.HPOST = EditHPOST->text();
    record.HEXECUTOR = EditHEXECUTOR->text();
    record.HTEL = EditHTEL->text();
    record.C_STI_ORIG = EditSTIORIG->text();
    return record;
}

QStringList TFormReport1391101::Values() const
{
    // The date is formatted with DateText(..., false), while the agreement form passes true.
    QStringList lines = {QStringLiteral("HNUM=") + EditHNUM->text(),
                         QStringLiteral("HFILL=") + DateText(DateTimePickerHFILL->Value(), false),
                         QStringLiteral("HSTI=") + EditHSTI->text(),
                         QStringLiteral("HNAME=") + EditHNAME->text(),
                         QStringLiteral("HTIN=") + EditHTIN->text(),
                         QStringLiteral("HBOS=") + EditHBOS->text(),
                         QStringLiteral("HPOST=") + EditHPOST->text(),
                         QStringLiteral("HEXECUTOR=") + EditHEXECUTOR->text(),
                         QStringLiteral("HTEL=") + EditHTEL->text()};
    for (int row = 0; row < 3; ++row) {
        // Each row appends its four cells under CellName(row, column), so row 0 uses the bare
        // names and rows 1 and 2 add "_2" and "_3".
        Rows[row].AppendValues(lines, [row](int column) { return CellName(row, column); });
    }
    // The office code is stored under "C_STI_ORIG" here, which is the key SetValues reads back.
    lines << QStringLiteral("C_STI_ORIG=") + EditSTIORIG->text();
    return lines;
}

void TFormReport1391101::SetValues(const QStringList& Lines)
{
    EditHNUM->setText(ValueOf(Lines, QStringLiteral("HNUM")));
    SetDate(DateTimePickerHFILL, ValueOf(Lines, QStringLiteral("HFILL")));
    EditHSTI->setText(ValueOf(Lines, QStringLiteral("HSTI")));
    EditHNAME->setText(ValueOf(Lines, QStringLiteral("HNAME")));
    EditHTIN->setText(ValueOf(Lines, QStringLiteral("HTIN")));
    EditHBOS->setText(ValueOf(Lines, QStringLiteral("HBOS")));
    EditHPOST->setText(ValueOf(Lines, QStringLiteral("HPOST")));
    EditHEXECUTOR->setText(ValueOf(Lines, QStringLiteral("HEXECUTOR")));
    EditHTEL->setText(ValueOf(Lines, QStringLiteral("HTEL")));
    for (int row = 0; row < 3; ++row) {
        // The same CellName mapping as in Values, so row cells load back into the same widgets.
        Rows[row].SetValues(Lines, [row](int column) { return CellName(row, column); });
    }
    EditSTIORIG->setText(ValueOf(Lines, QStringLiteral("C_STI_ORIG")));
}

bool TFormReport1391101::Validate()
{
    const int tin = static_cast<int>(Trimmed(EditHTIN).size());
    // The same first-failure chain as in the agreement. The signer rows, position and executor
    // fields are never checked.
    return !(
        Fails(Trimmed(EditHSTI).isEmpty(), QStringLiteral("Не вказано орган служби Міндоходів."), EditHSTI)
        || Fails(
            Trimmed(EditSTIORIG).isEmpty(), QStringLiteral("Не вказано код ДПС, в яку подається договір."), EditSTIORIG)
        || Fails(Trimmed(EditSTIORIG).size() < 4, QStringLiteral("Код ДПС повинен складатись з 4 цифр."), EditSTIORIG)
        || Fails(Trimmed(EditHNAME).isEmpty(), QStringLiteral("Не вказано найменування платника податків."), EditHNAME)
        || Fails(tin == 0, QStringLiteral("Не вказано код ЄДРПО / ДРФО платника податків."), EditHTIN)
        || Fails(tin < 8 || tin > 10,
                 QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер "
                                "паспорту у форматі AA000000."),
                 EditHTIN)
        || Fails(Trimmed(EditHBOS).isEmpty(), QStringLiteral("Не вказано ініціали та прізвище керівника."), EditHBOS)
        || Fails(Trimmed(EditHTEL).isEmpty(), QStringLiteral("Не вказано контактний телефон."), EditHTEL));
}

QString TFormReport1391101::FileName(const TData1391101& Data, bool IndividualPerson)
{
    return TaxFileName(Data.C_STI_ORIG,
                       Data.HTIN,
                       IndividualPerson ? QStringLiteral("F1391101") : QStringLiteral("J1391101"),
                       Data.HNUM,
                       Data.HFILL);
}

QString TFormReport1391101::FileName() const
{
    return FileName(Data(), FIndividualPerson);
}

void TFormReport1391101::WriteDeclar(const QString& FullName)
{
    WriteDeclar(Data(), FullName, FIndividualPerson);
}

void TFormReport1391101::WriteDeclar(const TData1391101& Data, const QString& FileName, bool IndividualPerson)
{
    TDeclarWriter writer(IndividualPerson ? QStringLiteral("F1391101") : QStringLiteral("J1391101"));
    // The head uses "911" where the agreement uses "910"; the office code again goes only into the
    // head.
    WriteTaxHead(writer,
                 Data.HTIN,
                 IndividualPerson ? QStringLiteral("F13") : QStringLiteral("J13"),
                 QStringLiteral("911"),
                 Data.HNUM,
                 Data.C_STI_ORIG,
                 Data.HFILL);
    writer.Body("HFILL", Data.HFILL.toString(QStringLiteral("ddMMyyyy")));
    writer.Body("HNUM", Data.HNUM);
    writer.Body("HSTI", Data.HSTI);
    writer.Body("HNAME", Data.HNAME);
    writer.Body("HTIN", Data.HTIN);
    for (int row = 0; row < 3; ++row) {
        const TSignerData& cells = Data.Rows[row];
        // Row 0 is always written. Rows 1 and 2 are skipped only when their name is empty, even if
        // other cells are filled. If the second row is empty and the third is filled, the cells
        // are written with row indexes 1 and 3.
        if (row > 0 && cells.Name.isEmpty()) {
            continue;
        }
        // The cell row is the zero-based row plus one, and each column name comes from kCells in
        // the fixed name, code, position, type order.
        writer.Cell(kCells[0], row + 1, cells.Name);
        writer.Cell(kCells[1], row + 1, cells.Drfo);
        writer.Cell(kCells[2], row + 1, cells.Position);
        writer.Cell(kCells[3], row + 1, cells.Type);
    }
    // The people fields come after the table in the body, then Save writes the file to the given
    // name.
    writer.Body("HBOS", Data.HBOS);
    writer.Body("HPOST", Data.HPOST);
    writer.Body("HEXECUTOR", Data.HEXECUTOR);
    writer.Body("HTEL", Data.HTEL);
    writer.Save(FileName);
}

} // namespace qax
