/*
 * Builds the J1391001/F1391001 agreement form on top of TReportForm and supplies its overrides.
 * The constructor lays out the fields and tab order. Data copies the widgets into a TData1391001,
 * which FileName and the static WriteDeclar turn into a file name and a declaration file. Values
 * and SetValues turn the same fields into "NAME=value" lines and back, with matching keys.
 * LoadFallback and SaveMore share the six office fields through one setting named by Variant(), so
 * the J and F variants each keep their own office values.
 */
#include "client/ui/Contract1391001.h"

#include "client/core/Core.h"
#include "client/core/ui/WindowSize.h"
#include "client/ui/DeclarWriter.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qax {

namespace {

// Validate uses this one message for both length checks, the taxpayer code and the office's code.
const QString kCodeLengthMessage = QStringLiteral(
    "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.");

// The office values remembered under the variant's name alone, as (setting name, field) pairs in order.
const char* const kOfficeNames[] = {"HSTI", "HBOSSTI", "H01G1S", "HTINSTI", "HLOCSTI", "STI_ORIG"};

// Fixed agreement text, decoded with fromUtf8 into the read-only Memo1. It is display only:
// Values, Data and WriteDeclar never read it.
const char* const kTerms =
    "1. ПРЕДМЕТ ДОГОВОРУ\n"
    "1.1. Сторони визнають юридичну силу електронних документів, якими вони обмінюються, за умови їх "
    "підписання електронним цифровим підписом відповідно до законодавства.\n\n"
    "2. УМОВИ ЕЛЕКТРОННОГО ДОКУМЕНТООБІГУ\n"
    "2.1. Електронні документи надсилаються захищеними засобами, що мають позитивний висновок експертизи.\n"
    "2.2. Факт отримання документа підтверджується квитанцією, підписаною електронним цифровим підписом.\n\n"
    "3. ОБОВ'ЯЗКИ І ПРАВА СТОРІН\n"
    "3.1. Сторони зобов'язуються використовувати чинні посилені сертифікати ключів і зберігати особисті "
    "ключі так, щоб унеможливити доступ до них сторонніх осіб.\n"
    "3.2. Сторона невідкладно повідомляє іншу про компрометацію свого особистого ключа.\n\n"
    "4. ВІДПОВІДАЛЬНІСТЬ СТОРІН\n"
    "4.1. Сторони відповідають за достовірність відомостей в електронних документах відповідно до "
    "законодавства.\n\n"
    "5. ПОРЯДОК ВИРІШЕННЯ СПІРНИХ ПИТАНЬ\n"
    "5.1. Спірні питання вирішуються шляхом переговорів, а в разі недосягнення згоди - у судовому порядку.\n\n"
    "6. СТРОК ДІЇ ДОГОВОРУ\n"
    "6.1. Договір набирає чинності з дня його підписання Сторонами і діє до його розірвання за ініціативою "
    "однієї зі Сторін.\n";

} // namespace

TFormReport1391001::TFormReport1391001(QWidget* Owner)
    : TReportForm(Owner, QStringLiteral("report_1391001"))
{
    setObjectName(QStringLiteral("FormReport1391001"));
    setWindowTitle(QStringLiteral("Договір про визнання електронних документів"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);

    auto* numberRow = new QHBoxLayout();
    numberRow->addStretch();
    numberRow->addWidget(NewLabel(QStringLiteral("Договір №"), this));
    // The number starts at "1", so a new agreement has a number even if the user never edits it.
    EditHNUM = NewDigitsEdit("EditHNUM", 0, this);
    EditHNUM->setText(QStringLiteral("1"));
    EditHNUM->setMaximumWidth(80);
    numberRow->addWidget(EditHNUM);
    DateTimePicker1 = NewDatePicker("DateTimePicker1", this);
    numberRow->addWidget(DateTimePicker1);
    numberRow->addWidget(NewLabel(QStringLiteral("року"), this));
    numberRow->addStretch();
    layout->addLayout(numberRow);
    QLabel* heading = NewLabel(QStringLiteral("про визнання електронних документів"), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->addWidget(NewLabel(QStringLiteral("Орган державної податкової служби (назва органу)"), this), 0, 0);
    EditHSTI = NewEdit("EditHSTI", this, QStringLiteral("Назва органу ДПС України"));
    grid->addWidget(EditHSTI, 0, 1);
    grid->addWidget(NewLabel(QStringLiteral("код ДПС (4 символи):"), this), 0, 2);
    EditSTIORIG = NewDigitsEdit("EditSTIORIG", 4, this, QStringLiteral("Код ДПС в яку подається документ"));
    EditSTIORIG->setMaximumWidth(60);
    grid->addWidget(EditSTIORIG, 0, 3);
    grid->addWidget(NewLabel(QStringLiteral("(далі - орган ДПС) в особі (ініціали, прізвище)"), this), 1, 0);
    EditHBOSSTI = NewEdit("EditHBOSSTI", this, QStringLiteral("Ініціали, прізвище"));
    grid->addWidget(EditHBOSSTI, 1, 1, 1, 3);
    grid->addWidget(
        NewLabel(QStringLiteral("який діє відповідно до Податкового кодексу України з одної сторони, "), this),
        2,
        0,
        1,
        4);
    grid->addWidget(NewLabel(QStringLiteral("і платник податків (код за ЄДРПОУ / номер за ДРФО)"), this), 3, 0);
    EditHTIN = NewDigitsEdit("EditHTIN", 10, this, QStringLiteral("Код за ЄДРПОУ / номер за ДРФО"));
    grid->addWidget(EditHTIN, 3, 1, 1, 3);
    grid->addWidget(NewLabel(QStringLiteral("в особі (ініціали, прізвище)"), this), 4, 0);
    EditHBOS = NewEdit("EditHBOS", this, QStringLiteral("Ініціали, прізвище"));
    grid->addWidget(EditHBOS, 4, 1, 1, 3);
    grid->addWidget(NewLabel(QStringLiteral("який діє на підставі"), this), 5, 0);
    EditH01G1S1 = NewEdit("EditH01G1S1", this);
    grid->addWidget(EditH01G1S1, 5, 1, 1, 3);
    layout->addLayout(grid);

    QLabel* paragraph = NewLabel(
        QStringLiteral("(далі - Платник податків), з іншої сторони (далі - Сторони), керуючись законодавством про "
                       "електронні документи та електронний цифровий підпис, уклали цей Договір про таке."),
        this,
        false);
    paragraph->setWordWrap(true);
    layout->addWidget(paragraph);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QString::fromUtf8(kTerms));
    layout->addWidget(Memo1, 1);

    QLabel* signatures = NewLabel(QStringLiteral("Місцезнаходження і підписи сторін"), this);
    signatures->setAlignment(Qt::AlignCenter);
    layout->addWidget(signatures);
    auto* sides = new QGridLayout();
    sides->addWidget(NewLabel(QStringLiteral("Орган ДПС:"), this), 0, 0);
    // The signature block's office name and person fields, and later the payer's person and code
    // fields, are made with NewMirror from the upper edits. The location and code fields of the
    // office are separate edits that Data reads directly.
    Edit6 = NewMirror("Edit6", EditHSTI, this);
    sides->addWidget(Edit6, 0, 1);
    sides->addWidget(NewLabel(QStringLiteral("в особі (ініціали, прізвище):"), this), 1, 0);
    Edit8 = NewMirror("Edit8", EditHBOSSTI, this);
    sides->addWidget(Edit8, 1, 1);
    sides->addWidget(NewLabel(QStringLiteral("код за ЄДРПОУ"), this), 2, 0);
    EditHTINSTI = NewDigitsEdit("EditHTINSTI", 10, this, QStringLiteral("Код за ЄДРПОУ"));
    sides->addWidget(EditHTINSTI, 2, 1);
    sides->addWidget(NewLabel(QStringLiteral("Місцезнаходження"), this), 3, 0);
    EditHLOCSTI = NewEdit("EditHLOCSTI", this);
    sides->addWidget(EditHLOCSTI, 3, 1);
    auto* officeDate = new QHBoxLayout();
    DateTimePicker2 = NewDatePicker("DateTimePicker2", this);
    officeDate->addWidget(DateTimePicker2);
    officeDate->addWidget(NewLabel(QStringLiteral("року"), this));
    officeDate->addStretch();
    sides->addLayout(officeDate, 4, 1);

    sides->addWidget(NewLabel(QStringLiteral("Платник податків:"), this), 0, 2);
    EditHNAME = NewEdit("EditHNAME", this, QStringLiteral("Назва організації"));
    sides->addWidget(EditHNAME, 0, 3);
    sides->addWidget(NewLabel(QStringLiteral("в особі (ініціали, прізвище):"), this), 1, 2);
    Edit9 = NewMirror("Edit9", EditHBOS, this);
    sides->addWidget(Edit9, 1, 3);
    sides->addWidget(NewLabel(QStringLiteral("код за ЄДРПОУ / номер за ДРФО"), this), 2, 2);
    Edit11 = NewMirror("Edit11", EditHTIN, this);
    sides->addWidget(Edit11, 2, 3);
    sides->addWidget(NewLabel(QStringLiteral("Місцезнаходження"), this), 3, 2);
    EditHLOC = NewEdit("EditHLOC", this);
    sides->addWidget(EditHLOC, 3, 3);
    auto* payerDate = new QHBoxLayout();
    DateTimePicker3 = NewDatePicker("DateTimePicker3", this);
    payerDate->addWidget(DateTimePicker3);
    payerDate->addWidget(NewLabel(QStringLiteral("року"), this));
    payerDate->addStretch();
    sides->addLayout(payerDate, 4, 3);
    layout->addLayout(sides);

    AddSaveCancelRow(layout, "ButtonSave", "ButtonCancel", ButtonSave, ButtonCancel);

    // Each neighbouring pair is linked, so 21 widgets need 20 setTabOrder calls. Memo1 is last, so
    // the read-only terms come after the buttons when tabbing.
    QWidget* order[] = {EditHNUM,        DateTimePicker1, EditHSTI, EditSTIORIG, EditHBOSSTI, EditHTIN,
                        EditHBOS,        EditH01G1S1,     Edit6,    Edit8,       EditHTINSTI, EditHLOCSTI,
                        DateTimePicker2, EditHNAME,       Edit9,    Edit11,      EditHLOC,    DateTimePicker3,
                        ButtonSave,      ButtonCancel,    Memo1};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    FixSizeToFit(this, QSize(712, 639));
}

// This code is both the setting key that LoadFallback and SaveMore use for office values and the
// name part that FileName and WriteDeclar compute on their own from the same flag.
QString TFormReport1391001::Variant() const
{
    return FIndividualPerson ? QStringLiteral("F1391001") : QStringLiteral("J1391001");
}

// Replaces the generic title set in the constructor with one that names the person type from
// FIndividualPerson.
void TFormReport1391001::UpdateCaption()
{
    setWindowTitle(FIndividualPerson
                       ? QStringLiteral("Договір про визнання електронних документів для фізичних осіб")
                       : QStringLiteral("Договір про визнання електронних документів для юридичних осіб"));
}

// The mirror edits (Edit6, Edit8, Edit9, Edit11) are not read; only the source edits feed the
// record.
TData1391001 TFormReport1391001::Data() const
{
    TData1391001 record;
    record.HNUM = EditHNUM->text();
    record.HFILL = DateTimePicker1->Value();
    record.HSTI = EditHSTI->text();
    record.HBOSSTI = EditHBOSSTI->text();
    record.HTIN = EditHTIN->text();
    record.HBOS = EditHBOS->text();
    record.H01G1S = EditH01G1S1->text();
    record.HTINSTI = EditHTINSTI->text();
    record.HLOCSTI = EditHLOCSTI->text();
    record.HNAME = EditHNAME->text();
    record.HLOC = EditHLOC->text();
    record.HFILL1 = DateTimePicker2->Value();
    record.HFILL2 = DateTimePicker3->Value();
    record.C_STI_ORIG = EditSTIORIG->text();
    return record;
}

QStringList TFormReport1391001::Values() const
{
    const TData1391001 d = Data();
    // The order of keys here does not matter to SetValues, which looks each key up by name. The
    // office code is stored under "STI_ORIG", not under the field name C_STI_ORIG.
    return {QStringLiteral("HNUM=") + d.HNUM,
            QStringLiteral("HFILL=") + DateText(d.HFILL, true),
            QStringLiteral("HSTI=") + d.HSTI,
            QStringLiteral("HBOSSTI=") + d.HBOSSTI,
            QStringLiteral("HTIN=") + d.HTIN,
            QStringLiteral("HBOS=") + d.HBOS,
            QStringLiteral("H01G1S=") + d.H01G1S,
            QStringLiteral("HTINSTI=") + d.HTINSTI,
            QStringLiteral("HLOCSTI=") + d.HLOCSTI,
            QStringLiteral("HNAME=") + d.HNAME,
            QStringLiteral("HLOC=") + d.HLOC,
            QStringLiteral("HFILL1=") + DateText(d.HFILL1, true),
            QStringLiteral("HFILL2=") + DateText(d.HFILL2, true),
            QStringLiteral("STI_ORIG=") + d.C_STI_ORIG};
}

void TFormReport1391001::SetValues(const QStringList& Lines)
{
    // Each key matches the one written in Values, so saving and loading give back the same field
    // contents. Dates go through SetDate rather than straight into the picker.
    EditHNUM->setText(ValueOf(Lines, QStringLiteral("HNUM")));
    SetDate(DateTimePicker1, ValueOf(Lines, QStringLiteral("HFILL")));
    EditHSTI->setText(ValueOf(Lines, QStringLiteral("HSTI")));
    EditHBOSSTI->setText(ValueOf(Lines, QStringLiteral("HBOSSTI")));
    EditHTIN->setText(ValueOf(Lines, QStringLiteral("HTIN")));
    EditHBOS->setText(ValueOf(Lines, QStringLiteral("HBOS")));
    EditH01G1S1->setText(ValueOf(Lines, QStringLiteral("H01G1S")));
    EditHTINSTI->setText(ValueOf(Lines, QStringLiteral("HTINSTI")));
    EditHLOCSTI->setText(ValueOf(Lines, QStringLiteral("HLOCSTI")));
    EditHNAME->setText(ValueOf(Lines, QStringLiteral("HNAME")));
    EditHLOC->setText(ValueOf(Lines, QStringLiteral("HLOC")));
    SetDate(DateTimePicker2, ValueOf(Lines, QStringLiteral("HFILL1")));
    SetDate(DateTimePicker3, ValueOf(Lines, QStringLiteral("HFILL2")));
    EditSTIORIG->setText(ValueOf(Lines, QStringLiteral("STI_ORIG")));
}

void TFormReport1391001::LoadFallback()
{
    TCertOwnerInfo info;
    // The payer's address, organisation and person are filled only when a gateway certificate is
    // found for the profile code; otherwise those edits keep their contents.
    if (Core::CryptoManager()->GetGatewayCertInfo(FProfile.Code, info)) {
        EditHLOC->setText(info.ClientAddress);
        EditHNAME->setText(info.ClientOrg);
        EditHBOS->setText(info.ClientFullName);
    }
    const QStringList office = FromCommaText(Core::Configuration()->GetSetting(Variant()));
    // The order of this array must match kOfficeNames: index 2 pairs "H01G1S" with EditH01G1S1,
    // and index 5 pairs "STI_ORIG" with EditSTIORIG.
    QLineEdit* fields[] = {EditHSTI, EditHBOSSTI, EditH01G1S1, EditHTINSTI, EditHLOCSTI, EditSTIORIG};
    for (size_t i = 0; i < std::size(fields); ++i) {
        fields[i]->setText(ValueOf(office, QString::fromLatin1(kOfficeNames[i])));
    }
}

void TFormReport1391001::SaveMore()
{
    // Same field order as in LoadFallback. For example, the lines "HSTI=…", "HBOSSTI=…" and so on
    // up to "STI_ORIG=…" are joined by ToCommaText and stored under Variant(), so they can be read
    // back by key.
    const QLineEdit* fields[] = {EditHSTI, EditHBOSSTI, EditH01G1S1, EditHTINSTI, EditHLOCSTI, EditSTIORIG};
    QStringList office;
    for (size_t i = 0; i < std::size(fields); ++i) {
        office << QString::fromLatin1(kOfficeNames[i]) + QLatin1Char('=') + fields[i]->text();
    }
    Core::Configuration()->SetSetting(Variant(), ToCommaText(office));
}

bool TFormReport1391001::Validate()
{
    // Lengths come from the trimmed text. A code of "12345678" has length 8 and passes, while
    // "1234567" has length 7 and fails with kCodeLengthMessage. An empty code is caught earlier
    // with its own message.
    const int tin = static_cast<int>(Trimmed(EditHTIN).size());
    const int tinSti = static_cast<int>(Trimmed(EditHTINSTI).size());
    // The || chain stops at the first Fails call that returns true, so later checks are not
    // evaluated. The form is valid only when none fails. Each empty check comes before its length
    // check.
    return !(
        Fails(Trimmed(EditHSTI).isEmpty(), QStringLiteral("Не вказано орган служби Міндоходів."), EditHSTI)
        || Fails(
            Trimmed(EditSTIORIG).isEmpty(), QStringLiteral("Не вказано код ДПС, в яку подається договір."), EditSTIORIG)
        || Fails(Trimmed(EditSTIORIG).size() < 4, QStringLiteral("Код ДПС повинен складатись з 4 цифр."), EditSTIORIG)
        || Fails(tin == 0, QStringLiteral("Не вказано код ЄДРПО / ДРФО платника податків."), EditHTIN)
        || Fails(tin < 8 || tin > 10, kCodeLengthMessage, EditHTIN)
        || Fails(Trimmed(EditHBOS).isEmpty(), QStringLiteral("Не вказано особу платника податків."), EditHBOS)
        || Fails(
            Trimmed(EditHNAME).isEmpty(), QStringLiteral("Не вказано назву організації платника податків."), EditHNAME)
        || Fails(tinSti == 0, QStringLiteral("Не вказано код ЄДРПО органу Міндоходів."), EditHTINSTI)
        || Fails(tinSti < 8 || tinSti > 10, kCodeLengthMessage, EditHTINSTI)
        || Fails(
            Trimmed(EditHLOC).isEmpty(), QStringLiteral("Не вказано місцезнаходження платника податків."), EditHLOC));
}

// This is static so a name can be built from a record without a form. It uses the office code,
// taxpayer code, variant, number and first fill date.
QString TFormReport1391001::FileName(const TData1391001& Data, bool IndividualPerson)
{
    return TaxFileName(Data.C_STI_ORIG,
                       Data.HTIN,
                       IndividualPerson ? QStringLiteral("F1391001") : QStringLiteral("J1391001"),
                       Data.HNUM,
                       Data.HFILL);
}

QString TFormReport1391001::FileName() const
{
    return FileName(Data(), FIndividualPerson);
}

void TFormReport1391001::WriteDeclar(const QString& FullName)
{
    WriteDeclar(Data(), FullName, FIndividualPerson);
}

// Static for the same reason as FileName. The office code goes only into the head through
// WriteTaxHead and is not written as a body field.
void TFormReport1391001::WriteDeclar(const TData1391001& Data, const QString& FileName, bool IndividualPerson)
{
    // Dates are written as two-digit day, two-digit month and four-digit year with no separators,
    // so day 5 of month 3 starts with "0503".
    const QString ddmmyyyy = QStringLiteral("ddMMyyyy");
    TDeclarWriter writer(IndividualPerson ? QStringLiteral("F1391001") : QStringLiteral("J1391001"));
    // "F13" or "J13" follows the same person flag as the writer's name, and "910" is passed as
    // given.
    WriteTaxHead(writer,
                 Data.HTIN,
                 IndividualPerson ? QStringLiteral("F13") : QStringLiteral("J13"),
                 QStringLiteral("910"),
                 Data.HNUM,
                 Data.C_STI_ORIG,
                 Data.HFILL);
    // The body fields are written in this fixed order, which differs from the order in Values.
    // HFILL1 and HFILL2 are the signature dates from the second and third pickers.
    writer.Body("HNUM", Data.HNUM);
    writer.Body("HFILL", Data.HFILL.toString(ddmmyyyy));
    writer.Body("HSTI", Data.HSTI);
    writer.Body("HBOSSTI", Data.HBOSSTI);
    writer.Body("HTIN", Data.HTIN);
    writer.Body("HBOS", Data.HBOS);
    writer.Body("H01G1S", Data.H01G1S);
    writer.Body("HTINSTI", Data.HTINSTI);
    writer.Body("HLOCSTI", Data.HLOCSTI);
    writer.Body("HFILL1", Data.HFILL1.toString(ddmmyyyy));
    writer.Body("HNAME", Data.HNAME);
    writer.Body("HLOC", Data.HLOC);
    writer.Body("HFILL2", Data.HFILL2.toString(ddmmyyyy));
    writer.Save(FileName);
}

} // namespace qax
