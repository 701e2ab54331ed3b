// A receipt as text: the rendering of the authorities' "DECLAR" receipts by one of two fixed templates, and the
// window that shows one receipt's text, date and authority, prints it, saves it to a file and, for a stored
// receipt, deletes its row.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/Ticket.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace qax {

// The receipt's text by the template its C_DOC_SUB code chooses; Xml itself read as windows-1251 when it is not
// such a receipt (the reason goes to the log "ticket_parse").
QString RenderReceipt(const QByteArray& Xml);

// Shows the receipt modally over the main window; True when the user deleted its row.
bool ShowTicket(const TTicket& Ticket);

// "Невідома", "Міндоходів (ЄСВ)", "Міндоходів", "Держстат": the authority as the pages' lists name it.
QString AgencyListText(TDocumentAgency Agency);

// The width a list's column of AgencyListText texts needs in the list's font: its heading or its longest text as the
// list draws them, whichever is wider.
int AgencyColumnWidth(const QTreeView* List, int Column);

// The file chosen in the save dialog "SaveDialog" that proposes Proposed; empty when cancelled.
QString ChooseSaveFile(QWidget* Owner, const QString& Title, const QString& Proposed);

// The date as "yyyy mmmm dd hh:mm:ss" with the month's name, Blanks blanks between day and time.
QString ReceiptDateText(const QDateTime& Date, int Blanks);

class TFormViewTicket final : public QDialog
{
public:
    // The window's result when the receipt's row was deleted.
    static constexpr int kResultDeleted = 3;

    explicit TFormViewTicket(QWidget* Owner = nullptr);

    void SetDate(const QDateTime& Value);
    void SetReportName(const QString& Value);
    void SetText(const QString& Value);
    void SetId(int32_t Value);
    void SetAgency(TDocumentAgency Value);

    void ActionPrintExecute();
    void ActionSaveExecute();
    void ButtonDeleteClick();

    QLabel* LabelDateCaption = nullptr;
    QLabel* LabelDate = nullptr;
    QLabel* LabelAgencyCaption = nullptr;
    QLabel* LabelAgency = nullptr;
    QLabel* LabelTextCaption = nullptr;
    QPlainTextEdit* MemoText = nullptr;
    QPushButton* ButtonPrint = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* ActionSave = nullptr;

private:
    QString FFileName;
    int32_t FId = 0;
};

} // namespace qax
