#pragma once

// The login prompts: a user name and a password for a database or for the proxy server.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvel {

class TLoginFormBase : public QDialog
{
public:
    // Longest user name or password accepted: with its NUL it fits the caller's 65-byte buffers.
    static constexpr int kTextLength = 64;

    TLoginFormBase(const QString& name, const QString& caption, int width);

    QLabel* TopIcon;
    QLabel* TopLabel;
    QLabel* UserLabel;
    QLineEdit* UserEdit;
    QLabel* PasswordLabel;
    QLineEdit* PasswordEdit;
    QPushButton* ConnectButton;
    QPushButton* CancelButton;

    virtual void ConnectButtonClick() = 0;
    virtual void FormActivate() = 0;

protected:
    bool event(QEvent* e) override;
};

class TDBAuthForm : public TLoginFormBase
{
public:
    TDBAuthForm();

    void ConnectButtonClick() override;
    void FormActivate() override;

private:
    bool activated_ = false;
};

class TProxyAuthForm : public TLoginFormBase
{
public:
    TProxyAuthForm();

    void ConnectButtonClick() override;
    void FormActivate() override;
};

} // namespace tarvel
