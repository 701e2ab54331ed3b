// The application to the statistics authority for registering the certificates of up to three signers,
// S1391101. Its signer table is written column by column.
#pragma once

#include "client/ui/Contract1391101.h"
#include "client/ui/ReportForm.h"

namespace qax {

// The record that FileName and WriteDeclar read; TFormReportS1391101::Data fills it from the
// form's widgets.
struct TDataS1391101
{
    QDateTime REP_DATE;
    QString N1;
    QString REGRAJ;
    QString FIRM_NAME;
    QString FIRM_EDRPOU;
    QString FIRM_RUK;
    QString VIKPOS;
    QString VIK;
    QString TEL;
    // The signer rows in table order. WriteDeclar always writes the first row and writes the
    // others only when they have a name.
    TSignerData Rows[3];
};

class TFormReportS1391101 final : public TReportForm
{
public:
    explicit TFormReportS1391101(QWidget* Owner = nullptr);

    // Also used as the writer's Form, which names the schema and the file's marker.
    QString Variant() const override { return QStringLiteral("S1391101"); }

    QString FileName() const override;
    TDataS1391101 Data() const;

    // Static, so a record can be named and written without a form.
    static QString FileName(const TDataS1391101& Data);
    static void WriteDeclar(const TDataS1391101& Data, const QString& FileName);

    TDatePicker* REP_DATE = nullptr;
    QLineEdit* N1 = nullptr;
    QLineEdit* REGRAJ = nullptr;
    QLineEdit* FIRM_NAME = nullptr;
    QLineEdit* FIRM_EDRPOU = nullptr;
    TSignerRow Rows[3];
    QLineEdit* FIRM_RUK = nullptr;
    QLineEdit* VIKPOS = nullptr;
    QLineEdit* VIK = nullptr;
    QLineEdit* TEL = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    QStringList Values() const override;
    void SetValues(const QStringList& Lines) override;
    bool Validate() override;
    void WriteDeclar(const QString& FullName) override;

    // The firm's code field serves as the form's code field.
    QLineEdit* CodeField() const override { return FIRM_EDRPOU; }
};

} // namespace qax
