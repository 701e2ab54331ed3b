// The database and proxy login prompts, directly and through the main object's operations.
#include "KeyDialogTestSupport.h"
#include "dialogs/keys/LoginForms.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/keys/TarvelObjects.h"
#include "tests/support/WidgetFit.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstring>

using namespace tarvel;
using keytest::BoxAnswerer;
using keytest::onModal;

namespace {

// The four widgets in the order Tab visits them, starting at first.
std::vector<QWidget*> tabOrder(TLoginFormBase* form, QWidget* first)
{
    // Only these four widgets are kept; other widgets in the chain are skipped.
    const std::vector<QWidget*> fields{form->UserEdit, form->PasswordEdit, form->ConnectButton, form->CancelButton};
    std::vector<QWidget*> chain;
    // Walks the focus chain from the form until it comes back to the form.
    for (QWidget* w = form->nextInFocusChain(); w != form; w = w->nextInFocusChain()) {
        if (std::find(fields.begin(), fields.end(), w) != fields.end()) {
            chain.push_back(w);
        }
    }
    if (!chain.empty()) {
        // Rotating puts first at the front; if first is absent, find returns end and the order
        // stays unchanged.
        std::rotate(chain.begin(), std::find(chain.begin(), chain.end(), first), chain.end());
    }
    return chain;
}

TEST(LoginPrompts, RefusalsAndFocus)
{
    struct Case
    {
        bool proxy;
        QString user;
        QString password;
        QString refusal; // empty: accepted
        bool focusOnUser;
    };

    // The database form needs the user, then the password; the proxy form refuses only a password
    // without a user, so both empty or a user alone are accepted.
    const Case cases[] = {
        {false, QString(), QStringLiteral("p"), QStringLiteral("Не введене ім'я користувача БД"), true},
        {false, QString(), QString(), QStringLiteral("Не введене ім'я користувача БД"), true},
        {false, QStringLiteral("u"), QString(), QStringLiteral("Не введений пароль доступу до БД"), false},
        {false, QStringLiteral("u"), QStringLiteral("p"), QString(), false},
        {true, QString(), QStringLiteral("p"), QStringLiteral("Не вказане ім'я користувача proxy-сервера"), true},
        {true, QString(), QString(), QString(), false},
        {true, QStringLiteral("u"), QString(), QString(), false},
        {true, QStringLiteral("u"), QStringLiteral("p"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.proxy ? "proxy user=" : "db user=") + c.user.toStdString()
                     + " password=" + c.password.toStdString());
        TDBAuthForm db;
        TProxyAuthForm proxy;
        TLoginFormBase* form = c.proxy ? static_cast<TLoginFormBase*>(&proxy) : &db;
        form->show();
        form->UserEdit->setText(c.user);
        form->PasswordEdit->setText(c.password);
        // BoxAnswerer is created before the click so it records the message box a refusal raises.
        BoxAnswerer boxes;
        form->ConnectButton->click();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(form->result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(boxes.texts, std::vector<QString>{c.refusal});
            EXPECT_NE(form->result(), QDialog::Accepted);
            // Focus goes to the field the refusal names.
            EXPECT_EQ(form->focusWidget(), c.focusOnUser ? form->UserEdit : form->PasswordEdit);
        }
    }
}

TEST(LoginPrompts, InitialFocusAndTabOrder)
{
    TDBAuthForm db;
    db.UserEdit->setText(QStringLiteral("preset"));
    // With a user already filled in, activation puts focus on the password.
    db.FormActivate();
    EXPECT_EQ(db.focusWidget(), db.PasswordEdit);
    db.UserEdit->clear();
    db.FormActivate(); // the first activation only
    EXPECT_EQ(db.focusWidget(), db.PasswordEdit);
    // The database form's Tab order starts at Connect and visits the password before the user.
    EXPECT_EQ(tabOrder(&db, db.ConnectButton),
              (std::vector<QWidget*>{db.ConnectButton, db.CancelButton, db.PasswordEdit, db.UserEdit}));

    TProxyAuthForm proxy;
    proxy.FormActivate();
    EXPECT_EQ(proxy.focusWidget(), proxy.UserEdit);
    proxy.UserEdit->setText(QStringLiteral("u"));
    proxy.FormActivate(); // every activation
    // Focus follows the user field on each activation: empty gives UserEdit, filled gives
    // PasswordEdit.
    EXPECT_EQ(proxy.focusWidget(), proxy.PasswordEdit);
    EXPECT_EQ(tabOrder(&proxy, proxy.UserEdit),
              (std::vector<QWidget*>{proxy.UserEdit, proxy.PasswordEdit, proxy.ConnectButton, proxy.CancelButton}));

    for (TLoginFormBase* form : {static_cast<TLoginFormBase*>(&db), static_cast<TLoginFormBase*>(&proxy)}) {
        form->UserEdit->clear();
        // Inserting 70 characters keeps 64, the field's maximum length.
        form->UserEdit->insert(QString(70, QLatin1Char('u')));
        EXPECT_EQ(form->UserEdit->text().size(), 64);
        form->PasswordEdit->insert(QStringLiteral("ключ"));
        // The password field takes Cyrillic letters but rejects this character, leaving its text
        // unchanged.
        form->PasswordEdit->insert(QStringLiteral("中"));
        EXPECT_EQ(form->PasswordEdit->text(), QStringLiteral("ключ"));
    }
}

TEST(LoginPrompts, ShowRoutinesReturnTheTextsUntrimmed)
{
    // The lambda gets the form ShowDBAuth opens, checks it and confirms it with the click.
    onModal<TDBAuthForm>([](TDBAuthForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Підключення до БД"));
        EXPECT_EQ(form->UserEdit->text(), QStringLiteral(" admin "));
        form->PasswordEdit->setText(QStringLiteral("  secret "));
        // The screenshot folder is created first, since saving into a missing folder fails.
        QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
        widget_fit::expectFits(form, QStringLiteral("db-login"));
        EXPECT_TRUE(form->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/db-login.png")));
        form->ConnectButton->click();
    });
    QString user = QStringLiteral(" admin ");
    QString password;
    // ShowDBAuth shows the given user in the form and returns both texts with their spaces kept.
    EXPECT_TRUE(ShowDBAuth(&user, &password, false, QString(), 0));
    EXPECT_EQ(user, QStringLiteral(" admin "));
    EXPECT_EQ(password, QStringLiteral("  secret "));

    onModal<TProxyAuthForm>([](TProxyAuthForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Проксі"));
        QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
        widget_fit::expectFits(form, QStringLiteral("proxy-login"));
        EXPECT_TRUE(form->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/proxy-login.png")));
        form->ConnectButton->click();
    });
    user.clear();
    password = QStringLiteral("stale");
    // A confirmed empty form clears the stale password instead of leaving it.
    EXPECT_TRUE(ShowProxyAuth(&user, &password, false, QStringLiteral("Проксі"), 0));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST(LoginPrompts, OperationsCopyOnlyAConfirmedPrompt)
{
    ITarvel* t = nullptr;
    // getTarvelInterface returns 1 when it hands out the object, which is released at the end.
    ASSERT_EQ(getTarvelInterface(&t), 1);
    const std::string user64(64, 'U');
    const QString password64 = QString(60, QLatin1Char('p')) + QStringLiteral("ключ");
    for (const bool db : {false, true}) {
        SCOPED_TRACE(db ? "database" : "proxy");
        // call uses DBAuth or ProxyAuth with the same buffers, so one loop body checks both.
        auto call = [&](char* user, char* password) {
            return db ? t->ops->DBAuth(t, nullptr, user, password, 0, nullptr, 0)
                      : t->ops->ProxyAuth(t, nullptr, user, password, 0, nullptr, 0);
        };
        auto fill = [&](TLoginFormBase* form) {
            form->UserEdit->setText(QString::fromStdString(user64));
            form->PasswordEdit->setText(password64);
            form->ConnectButton->click();
        };
        char user[TARVEL_USER_SIZE];
        char password[TARVEL_PASSWORD_SIZE];
        // The buffers start with known contents so a cancelled prompt can be shown to leave them
        // alone.
        std::memset(user, 0, sizeof user);
        std::strcpy(user, "kept");
        std::memset(password, 0x66, sizeof password);
        if (db) {
            onModal<TDBAuthForm>([](TDBAuthForm* form) { form->CancelButton->click(); });
        } else {
            onModal<TProxyAuthForm>([](TProxyAuthForm* form) { form->CancelButton->click(); });
        }
        // Cancel returns 0 and leaves user and password untouched.
        EXPECT_EQ(call(user, password), 0);
        EXPECT_STREQ(user, "kept");
        EXPECT_EQ(password[0], 0x66);

        if (db) {
            onModal<TDBAuthForm>(fill);
        } else {
            onModal<TProxyAuthForm>(fill);
        }
        // Confirming returns 1 and copies both texts; the 64-character user and the 64-character
        // password, four of its letters Cyrillic, arrive as 64 terminated bytes each.
        EXPECT_EQ(call(user, password), 1);
        EXPECT_EQ(std::string(user), user64);
        EXPECT_EQ(std::string(password), std::string(60, 'p') + "\xEA\xEB\xFE\xF7");
    }
    // Release gives back the object obtained at the start.
    t->ops->Release(t);
}

} // namespace
