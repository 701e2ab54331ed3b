// The read-, destroy-, write-key and change-password dialogs over our key-media library, directly and through the
// main object's operations.
#include "KeyDialogTestSupport.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/HelpPageForm.h"
#include "dialogs/keys/KeyForms.h"
#include "dialogs/keys/KeyMediaFrame.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/keys/TarvelObjects.h"
#include "tests/support/WidgetFit.h"

#include "platform/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <utility>

using namespace tarvel;
using keytest::BoxAnswerer;
using keytest::onModal;

namespace {

// Expected texts of the boxes that Execute raises when the current tree item is a type node rather
// than a device, and when the medium's password field is empty; the tests compare them against
// what BoxAnswerer collected, in order.
const QString kNoMedium = QStringLiteral("Не вказано носій ключової інформації");
const QString kNoPassword = QStringLiteral("Не вказано пароль доступу до носія ключової інформації");

// Checks with widget_fit::expectFits that the form's widgets fit, then saves a grab of it under
// the name given. The folder is QAX_SCREENSHOT_DIR with "-<dpi>dpi" appended when QT_FONT_DPI is
// set: QT_FONT_DPI=144 gives "<dir>-144dpi".
void screenshot(QWidget* form, const char* name)
{
    // A run at another font resolution keeps its pictures apart.
    const QByteArray dpi = qgetenv("QT_FONT_DPI");
    const QString dir = QStringLiteral(QAX_SCREENSHOT_DIR)
                        + (dpi.isEmpty() ? QString() : QStringLiteral("-%1dpi").arg(QString::fromLatin1(dpi)));
    // mkpath also creates missing parent folders; the grab's save would fail without the folder.
    QDir().mkpath(dir);
    widget_fit::expectFits(form, QString::fromLatin1(name));
    EXPECT_TRUE(form->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name)));
}

// On top of the key-media fixture, registers folder "keys-a" as device 0 of the file-system
// medium, so that type always has a first child to select, and obtains the main object's
// interface.
class KeyDialogs : public keytest::KeyMediaFixture
{
protected:
    void SetUp() override
    {
        KeyMediaFixture::SetUp();
        folder_ = addKeyFolder("keys-a", 0);
        // The tests expect 1 from a successful call; the operation-table tests use tarvel_.
        ASSERT_EQ(getTarvelInterface(&tarvel_), 1);
    }

    void TearDown() override
    {
        // Runs before the base TearDown, so the object is released before the temporary registry,
        // the media folders and their environment variables go.
        tarvel_->ops->Release(tarvel_);
        KeyMediaFixture::TearDown();
    }

    // Selects device 0 of a type in the dialog's frame.
    static void selectDevice(TKeyFormBase* form, int type)
    {
        // The top-level rows follow the type numbers: kFileSystemType (4) is the fifth row. The
        // type node is made current first, and then its first child.
        QTreeWidgetItem* node = form->KeyMediaFrame->TreeView->topLevelItem(type);
        form->KeyMediaFrame->TreeView->setCurrentItem(node);
        // An ASSERT in a void helper returns only from the helper, but the failure still marks the
        // test.
        ASSERT_GT(node->childCount(), 0);
        form->KeyMediaFrame->TreeView->setCurrentItem(node->child(0));
    }

    // Zeroes the whole context, so every field but obel is 0 (formatFirst included) until a test
    // sets it.
    TarvelContext context()
    {
        TarvelContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.obel = obel();
        return ctx;
    }

    std::string folder_;
    // Released in TearDown through its own operation table.
    ITarvel* tarvel_ = nullptr;
};

// The caption and button follow destroy, and destroy wins over the params-only caption; the top
// text follows paramsOnly alone. Only the plain read case and the params-only destroy case take
// pictures.
TEST_F(KeyDialogs, ReadKeyTextsByMode)
{
    const QString normalTop = QStringLiteral(
        "Встановіть носій ключової інформації чи підключіть криптографічний модуль та вкажіть параметри");
    const QString paramsTop = QStringLiteral("Встановіть (за необхідністю) носій ключової інформації чи підключіть "
                                             "криптографічний модуль та вкажіть параметри");

    struct Case
    {
        bool paramsOnly;
        bool destroy;
        QString caption;
        QString button;
        QString top;
    };

    const Case cases[] = {
        {false, false, QStringLiteral("Зчитування особистого ключа"), QStringLiteral("Зчитати"), normalTop},
        {true, false, QStringLiteral("Параметри носія ключової інформації"), QStringLiteral("ОК"), paramsTop},
        {false, true, QStringLiteral("Знищення особистого ключа"), QStringLiteral("Знищити"), normalTop},
        {true, true, QStringLiteral("Знищення особистого ключа"), QStringLiteral("Знищити"), paramsTop},
    };
    for (const Case& c : cases) {
        // Two cases share the destroy caption, so " params" tells them apart in a failure's trace.
        SCOPED_TRACE(c.caption.toStdString() + (c.paramsOnly ? " params" : ""));
        bool seen = false;
        // Queued before the call, because ShowReadKey blocks in the dialog's modal loop, and the
        // polling timer fires inside that loop.
        onModal<TReadKeyForm>([&](TReadKeyForm* form) {
            seen = true;
            EXPECT_EQ(form->windowTitle(), c.caption);
            EXPECT_EQ(form->ExecuteButton->text(), c.button);
            EXPECT_EQ(form->TopLabel->text(), c.top);
            if (c.paramsOnly && c.destroy) {
                screenshot(form, "read-key-destroy.png");
            } else if (!c.paramsOnly && !c.destroy) {
                selectDevice(form, keytest::kFileSystemType);
                screenshot(form, "read-key.png");
            }
            form->CancelButton->click();
        });
        KeyMediaSelection result{};
        // Cancel makes ShowReadKey return false; an empty caption leaves each mode its own.
        EXPECT_FALSE(ShowReadKey(obel(), nullptr, &result, c.paramsOnly, c.destroy, false, QString(), 0));
        EXPECT_TRUE(seen);
    }
    // A caption of the caller wins.
    onModal<TReadKeyForm>([](TReadKeyForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Свій заголовок"));
        form->reject();
    });
    KeyMediaSelection result{};
    EXPECT_FALSE(ShowReadKey(obel(), nullptr, &result, true, true, false, QStringLiteral("Свій заголовок"), 0));
}

// Key folders under one path of ordinary length: each row keeps the end that tells it from the others, the rows are
// cut at one place so the shared part left in view reads the same in each, the media names are whole, and the whole
// path is the row's tooltip, in each dialog that shows the tree.
TEST_F(KeyDialogs, KeyFoldersUnderOneLongPathReadApart)
{
    // A path several folders deep, so that rows under it must be shortened to fit the tree's
    // width.
    const std::string under = "Документи/Звітність підприємства/data/keys/1234";
    const QStringList names = {QStringLiteral("Директор"), QStringLiteral("Печатка"), QStringLiteral("Бухгалтер")};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        // Orders start at 1 because keys-a holds 0, so the named folders are children 1 to 3, in
        // the order of names.
        paths << QString::fromStdString(addKeyFolder(names[i].toStdString(), i + 1, under));
    }
    TReadKeyForm read;
    read.SetParams(obel(), nullptr, false, false);
    TWriteKeyForm write;
    write.SetParams(obel(), nullptr, true);
    TChangeKeyPasswordForm change;
    change.SetParams(obel(), nullptr);
    const std::pair<TKeyFormBase*, const char*> forms[] = {
        {&read, "read-key-folders.png"}, {&write, "write-key-folders.png"}, {&change, "change-password-folders.png"}};
    for (const auto& [form, shot] : forms) {
        SCOPED_TRACE(shot);
        form->show();
        selectDevice(form, keytest::kFileSystemType);
        QTreeWidget* tree = form->KeyMediaFrame->TreeView;
        const QStringList types = widget_fit::shownRowTexts(tree, QModelIndex());
        // The type rows must reach at least kFileSystemType before it is indexed.
        ASSERT_GT(types.size(), keytest::kFileSystemType);
        EXPECT_EQ(types[keytest::kFileSystemType], QStringLiteral("Файлова система (каталоги системи)"));
        QTreeWidgetItem* files = tree->topLevelItem(keytest::kFileSystemType);
        const QStringList rows = widget_fit::shownRowTexts(tree, tree->model()->index(keytest::kFileSystemType, 0));
        // rows[0] is the keys-a row; rows[i + 1] is names[i].
        ASSERT_EQ(rows.size(), 1 + names.size());
        QStringList whole;
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(rows[i + 1].endsWith(names[i])) << rows[i + 1].toStdString();
            EXPECT_EQ(files->child(i + 1)->toolTip(0), paths[i]);
            whole << files->child(i + 1)->text(0);
        }
        // The item's full text is compared with its shown, possibly elided, text; keys-a is left
        // out of the cut check. droppedAtOneCut also wants at least two rows shortened.
        EXPECT_EQ(keytest::droppedAtOneCut(whole, rows.mid(1)), QString()) << rows.join('\n').toStdString();
        // No two shown rows may read the same once shortened.
        EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size()) << rows.join('\n').toStdString();
        // Child 2 is the second named folder, so the name label must show its full path, paths[1].
        form->KeyMediaFrame->TreeView->setCurrentItem(files->child(2));
        EXPECT_EQ(form->KeyMediaFrame->NameLabel->text(), paths[1]);
        screenshot(form, shot);
    }
}

TEST_F(KeyDialogs, ReadKeyRefusesATypeNodeAndAnEmptyPassword)
{
    TReadKeyForm form;
    form.SetParams(obel(), nullptr, false, false);
    form.show();
    // Each click opens its box modally; the answerer's timer fires inside that box's loop, so the
    // click returns only once the box is answered, with Ok when nothing is queued.
    BoxAnswerer boxes;

    QTreeWidgetItem* files = form.KeyMediaFrame->TreeView->topLevelItem(keytest::kFileSystemType);
    // A type node is refused even with a password typed; the device with an empty password is
    // refused next.
    form.KeyMediaFrame->TreeView->setCurrentItem(files);
    form.KeyMediaFrame->PasswordEdit->setText(QStringLiteral("typed"));
    form.ExecuteButton->click();
    form.KeyMediaFrame->TreeView->setCurrentItem(files->child(0));
    form.KeyMediaFrame->PasswordEdit->clear();
    form.ExecuteButton->click();
    EXPECT_EQ(boxes.texts, (std::vector<QString>{kNoMedium, kNoPassword}));
    // A refused Execute leaves the dialog open, with result() still at its starting Rejected.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.isVisible());

    form.KeyMediaFrame->PasswordEdit->setText(QStringLiteral("secret"));
    form.ExecuteButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // An accepted Execute adds no box.
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(KeyDialogs, ReadKeyThroughTheOperationTable)
{
    TarvelContext ctx = context();
    KeyMediaSelection result;
    // Filling the result with a byte pattern shows that a cancelled read writes none of its bytes.
    std::memset(&result, 0x33, sizeof result);
    const KeyMediaSelection before = result;

    onModal<TReadKeyForm>([](TReadKeyForm* form) { form->CancelButton->click(); });
    EXPECT_EQ(tarvel_->ops->ReadKey(tarvel_, &ctx, &result, nullptr, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0);

    // A preselected type and device: the dialog opens on device 0 of the file-system medium.
    const KeyMediaSelection initial{keytest::kFileSystemType, 0, {}};
    onModal<TReadKeyForm>([](TReadKeyForm* form) {
        EXPECT_EQ(TKeyMediaFrame::nodeData(form->KeyMediaFrame->selectedNode()).deviceIndex, 0);
        form->FormActivate(); // as the window's first activation does, whenever it comes
        EXPECT_EQ(form->focusWidget(), form->KeyMediaFrame->PasswordEdit);
        form->KeyMediaFrame->PasswordEdit->setText(QStringLiteral("Ключ-1"));
        form->ExecuteButton->click();
    });
    // On OK the call returns 1 and fills the type, device and password of the result.
    EXPECT_EQ(tarvel_->ops->ReadKey(tarvel_, &ctx, &result, &initial, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(result.typeIndex, keytest::kFileSystemType);
    EXPECT_EQ(result.deviceIndex, 0);
    EXPECT_STREQ(result.password, "\xCA\xEB\xFE\xF7-1");

    onModal<TReadKeyForm>([](TReadKeyForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Знищення особистого ключа"));
        form->KeyMediaFrame->PasswordEdit->setText(QStringLiteral("x"));
        form->ExecuteButton->click();
    });
    // The same initial selection opens the dialog in destroy mode; the password from this run
    // replaces the earlier one.
    EXPECT_EQ(tarvel_->ops->DestroyKey(tarvel_, &ctx, &result, &initial, 0, nullptr, 0), 1);
    EXPECT_STREQ(result.password, "x");
}

TEST_F(KeyDialogs, WriteKeyOnTheFileMediumChecksRepeatAndPolicy)
{
    TWriteKeyForm form;
    form.SetParams(obel(), nullptr, true);
    form.show();
    selectDevice(&form, keytest::kFileSystemType);
    // On the file medium the repeat edit is enabled and the pre-format choice is hidden.
    EXPECT_TRUE(form.PasswordEdit->isEnabled());
    EXPECT_FALSE(form.PreFormatCheckBox->isVisible());
    screenshot(&form, "write-key.png");

    BoxAnswerer boxes;
    // Three refusals in turn: no password, then no repeat (focus moves to the repeat edit), then a
    // mismatch (focus returns to the medium's password edit).
    form.ExecuteButton->click();
    form.KeyMediaFrame->PasswordEdit->setText(QStringLiteral("12345678"));
    form.ExecuteButton->click();
    EXPECT_EQ(form.focusWidget(), form.PasswordEdit);
    form.PasswordEdit->setText(QStringLiteral("12345679"));
    form.ExecuteButton->click();
    EXPECT_EQ(form.focusWidget(), form.KeyMediaFrame->PasswordEdit);
    ASSERT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(boxes.texts[0], kNoPassword);
    EXPECT_EQ(boxes.texts[1], QStringLiteral("Не вказано повторно пароль доступу до носія ключової інформації"));
    EXPECT_EQ(boxes.texts[2],
              QStringLiteral("Пароль доступу до носія ключової інформації та його повтор не співпадають"));

    // The expected question is built from the library's own policy text for the flags it reports
    // on this password; that text comes in the code page and is converted to UTF-8.
    char policy[1024] = {};
    const int32_t flags = obel()->ops->CheckPassword(obel(), "12345678", 8, 64, 3);
    // Nonzero flags are what make the dialog ask the policy question.
    ASSERT_NE(flags, 0);
    obel()->ops->PasswordPolicyText(obel(), flags, policy);
    const QString question = QStringLiteral("Введений пароль доступу до носія ключової інформації не задовільняє "
                                            "вимогам.\n")
                             + QString::fromStdString(platform::cp1251ToUtf8(policy))
                             + QStringLiteral(".\nВикористати його?");

    form.PasswordEdit->setText(QStringLiteral("12345678"));
    // No keeps the dialog open; the queued Yes on the next click accepts it.
    boxes.answer(QMessageBox::No);
    form.ExecuteButton->click();
    ASSERT_EQ(boxes.texts.size(), 4u);
    EXPECT_EQ(boxes.texts[3], question);
    EXPECT_NE(form.result(), QDialog::Accepted);

    boxes.answer(QMessageBox::Yes);
    form.ExecuteButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    KeyMediaSelection result{};
    // Preset to true so that GetResult's write of false is seen.
    bool formatFirst = true;
    form.GetResult(&result, &formatFirst);
    EXPECT_STREQ(result.password, "12345678");
    EXPECT_FALSE(formatFirst);
}

TEST_F(KeyDialogs, WriteKeyOnAMediumWithItsOwnPassword)
{
    for (const bool formatAllowed : {true, false}) {
        // The pre-format check box and its label show only when formatting is allowed.
        SCOPED_TRACE(formatAllowed);
        TWriteKeyForm form;
        form.SetParams(obel(), nullptr, formatAllowed);
        form.show();
        selectDevice(&form, keytest::kProtectedType);
        // This medium keeps its own password, so the repeat edit is disabled and the weak password
        // raises no policy box.
        EXPECT_FALSE(form.PasswordEdit->isEnabled());
        EXPECT_EQ(form.PreFormatCheckBox->isVisible(), formatAllowed);
        EXPECT_EQ(form.PreFormatLabel->isVisible(), formatAllowed);
        if (formatAllowed) {
            screenshot(&form, "write-key-format.png");
        }
        BoxAnswerer boxes;
        form.KeyMediaFrame->PasswordEdit->setText(QStringLiteral("12345678")); // weak, but the medium's own
        // Ticked even while hidden; GetResult then still reports formatFirst only when formatting
        // is allowed.
        form.PreFormatCheckBox->setChecked(true);
        form.ExecuteButton->click();
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        KeyMediaSelection result{};
        // Preset to the opposite of the expected value, so the write is seen.
        bool formatFirst = !formatAllowed;
        form.GetResult(&result, &formatFirst);
        EXPECT_EQ(result.typeIndex, keytest::kProtectedType);
        EXPECT_EQ(formatFirst, formatAllowed);
    }
}

TEST_F(KeyDialogs, WriteKeyFormatFlagChangesOnlyOnOk)
{
    TarvelContext ctx = context();
    // A cancel must leave the context's flag at 1; only OK stores the check box's state, left
    // unticked here, which gives 0.
    ctx.formatFirst = 1;
    KeyMediaSelection result{};
    onModal<TWriteKeyForm>([](TWriteKeyForm* form) { form->CancelButton->click(); });
    EXPECT_EQ(tarvel_->ops->WriteKey(tarvel_, &ctx, &result, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ctx.formatFirst, 1);

    const KeyMediaSelection initial{keytest::kProtectedType, 0, {}};
    onModal<TWriteKeyForm>([](TWriteKeyForm* form) {
        EXPECT_TRUE(form->PreFormatCheckBox->isVisible());
        form->KeyMediaFrame->PasswordEdit->setText(QStringLiteral("own-password"));
        form->ExecuteButton->click();
    });
    EXPECT_EQ(tarvel_->ops->WriteKey(tarvel_, &ctx, &result, &initial, 0, nullptr, 0), 1);
    EXPECT_EQ(ctx.formatFirst, 0);
    EXPECT_STREQ(result.password, "own-password");
}

TEST_F(KeyDialogs, ChangePasswordNeedsBothNewFieldsOnEveryMedium)
{
    TChangeKeyPasswordForm form;
    form.SetParams(obel(), nullptr);
    form.show();
    // The new-password edits stay disabled until a device is current; on this medium, unlike the
    // write dialog's repeat edit, both are enabled.
    EXPECT_FALSE(form.NewPasswordEdit->isEnabled());
    selectDevice(&form, keytest::kProtectedType);
    EXPECT_TRUE(form.NewPasswordEdit->isEnabled());
    EXPECT_TRUE(form.NewPasswordREdit->isEnabled());

    BoxAnswerer boxes;
    form.KeyMediaFrame->PasswordEdit->setText(QStringLiteral("old-Pass"));
    // The three refusals move the focus to the edit to fix: the new password, its repeat, then the
    // new password again on a mismatch.
    form.ExecuteButton->click();
    EXPECT_EQ(form.focusWidget(), form.NewPasswordEdit);
    form.NewPasswordEdit->setText(QStringLiteral("old-Pass"));
    form.ExecuteButton->click();
    EXPECT_EQ(form.focusWidget(), form.NewPasswordREdit);
    form.NewPasswordREdit->setText(QStringLiteral("other"));
    form.ExecuteButton->click();
    EXPECT_EQ(form.focusWidget(), form.NewPasswordEdit);
    EXPECT_EQ(boxes.texts,
              (std::vector<QString>{
                  QStringLiteral("Не вказано новий пароль доступу до носія ключової інформації"),
                  QStringLiteral("Не вказано повторно новий пароль доступу до носія ключової інформації"),
                  QStringLiteral("Новий пароль доступу до носія ключової інформації та його повтор не співпадають")}));
    // The same password as the present one, on a medium with its own password: no question.
    form.NewPasswordREdit->setText(QStringLiteral("old-Pass"));
    screenshot(&form, "change-password.png");
    // The help button has its picture beside it, as in the write-key dialog.
    EXPECT_FALSE(form.HelpButtonFrame->Image->pixmap().isNull());
    // Accepted with no fourth box, although the new password equals the old one.
    form.ExecuteButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.texts.size(), 3u);

    // A type node empties and disables the new fields.
    form.KeyMediaFrame->TreeView->setCurrentItem(form.KeyMediaFrame->TreeView->topLevelItem(0));
    EXPECT_FALSE(form.NewPasswordEdit->isEnabled());
    EXPECT_TRUE(form.NewPasswordEdit->text().isEmpty());
}

TEST_F(KeyDialogs, ChangePasswordThroughTheOperationTable)
{
    TarvelContext ctx = context();
    KeyMediaSelection result;
    // Pattern bytes in both buffers show that a cancel writes neither.
    std::memset(&result, 0x44, sizeof result);
    const KeyMediaSelection before = result;
    char newPassword[TARVEL_PASSWORD_SIZE];
    std::memset(newPassword, 0x55, sizeof newPassword);

    onModal<TChangeKeyPasswordForm>([](TChangeKeyPasswordForm* form) { form->CancelButton->click(); });
    EXPECT_EQ(tarvel_->ops->ChangeKeyPassword(tarvel_, &ctx, &result, nullptr, newPassword, 0, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0);
    EXPECT_EQ(newPassword[0], 0x55);

    // On the file medium the new password meets the policy question; Yes keeps it.
    BoxAnswerer boxes;
    // The one policy question on the file medium is answered Yes.
    boxes.answer(QMessageBox::Yes);
    const KeyMediaSelection initial{keytest::kFileSystemType, 0, {}};
    // 63 characters, the edits' maximum length, the longest password that can be typed.
    const QString longest(63, QLatin1Char('k'));
    onModal<TChangeKeyPasswordForm>([&](TChangeKeyPasswordForm* form) {
        form->KeyMediaFrame->PasswordEdit->setText(QStringLiteral("old"));
        form->NewPasswordEdit->setText(longest);
        form->NewPasswordREdit->setText(longest);
        form->ExecuteButton->click();
    });
    EXPECT_EQ(tarvel_->ops->ChangeKeyPassword(tarvel_, &ctx, &result, &initial, newPassword, 0, nullptr, 0), 1);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(std::string(newPassword), longest.toStdString());
    // The 63 characters and a terminator fill indices 0 to 63; index 64 keeps its pattern byte, so
    // no more than 64 bytes are written into TARVEL_PASSWORD_SIZE.
    EXPECT_EQ(newPassword[63], '\0');
    EXPECT_EQ(newPassword[64], 0x55);
    EXPECT_STREQ(result.password, "old");
}

TEST_F(KeyDialogs, EditsTakeSixtyThreeCharactersOfTheCodePage)
{
    TChangeKeyPasswordForm form;
    // The new-password edits start disabled until a device is current, so each edit is enabled
    // before text goes in.
    for (QLineEdit* edit : {form.KeyMediaFrame->PasswordEdit, form.NewPasswordEdit, form.NewPasswordREdit}) {
        edit->setEnabled(true);
        edit->insert(QStringLiteral("пароль€"));
        // A character outside the code page is refused, while Cyrillic letters and the euro sign
        // are kept.
        edit->insert(QStringLiteral("中"));
        EXPECT_EQ(edit->text(), QStringLiteral("пароль€"));
        EXPECT_EQ(edit->maxLength(), 63);
    }
}

// The help button, and F1 wherever the focus is in the dialog, show the password rules.
TEST_F(KeyDialogs, HelpButtonsAndF1ShowThePasswordRules)
{
    TWriteKeyForm write;
    TChangeKeyPasswordForm change;
    const std::pair<TKeyFormBase*, THelpButtonFrame*> dialogs[] = {{&write, write.HelpButtonFrame},
                                                                   {&change, change.HelpButtonFrame}};
    // Init-captures copy the bindings, since a lambda could not name structured bindings directly
    // before C++20.
    for (const auto& [dialog, help] : dialogs) {
        const std::function<void()> asks[] = {
            [help = help] { help->Button->click(); },
            [dialog = dialog] {
                QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
                QApplication::sendEvent(dialog->KeyMediaFrame->PasswordEdit, &f1);
            },
        };
        for (const auto& ask : asks) {
            bool shown = false;
            // Queued before each ask, which blocks in the help page's modal loop until the script
            // closes it.
            onModal<THelpPageForm>([&](THelpPageForm* page) {
                shown = true;
                EXPECT_EQ(page->TopMemo->text(), QStringLiteral("Вимоги до надійного пароля"));
                page->CloseButton->click();
            });
            ask();
            // The object name tells which dialog failed.
            EXPECT_TRUE(shown) << dialog->objectName().toStdString();
        }
    }
}

} // namespace
