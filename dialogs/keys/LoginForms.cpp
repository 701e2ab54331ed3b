/*
 * Builds two login prompts, one for a database and one for a proxy server, on a shared base
 * dialog. The base lays out a padlock picture, a heading, user and password fields limited to
 * narrow text, and Connect and Cancel buttons. It turns each window activation into a FormActivate
 * call and each Connect click into a ConnectButtonClick call, and the two forms answer these
 * differently. ShowDBAuth and ShowProxyAuth run a form modally through showLogin, which pre-fills
 * the user name and writes both fields back only when the form is accepted.
 */
#include "LoginForms.h"

#include "OperatorMessages.h"
#include "ShowConventions.h"
#include "ShowRoutines.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace tarvel {

namespace {

// The default height shared by both forms. The constructor raises it only when the layout's
// minimum needs more.
constexpr int kHeight = 178;

// Drawn at run time on a transparent 32 by 32 pixmap. An arc with two short legs forms the
// shackle, and a filled rounded rectangle forms the body, painted over the lower ends of the legs.
QPixmap lockPicture()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x0C, 0x23, 0x49), 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(9, 3, 14, 16), 0, 180 * 16);
    p.drawLine(9, 11, 9, 15);
    p.drawLine(23, 11, 23, 15);
    p.setBrush(QColor(0xE8, 0xB8, 0x30));
    p.drawRoundedRect(QRectF(5, 14, 22, 15), 3, 3);
    return picture;
}

template <typename Form>
bool showLogin(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner)
{
    // Null outputs return false before any window is made. That is the same result as a cancel, so
    // the caller cannot tell the two apart.
    if (user == nullptr || password == nullptr) {
        return false;
    }
    Form form;
    applyShowConventions(&form, single, caption, owner);
    // An empty incoming name leaves the field blank, and each form then focuses the name field
    // rather than the password.
    if (!user->isEmpty()) {
        form.UserEdit->setText(*user);
    }
    // On cancel neither output is touched, so the caller's previous text stays.
    if (!showModal(&form)) {
        return false;
    }
    *user = form.UserEdit->text();
    *password = form.PasswordEdit->text();
    return true;
}

} // namespace

TLoginFormBase::TLoginFormBase(const QString& name, const QString& caption, int width)
{
    setObjectName(name);
    setWindowTitle(caption);
    setDialogFrame(this, true);
    QFont eightPoint = font();
    eightPoint.setPointSize(8);
    setFont(eightPoint);

    TopIcon = new QLabel(this);
    TopIcon->setObjectName(QStringLiteral("TopIcon"));
    TopIcon->setFixedSize(32, 32);
    TopIcon->setPixmap(lockPicture());
    TopLabel = new QLabel(caption, this);
    TopLabel->setObjectName(QStringLiteral("TopLabel"));
    QFont bold = TopLabel->font();
    bold.setBold(true);
    TopLabel->setFont(bold);

    UserLabel = new QLabel(QStringLiteral("Ім'я користувача:"), this);
    UserLabel->setObjectName(QStringLiteral("UserLabel"));
    UserEdit = new QLineEdit(this);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    // Both fields stop at kTextLength characters and refuse characters that code page 1251 cannot
    // hold.
    restrictToNarrowText(UserEdit, kTextLength);

    PasswordLabel = new QLabel(QStringLiteral("Пароль:"), this);
    PasswordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    restrictToNarrowText(PasswordEdit, kTextLength);

    ConnectButton = new QPushButton(QStringLiteral("Підключитися"), this);
    ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    ConnectButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Відміна"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    // The picture and heading at the top, the two fields under them, the buttons at the bottom right; the window
    // keeps its own size unless its texts in the running font need more.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(TopIcon);
    top->addWidget(TopLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    buttons->addWidget(ConnectButton);
    buttons->addWidget(CancelButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 10);
    column->setSpacing(2);
    column->addLayout(top);
    column->addSpacing(6);
    column->addWidget(UserLabel);
    column->addWidget(UserEdit);
    column->addSpacing(6);
    column->addWidget(PasswordLabel);
    column->addWidget(PasswordEdit);
    column->addStretch(1);
    column->addLayout(buttons);
    ConnectButton->setMinimumWidth(qMax(80, ConnectButton->sizeHint().width()));
    CancelButton->setMinimumWidth(qMax(75, CancelButton->sizeHint().width()));
    // Example: the DB form asks for 272 by 178. If its texts in the running font need a minimum
    // width of 300, the window becomes 300 by 178, and it cannot be resized either way.
    setFixedSize(QSize(width, kHeight).expandedTo(column->totalMinimumSize()));
    connect(ConnectButton, &QPushButton::clicked, this, [this] { ConnectButtonClick(); });
    // Cancel rejects at once, while Connect goes through the form's own checks, which call accept
    // only when they pass.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TLoginFormBase::event(QEvent* e)
{
    // Fires on every activation, not only the first, so each form decides for itself whether to
    // act once or every time.
    if (e->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QDialog::event(e);
}

TDBAuthForm::TDBAuthForm()
    : TLoginFormBase(QStringLiteral("DBAuthForm"), QStringLiteral("Підключення до БД"), 272)
{
    // This form's tab cycle runs Connect, Cancel, Password, User, unlike the proxy form's
    // top-to-bottom order.
    setTabOrder(ConnectButton, CancelButton);
    setTabOrder(CancelButton, PasswordEdit);
    setTabOrder(PasswordEdit, UserEdit);
}

void TDBAuthForm::FormActivate()
{
    // Focus is placed only on the first activation, so on later returns to the window focus stays
    // wherever the user left it.
    if (activated_) {
        return;
    }
    activated_ = true;
    if (!UserEdit->text().isEmpty()) {
        PasswordEdit->setFocus();
    } else {
        UserEdit->setFocus();
    }
}

void TDBAuthForm::ConnectButtonClick()
{
    // Both fields must be filled. Each failure warns, focuses the field at fault and leaves the
    // dialog open.
    if (UserEdit->text().isEmpty()) {
        operatorWarning(this, QStringLiteral("Не введене ім'я користувача БД"));
        UserEdit->setFocus();
        return;
    }
    if (PasswordEdit->text().isEmpty()) {
        operatorWarning(this, QStringLiteral("Не введений пароль доступу до БД"));
        PasswordEdit->setFocus();
        return;
    }
    accept();
}

TProxyAuthForm::TProxyAuthForm()
    : TLoginFormBase(QStringLiteral("ProxyAuthForm"), QStringLiteral("Підключення до proxy-сервера"), 267)
{
    setTabOrder(UserEdit, PasswordEdit);
    setTabOrder(PasswordEdit, ConnectButton);
    setTabOrder(ConnectButton, CancelButton);
}

void TProxyAuthForm::FormActivate()
{
    // Runs on every activation, so switching back to this window moves focus again.
    if (UserEdit->text().isEmpty()) {
        UserEdit->setFocus();
    } else {
        PasswordEdit->setFocus();
    }
}

void TProxyAuthForm::ConnectButtonClick()
{
    // Only a password without a user name is refused. Both fields empty is accepted, and so is a
    // user name without a password.
    if (UserEdit->text().isEmpty() && !PasswordEdit->text().isEmpty()) {
        operatorWarning(this, QStringLiteral("Не вказане ім'я користувача proxy-сервера"));
        UserEdit->setFocus();
        return;
    }
    accept();
}

bool ShowDBAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner)
{
    return showLogin<TDBAuthForm>(user, password, single, caption, owner);
}

bool ShowProxyAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner)
{
    return showLogin<TProxyAuthForm>(user, password, single, caption, owner);
}

} // namespace tarvel
