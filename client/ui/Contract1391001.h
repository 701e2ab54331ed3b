// The agreement with the tax office on recognising electronic documents, J1391001 (legal entity) or
// F1391001 (individual). Besides its own values it remembers the tax office's values under the variant's
// name alone, which pre-fill the form for a profile that has none of its own, with the taxpayer's data
// from the gateway certificate found for the profile's code.
#pragma once

#include "client/ui/ReportForm.h"

class QPlainTextEdit;

namespace qax {

struct TData1391001
{
    QString HNUM;
    QDateTime HFILL;
    QString HSTI;
    QString HBOSSTI;
    QString HTIN;
    QString HBOS;
    QString H01G1S;
    QString HTINSTI;
    QString HLOCSTI;
    QString HNAME;
    QString HLOC;
    QDateTime HFILL1;
    QDateTime HFILL2;
    QString C_STI_ORIG;
};

class TFormReport1391001 final : public TReportForm
{
public:
    explicit TFormReport1391001(QWidget* Owner = nullptr);

    bool IndividualPerson() const { return FIndividualPerson; }

    void SetIndividualPerson(bool Value) { FIndividualPerson = Value; }

    QString Variant() const override;
    QString FileName() const override;
    TData1391001 Data() const;

    static QString FileName(const TData1391001& Data, bool IndividualPerson);
    static void WriteDeclar(const TData1391001& Data, const QString& FileName, bool IndividualPerson);

    QLineEdit* EditHNUM = nullptr;
    TDatePicker* DateTimePicker1 = nullptr;
    QLineEdit* EditHSTI = nullptr;
    QLineEdit* EditSTIORIG = nullptr;
    QLineEdit* EditHBOSSTI = nullptr;
    QLineEdit* EditHTIN = nullptr;
    QLineEdit* EditHBOS = nullptr;
    QLineEdit* EditH01G1S1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* EditHTINSTI = nullptr;
    QLineEdit* EditHLOCSTI = nullptr;
    TDatePicker* DateTimePicker2 = nullptr;
    QLineEdit* EditHNAME = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* EditHLOC = nullptr;
    TDatePicker* DateTimePicker3 = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    QStringList Values() const override;
    void SetValues(const QStringList& Lines) override;
    void LoadFallback() override;
    void SaveMore() override;
    bool Validate() override;
    void WriteDeclar(const QString& FullName) override;

    QLineEdit* CodeField() const override { return EditHTIN; }

    void UpdateCaption() override;

private:
    bool FIndividualPerson = false;
};

} // namespace qax
