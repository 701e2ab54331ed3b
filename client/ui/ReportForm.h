// What the three report forms share: the profile they work for, the remembered values (the comma text of
// Name=Value lines in the user settings), the checks on trimmed text, the save handler that writes the
// DECLAR file into the profile's work folder, and the DECLARHEAD of the tax forms.
#pragma once

#include "client/core/data/Profile.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QBoxLayout;
class QPushButton;

namespace qax {

class TDeclarWriter;
struct TSignerRow;

// A date picker that shows the date alone and keeps the time of day of the value it was given.
class TDatePicker final : public QDateTimeEdit
{
public:
    explicit TDatePicker(const QDateTime& Value, QWidget* Parent);

    QDateTime Value() const;
    void SetValue(const QDateTime& Value);

private:
    QTime FTime;
};

class TReportForm : public QDialog
{
public:
    // Loads the profile; raises qax::Error "Профіль з id ..." when there is none.
    void SetProfileId(int32_t Id);

    const TProfile& Profile() const { return FProfile; }

    // Fills the fields from the remembered values (or the form's fallback) when first shown.
    void FormShow();
    // True when values were remembered for the form's key with the profile.
    bool LoadValues();
    // Stores the values; returns the Name=Value lines stored under the key with the profile, each ended by
    // CR LF.
    QString SaveValues();
    // The save handler: checks, writes, remembers, logs and closes with result 1. A failed check shows its
    // warning and keeps the form open; a failed write raises and stores nothing.
    void SaveClick();

    // data/reports/<code>/, created when missing (a failure is only logged). Raises qax::Error for a
    // profile code that is not a plain folder name.
    QString GetWorkFolder() const;

    // The variant name: "J1391001", "F1391001", "J1391101", "F1391101" or "S1391101".
    virtual QString Variant() const = 0;
    // The bare file name of the document the fields describe.
    virtual QString FileName() const = 0;

    // Text with "0" prepended up to Width characters; never cut.
    static QString PadLeft(const QString& Text, int Width);
    // The comma text of Lines: an item holding a blank, control character, comma or double quote is
    // quoted, inner quotes doubled.
    static QString ToCommaText(const QStringList& Lines);
    static QStringList FromCommaText(const QString& Text);
    // The value of the first line "Name=..."; empty when there is none.
    static QString ValueOf(const QStringList& Lines, const QString& Name);
    // Remembered dates: dd.mm.yyyy, with " hh:nn:ss" when WithTime. Reading takes either form; a text that
    // does not parse gives the current date and time.
    static QString DateText(const QDateTime& Value, bool WithTime);
    static QDateTime ParseDate(const QString& Text);
    // "SOFTWARE" of the head: program name and version.
    static QString SoftwareText();
    // A remembered type's item index; 0 when it does not parse or names no item.
    static int TypeIndex(const QString& Text, int Count);
    // The head of the two tax forms.
    static void WriteTaxHead(TDeclarWriter& Writer,
                             const QString& Tin,
                             const QString& CDoc,
                             const QString& CDocSub,
                             const QString& Number,
                             const QString& Office,
                             const QDateTime& Date);
    // The tax forms' 43-character name: office, code, form, number, month and office again.
    static QString TaxFileName(
        const QString& Office, const QString& Tin, const QString& Form, const QString& Number, const QDateTime& Date);

protected:
    TReportForm(QWidget* Owner, const QString& Category);

    // The form's own parts.
    virtual QStringList Values() const = 0;
    virtual void SetValues(const QStringList& Lines) = 0;

    // Runs when nothing is remembered under the key with the profile.
    virtual void LoadFallback() {}

    // Stores what goes beyond the key with the profile.
    virtual void SaveMore() {}

    virtual bool Validate() = 0;
    virtual void WriteDeclar(const QString& FullName) = 0;
    // The taxpayer-code field filled with the profile's code when nothing is remembered.
    virtual QLineEdit* CodeField() const = 0;

    virtual void UpdateCaption() {}

    // Shows Message and focuses Field when Failed; returns Failed.
    static bool Fails(bool Failed, const QString& Message, QWidget* Field);
    // The field's text without leading and trailing blanks and control characters.
    static QString Trimmed(const QLineEdit* Edit);

    QString Key() const;
    void SetDate(TDatePicker* Picker, const QString& Text) const;

    // Controls in the forms' look.
    QLabel* NewLabel(const QString& Text, QWidget* Parent, bool Bold = true);
    QLineEdit* NewEdit(const char* Name, QWidget* Parent, const QString& Hint = QString());
    QLineEdit* NewDigitsEdit(const char* Name, int MaxLength, QWidget* Parent, const QString& Hint = QString());
    QLineEdit* NewMirror(const char* Name, QLineEdit* Source, QWidget* Parent);
    TDatePicker* NewDatePicker(const char* Name, QWidget* Parent);
    QComboBox* NewTypeCombo(const char* Name, const QStringList& Items, QWidget* Parent);
    QPushButton* NewButton(const char* Name, const QString& Caption, QWidget* Parent);
    // The row of Save (the default button; it saves) and Cancel (it closes with result 2) under the form,
    // the buttons named SaveName and CancelName.
    void AddSaveCancelRow(
        QBoxLayout* Layout, const char* SaveName, const char* CancelName, QPushButton*& Save, QPushButton*& Cancel);
    // The signer table: headings in grid row FirstRow, then three rows of cells named by NameOf(row 1..3,
    // column 1..4), the type combos holding Types. The DRFO, position and type cells follow the name.
    void BuildSignerTable(TSignerRow (&Rows)[3],
                          QGridLayout* Grid,
                          int FirstRow,
                          const QStringList& Types,
                          const std::function<QString(int Row, int Column)>& NameOf);

    void reject() override { done(2); }

    void showEvent(QShowEvent* Event) override;

    TProfile FProfile;
    QString FCategory;

private:
    bool FShown = false;
};

// Rows of a signer table: name, DRFO code, position and the type's combo.
struct TSignerRow
{
    QLineEdit* Name = nullptr;
    QLineEdit* Drfo = nullptr;
    QLineEdit* Position = nullptr;
    QComboBox* Type = nullptr;

    // Enables the other three cells exactly when the name, trimmed, is not empty.
    void Follow() const;
    // The remembered cells as "name=value" lines (the type by its item index), each named by NameOf(column
    // 0..3); and the cells set from such lines, then Follow().
    void AppendValues(QStringList& Lines, const std::function<QString(int Column)>& NameOf) const;
    void SetValues(const QStringList& Lines, const std::function<QString(int Column)>& NameOf) const;
};

} // namespace qax
