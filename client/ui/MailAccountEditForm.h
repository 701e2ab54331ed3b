// The dialog for one mail account: the address and the POP3 and SMTP servers. The simple mode asks for the
// address and one password and takes the servers from the mail-server directory; the detailed mode shows
// every field. "Перевірити" connects to both servers with the values shown.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/EmailAccount.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qax {

class TMailAccountEditForm final : public QDialog
{
public:
    explicit TMailAccountEditForm(QWidget* Owner = nullptr);
    ~TMailAccountEditForm() override;

    bool Detailed() const;
    void SetDetailed(bool Value);

    void ButtonOKClick();
    void ButtonCheckClick();
    void EditEmailChange();
    void EditPasswordChange();
    void EditPasswordRightButtonClick();
    void ComboBoxPOPSecureChange();
    void ComboBoxSMTPSecureChange();
    bool ValidateAccount();
    void CancelCheck();

    bool GUIBlocked() const { return FGUIBlocked; }

    QWidget* PanelMain = nullptr;
    QWidget* PanelEmail = nullptr;
    QLineEdit* EditEmail = nullptr;
    QLabel* LabelServerWarning = nullptr;
    QWidget* PanelPassword = nullptr;
    QLineEdit* EditPassword = nullptr;
    QToolButton* ButtonShowPassword = nullptr;
    QWidget* PanelMoreButton = nullptr;
    QPushButton* ButtonMore = nullptr;
    QWidget* PanelSettings = nullptr;
    QLineEdit* EditPOPUser = nullptr;
    QLineEdit* EditPOPPassword = nullptr;
    QLineEdit* EditPOPHost = nullptr;
    QComboBox* EditPOPPort = nullptr;
    QComboBox* ComboBoxPOPSecure = nullptr;
    QLineEdit* EditSMTPUser = nullptr;
    QLineEdit* EditSMTPPassword = nullptr;
    QLineEdit* EditSMTPHost = nullptr;
    QComboBox* EditSMTPPort = nullptr;
    QComboBox* ComboBoxSMTPSecure = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonCheck = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

public:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    IMailReceivePtr GetMailReceive();
    IMailSendPtr GetMailSend();
    ISplashPtr GetAccountSplash();
    void BlockDialog();
    void UnblockDialog();
    void RecomputeHeight();
    void FitEmailPanel();
    QString Domain() const;
    void Warn(const QString& Text, QWidget* Focus);

    IMailSendPtr FMailSend;
    IMailReceivePtr FMailReceive;
    ISplashPtr FSplash;
    bool FGUIBlocked = false;
};

// Edits Account in the dialog (a new account, Id 0, is reset first); true when the user chose OK.
bool EditMailAccount(TEmailAccount& Account, bool Detailed, QWidget* Owner = nullptr);

} // namespace qax
