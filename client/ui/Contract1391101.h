// The request to register the certificates of up to three signers with the tax authority, J1391101
// (legal entity) or F1391101 (individual). Its signer table is written row by row.
#pragma once

#include "client/ui/ReportForm.h"

namespace qax {

// One signer: name, DRFO code, position and the text of the chosen signature type.
struct TSignerData
{
    QString Name;
    QString Drfo;
    QString Position;
    QString Type;
};

struct TData1391101
{
    QDateTime HFILL;
    QString HNUM;
    QString HSTI;
    QString HNAME;
    QString HTIN;
    TSignerData Rows[3];
    QString HBOS;
    QString HPOST;
    QString HEXECUTOR;
    QString HTEL;
    QString C_STI_ORIG;
};

class TFormReport1391101 final : public TReportForm
{
public:
    explicit TFormReport1391101(QWidget* Owner = nullptr);

    bool IndividualPerson() const { return FIndividualPerson; }

    void SetIndividualPerson(bool Value) { FIndividualPerson = Value; }

    QString Variant() const override;
    QString FileName() const override;
    TData1391101 Data() const;

    static QString FileName(const TData1391101& Data, bool IndividualPerson);
    static void WriteDeclar(const TData1391101& Data, const QString& FileName, bool IndividualPerson);

    TDatePicker* DateTimePickerHFILL = nullptr;
    QLineEdit* EditHNUM = nullptr;
    QLineEdit* EditHSTI = nullptr;
    QLineEdit* EditSTIORIG = nullptr;
    QLineEdit* EditHNAME = nullptr;
    QLineEdit* EditHTIN = nullptr;
    TSignerRow Rows[3];
    QLineEdit* EditHBOS = nullptr;
    QLineEdit* EditHPOST = nullptr;
    QLineEdit* EditHEXECUTOR = nullptr;
    QLineEdit* EditHTEL = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    QStringList Values() const override;
    void SetValues(const QStringList& Lines) override;
    bool Validate() override;
    void WriteDeclar(const QString& FullName) override;

    QLineEdit* CodeField() const override { return EditHTIN; }

    void UpdateCaption() override;

private:
    bool FIndividualPerson = false;
};

} // namespace qax
