/*
 * Edits one organisation profile in a tabbed modal dialog and stores it on OK. SetProfileId either
 * loads a stored profile or builds defaults for a new one, and ShowProfile copies FProfile into
 * the widgets. Chosen key files are held as streams in FKey, indexed by role, until saving. On OK,
 * ValidateProfile checks the fields, creates the catalog folders and test-reads each chosen key
 * through a temporary staging profile. CollectProfile then copies the widgets back into FProfile,
 * which is stored before the keys are written to the profile's own paths. Mail-account edits go to
 * InsertAccount, UpdateAccount and DeleteAccount at once, whether or not OK is pressed later.
 */
#include "client/ui/ProfileEditForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/data/Utils.h"
#include "client/core/ui/WindowSize.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/MailAccountEditForm.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace qax {

namespace {

const QString kInstalled = QStringLiteral("[Встановлено]");
const QString kNotInstalled = QStringLiteral("[Не встановлено]");
// Both parameter arrays are indexed by agency minus one, in the same order as the three catalog
// fields of Catalog().
const char* const kCatalogParams[] = {"catalog_quvra", "catalog_dpi", "catalog_dks"};
const char* const kEmailParams[] = {"email_quvra", "email_dpi", "email_dks"};
// Help contexts indexed by the current tab index, one entry for each of the four tabs; hiding the
// email tab leaves the indices unchanged.
const int kTabHelp[] = {1031, 1036, 1032, 1033};

// Accepts 8 to 10 digits, or any two characters followed by 6 digits: "12345678" and "АБ123456"
// pass, but "1234567" and "АБ12345" fail; the whole string must match.
bool CodeMatches(const QString& Code)
{
    static const QRegularExpression pattern(QStringLiteral("^((\\d{8,10})|(.{2}\\d{6}))$"));
    return pattern.match(Code).hasMatch();
}

// Maps a role value to the key-file path of that role; any value other than RoleBuh or RoleDir
// yields the stamp file.
QString KeyFile(const TProfile& Profile, int Role)
{
    return Role == TProfileEditForm::RoleBuh   ? GetKeyBuhFile(Profile)
           : Role == TProfileEditForm::RoleDir ? GetKeyDirFile(Profile)
                                               : GetKeyStampFile(Profile);
}

QString KeyPassword(const TProfile& Profile, int Role)
{
    return Role == TProfileEditForm::RoleBuh   ? Profile.KeyBuhPassword
           : Role == TProfileEditForm::RoleDir ? Profile.KeyDirPassword
                                               : Profile.KeyStampPassword;
}

// Writes the password through a reference chosen by the same role test as KeyPassword, so the two
// always pick the same field.
void SetKeyPassword(TProfile& Profile, int Role, const QString& Value)
{
    (Role == TProfileEditForm::RoleBuh   ? Profile.KeyBuhPassword
     : Role == TProfileEditForm::RoleDir ? Profile.KeyDirPassword
                                         : Profile.KeyStampPassword) = Value;
}

// Returns a reference so callers can both read and assign; index 0 is the first agency, 1 the tax
// inspection, and any other value the statistics committee.
QString& Catalog(TProfile& Profile, int Index)
{
    return Index == 0 ? Profile.CatalogOutQuvra : Index == 1 ? Profile.CatalogOutDpi : Profile.CatalogOutDks;
}

} // namespace

TProfileEditForm::TProfileEditForm(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("ProfileEditForm"));
    setWindowTitle(QStringLiteral("Параметри підприємства"));
    auto* outer = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    outer->addWidget(PageControl);

    // Tab "Загальні"
    auto* general = new QWidget(PageControl);
    general->setObjectName(QStringLiteral("TabGeneral"));
    auto* generalLayout = new QVBoxLayout(general);
    auto* organization = new QGroupBox(QStringLiteral("Організація"), general);
    auto* orgLayout = new QVBoxLayout(organization);
    orgLayout->addWidget(
        new QLabel(QStringLiteral("Назва організації / Прізвище приватної особи-підприємця"), organization));
    EditOrganization = new QLineEdit(organization);
    EditOrganization->setObjectName(QStringLiteral("EditOrganization"));
    orgLayout->addWidget(EditOrganization);
    orgLayout->addWidget(new QLabel(QStringLiteral("Код ЄДРПО /  ДРФО або номер паспорту :"), organization));
    EditEDRPO = new QLineEdit(organization);
    EditEDRPO->setObjectName(QStringLiteral("EditEDRPO"));
    EditEDRPO->setMaxLength(10);
    orgLayout->addWidget(EditEDRPO);
    generalLayout->addWidget(organization);
    auto* signs = new QGroupBox(QStringLiteral("Підпис звітів"), general);
    auto* signsLayout = new QVBoxLayout(signs);
    CheckBoxUseAccountantSign = new QCheckBox(QStringLiteral("Використовувати підпис бухгалтера"), signs);
    CheckBoxUseAccountantSign->setObjectName(QStringLiteral("CheckBoxUseAccountantSign"));
    CheckBoxUseStampSign = new QCheckBox(QStringLiteral("Використовувати печатку підприємства"), signs);
    CheckBoxUseStampSign->setObjectName(QStringLiteral("CheckBoxUseStampSign"));
    CheckBoxUseDirectorSign =
        new QCheckBox(QStringLiteral("Використовувати підпис директора / приватного підприємця"), signs);
    CheckBoxUseDirectorSign->setObjectName(QStringLiteral("CheckBoxUseDirectorSign"));
    // The director signature is always in use: the box stays checked and the user cannot change
    // it.
    CheckBoxUseDirectorSign->setChecked(true);
    CheckBoxUseDirectorSign->setEnabled(false);
    for (QCheckBox* box : {CheckBoxUseAccountantSign, CheckBoxUseStampSign, CheckBoxUseDirectorSign}) {
        signsLayout->addWidget(box);
    }
    generalLayout->addWidget(signs);
    auto* after = new QGroupBox(QStringLiteral("Після захисту звіти"), general);
    auto* afterLayout = new QHBoxLayout(after);
    RadioButtonSaveToFile = new QRadioButton(QStringLiteral("Зберегти у файл"), after);
    RadioButtonSaveToFile->setObjectName(QStringLiteral("RadioButtonSaveToFile"));
    RadioButtonSendViaEmail = new QRadioButton(QStringLiteral("Відправити електронною поштою"), after);
    RadioButtonSendViaEmail->setObjectName(QStringLiteral("RadioButtonSendViaEmail"));
    afterLayout->addWidget(RadioButtonSaveToFile);
    afterLayout->addWidget(RadioButtonSendViaEmail);
    generalLayout->addWidget(after);
    CheckBoxSeparateSign = new QCheckBox(QStringLiteral("Використовувати роздільне підписування"), general);
    CheckBoxSeparateSign->setObjectName(QStringLiteral("CheckBoxSeparateSign"));
    generalLayout->addWidget(CheckBoxSeparateSign);
    generalLayout->addStretch(1);
    PageControl->addTab(general, QStringLiteral("Загальні"));

    // Tab "Ключі"
    auto* keys = new QWidget(PageControl);
    keys->setObjectName(QStringLiteral("TabKeys"));
    auto* keysLayout = new QVBoxLayout(keys);
    // These arrays are indexed by the role value, so their order must follow the values of
    // RoleBuh, RoleDir and RoleStamp.
    const char* const groupNames[] = {"GroupBoxKeyBuh", "GroupBoxKeyDir", "GroupBoxKeyStamp"};
    const char* const groupCaptions[] = {"Ключ бухгалтера", "Ключ директора", "Ключ печатки"};
    const char* const editNames[] = {"EditKeyBuh", "EditKeyDir", "EditKeyStamp"};
    const char* const passNames[] = {"EditKeyBuhPass", "EditKeyDirPass", "EditKeyStampPass"};
    for (int role = 0; role < 3; ++role) {
        auto* group = new QGroupBox(QString::fromUtf8(groupCaptions[role]), keys);
        group->setObjectName(QString::fromLatin1(groupNames[role]));
        auto* grid = new QHBoxLayout(group);
        // The field is read-only and shows only whether a key is installed; ShowKeyStates rewrites
        // it after every change.
        EditKey[role] = new QLineEdit(kNotInstalled, group);
        EditKey[role]->setObjectName(QString::fromLatin1(editNames[role]));
        EditKey[role]->setReadOnly(true);
        auto* open = new QPushButton(QStringLiteral("Обрати..."), group);
        open->setObjectName(QString::fromLatin1(editNames[role]) + QStringLiteral("Open"));
        auto* clear = new QPushButton(QStringLiteral("Очистити"), group);
        clear->setObjectName(QString::fromLatin1(editNames[role]) + QStringLiteral("Clear"));
        EditKeyPass[role] = new QLineEdit(group);
        EditKeyPass[role]->setObjectName(QString::fromLatin1(passNames[role]));
        EditKeyPass[role]->setEchoMode(QLineEdit::Password);
        grid->addWidget(EditKey[role], 1);
        grid->addWidget(open);
        grid->addWidget(clear);
        grid->addWidget(new QLabel(QStringLiteral("Пароль"), group));
        grid->addWidget(EditKeyPass[role], 1);
        GroupBoxKey[role] = group;
        // The role is captured by value, so each button acts on its own key group after the loop
        // ends.
        connect(open, &QPushButton::clicked, this, [this, role] {
            QFileDialog dialog(this, QString(), QString(), QStringLiteral("Приватні ключі (Key-6.dat)"));
            dialog.setObjectName(QStringLiteral("OpenDialogKeys"));
            dialog.setFileMode(QFileDialog::ExistingFile);
            platform::prepareFileDialog(dialog);
            // Preselects the expected key file name so that the user usually only has to pick the
            // folder.
            dialog.selectFile(QStringLiteral("Key-6.dat"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                ChooseKeyFile(role, dialog.selectedFiles().constFirst());
            }
        });
        // An empty name makes ChooseKeyFile drop the key of this role.
        connect(clear, &QPushButton::clicked, this, [this, role] { ChooseKeyFile(role, QString()); });
        connect(EditKeyPass[role], &QLineEdit::textEdited, this, [this] { Changed(); });
    }
    // Accountant, director, stamp from the top.
    keysLayout->addWidget(GroupBoxKey[RoleBuh]);
    keysLayout->addWidget(GroupBoxKey[RoleDir]);
    keysLayout->addWidget(GroupBoxKey[RoleStamp]);
    keysLayout->addWidget(new QLabel(QStringLiteral("Паролі зберігаються в базі даних у зашифрованому вигляді"), keys));
    keysLayout->addStretch(1);
    PageControl->addTab(keys, QStringLiteral("Ключі"));

    // Tab "Каталоги"
    auto* catalogs = new QWidget(PageControl);
    catalogs->setObjectName(QStringLiteral("TabCatalogs"));
    auto* catalogsLayout = new QVBoxLayout(catalogs);
    catalogsLayout->addWidget(new QLabel(QStringLiteral("Каталоги для захищених звітів та квитанцій"), catalogs));
    const char* const catalogCaptions[] = {"КВРА", "Податкової Інспекції", "Комітету Статистики"};
    const char* const catalogNames[] = {"EditCatalogOutQuvra", "EditCatalogOutDpi", "EditCatalogOutDks"};
    for (int i = 0; i < 3; ++i) {
        auto* group = new QGroupBox(QString::fromUtf8(catalogCaptions[i]), catalogs);
        auto* row = new QHBoxLayout(group);
        EditCatalogOut[i] = new QLineEdit(group);
        EditCatalogOut[i]->setObjectName(QString::fromLatin1(catalogNames[i]));
        auto* browse = new QPushButton(QStringLiteral("..."), group);
        browse->setToolTip(QStringLiteral("Обрати каталог"));
        row->addWidget(EditCatalogOut[i], 1);
        row->addWidget(browse);
        catalogsLayout->addWidget(group);
        // A cancelled folder dialog leaves the field as it was; note that setText does not emit
        // textEdited, so choosing a folder here does not call Changed.
        connect(browse, &QPushButton::clicked, this, [this, i] {
            QString path = EditCatalogOut[i]->text();
            if (BrowseForFolder(path, QStringLiteral("Каталог для підписаних звітів та квитанцій"), this)) {
                EditCatalogOut[i]->setText(path);
            }
        });
        connect(EditCatalogOut[i], &QLineEdit::textEdited, this, [this] { Changed(); });
    }
    catalogsLayout->addStretch(1);
    PageControl->addTab(catalogs, QStringLiteral("Каталоги"));

    // Tab "Електронна пошта"
    TabEmail = new QWidget(PageControl);
    TabEmail->setObjectName(QStringLiteral("TabEmail"));
    auto* emailLayout = new QVBoxLayout(TabEmail);
    auto* addresses = new QGroupBox(QStringLiteral("Поштові адреси серверів"), TabEmail);
    auto* addressForm = new QFormLayout(addresses);
    const char* const addressCaptions[] = {"КВРА", "Податкової", "Статистики"};
    for (int i = 0; i < 3; ++i) {
        EditEmailAddress[i] = new QLineEdit(addresses);
        EditEmailAddress[i]->setReadOnly(true);
        addressForm->addRow(QString::fromUtf8(addressCaptions[i]), EditEmailAddress[i]);
    }
    emailLayout->addWidget(addresses);
    auto* accounts = new QGroupBox(QStringLiteral("Поштові акаунти"), TabEmail);
    auto* accountsLayout = new QVBoxLayout(accounts);
    auto* tools = new QToolBar(accounts);
    // Actions are owned by the dialog, so they are freed with it even though the delete action is
    // never added to the toolbar.
    auto newAction = [this](const char* Name, const char* Caption, const char* Hint) {
        auto* action = new QAction(QString::fromUtf8(Caption), this);
        action->setObjectName(QString::fromLatin1(Name));
        action->setToolTip(QString::fromUtf8(Hint));
        return action;
    };
    ActionAccountAdd = newAction("ActionAccountAdd", "Додати акаунт", "Додати поштовий акаунт");
    ActionAccountEdit = newAction("ActionAccountEdit", "Редагувати", "Редагувати виділений поштовий акаунт");
    ActionAccountSetDefault =
        newAction("ActionAccountSetDefault", "Зробити основним", "Позначити виділений акаунт основним");
    ActionAccountDel = newAction("ActionAccountDel", "Видалити", "Видалити виділений поштовий акаунт");
    tools->addAction(ActionAccountAdd);
    tools->addAction(ActionAccountEdit);
    tools->addAction(ActionAccountSetDefault);
    connect(ActionAccountAdd, &QAction::triggered, this, [this] { ActionAccountAddExecute(); });
    connect(ActionAccountEdit, &QAction::triggered, this, [this] { ActionAccountEditExecute(); });
    connect(ActionAccountSetDefault, &QAction::triggered, this, [this] { ActionAccountSetDefaultExecute(); });
    connect(ActionAccountDel, &QAction::triggered, this, [this] { ActionAccountDelExecute(); });
    ListViewAccounts = new QListWidget(accounts);
    ListViewAccounts->setObjectName(QStringLiteral("ListViewAccounts"));
    ListViewAccounts->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Deleting is offered only in the list's context menu, not on the toolbar.
    ListViewAccounts->addActions({ActionAccountSetDefault, ActionAccountEdit, ActionAccountDel});
    connect(ListViewAccounts, &QListWidget::itemDoubleClicked, this, [this] { ActionAccountEditExecute(); });
    accountsLayout->addWidget(tools);
    accountsLayout->addWidget(ListViewAccounts);
    emailLayout->addWidget(accounts);
    PageControl->addTab(TabEmail, QStringLiteral("Електронна пошта"));

    auto* buttons = new QHBoxLayout();
    auto* help = new QPushButton(QStringLiteral("?"), this);
    help->setToolTip(QStringLiteral("Допомога"));
    help->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Скасувати"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    // The help context is computed when it is asked for, so it follows whichever tab is showing at
    // that moment.
    SetHelpContext(this, [this] { return kTabHelp[PageControl->currentIndex()]; });
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpOf(this); });
    connect(ok, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    connect(EditOrganization, &QLineEdit::textEdited, this, [this] { Changed(); });
    connect(EditEDRPO, &QLineEdit::textEdited, this, [this] { Changed(); });
    // A checked accountant signature forces the stamp on; unchecking it drops the accountant key.
    // Together with the stamp handler this keeps the rule that the accountant signature is only
    // used together with the stamp.
    connect(CheckBoxUseAccountantSign, &QCheckBox::clicked, this, [this] {
        if (CheckBoxUseAccountantSign->isChecked()) {
            CheckBoxUseStampSign->setChecked(true);
        } else {
            FKey[RoleBuh].reset();
        }
        UpdateSeparateSign();
        Changed();
    });
    // Dropping the stamp also drops the accountant signature and both keys, so the
    // accountant-without-stamp state never arises from the UI.
    connect(CheckBoxUseStampSign, &QCheckBox::clicked, this, [this] {
        if (!CheckBoxUseStampSign->isChecked()) {
            CheckBoxUseAccountantSign->setChecked(false);
            FKey[RoleStamp].reset();
            FKey[RoleBuh].reset();
        }
        UpdateSeparateSign();
        Changed();
    });
    connect(CheckBoxSeparateSign, &QCheckBox::clicked, this, [this] { Changed(); });
    for (QRadioButton* radio : {RadioButtonSaveToFile, RadioButtonSendViaEmail}) {
        connect(radio, &QRadioButton::clicked, this, [this] {
            ShowEmailTab();
            Changed();
        });
    }
    // Switching to the keys or catalogs tab validates the code and may jump back to the general
    // tab through Fail.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int Index) { PageControlChange(Index); });
    PageControl->setCurrentIndex(0);
    // Makes the dialog at least this large, or large enough for its contents.
    SetMinimumSizeToFit(this, QSize(480, 420));
}

TProfileEditForm::~TProfileEditForm() = default;

// Agency 0 throws; any other value outside 1 to 3 yields an empty string, and 1 to 3 pick the
// configuration parameter for that agency.
QString TProfileEditForm::DefaultCatalog(int Agency)
{
    if (Agency == 0) {
        throw Error(QStringLiteral("Невідома установа."));
    }
    if (Agency < 1 || Agency > 3) {
        return QString();
    }
    QString param = Core::Configuration()->GetParam(QString::fromLatin1(kCatalogParams[Agency - 1]), QString());
    // Backslashes become slashes. For example, documents "/home/u/Documents" and a parameter
    // "\Out\Dpi\" give "/home/u/Documents/Out/Dpi/".
    param.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The parameter is a folder without its drive; the reports sent are documents the user keeps, so what stands
    // in for the drive is the user's documents folder (by the desktop's user folders, else ~/Documents).
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        documents = QDir::homePath();
    }
    // Avoids a double slash when the documents path already ends with '/' and the parameter begins
    // with one.
    if (documents.endsWith(QLatin1Char('/')) && param.startsWith(QLatin1Char('/'))) {
        documents.chop(1);
    }
    return documents + param;
}

// A non-zero Value loads that profile; zero starts a new profile with stamp signing, default
// catalogs and, if any mail account exists, sending by email.
void TProfileEditForm::SetProfileId(int32_t Value)
{
    FProfile = TProfile();
    if (Value != 0) {
        LoadProfile(Value, FProfile);
        ShowProfile();
        // Runs after ShowProfile, so FillAccountList can still set a missing default account on
        // the loaded profile.
        LoadAccountList();
        return;
    }
    FProfile.SignType = stSignTwo;
    for (int i = 0; i < 3; ++i) {
        // Agencies are numbered from 1, so the catalog at index i gets DefaultCatalog(i + 1);
        // index 0 is never passed, which would throw.
        Catalog(FProfile, i) = DefaultCatalog(i + 1);
    }
    if (LoadAccountList()) {
        FProfile.SignAfterAction = asSendWiaEmail;
    }
    ShowProfile();
}

void TProfileEditForm::ShowProfile()
{
    EditOrganization->setText(FProfile.name);
    EditEDRPO->setText(FProfile.Code);
    // stSignOne means no stamp and no accountant; stSignTwo means stamp only; stSignThree means
    // both.
    CheckBoxUseStampSign->setChecked(FProfile.SignType != stSignOne);
    CheckBoxUseAccountantSign->setChecked(FProfile.SignType == stSignThree);
    // Must run before the next line, which checks the separate-sign box only if it is enabled,
    // that is, only if the accountant or the stamp is used.
    UpdateSeparateSign();
    CheckBoxSeparateSign->setChecked(FProfile.SignSeparate && CheckBoxSeparateSign->isEnabled());
    RadioButtonSaveToFile->setChecked(FProfile.SignAfterAction == asSaveToFile);
    RadioButtonSendViaEmail->setChecked(FProfile.SignAfterAction == asSendWiaEmail);
    ShowEmailTab();
    for (int i = 0; i < 3; ++i) {
        EditCatalogOut[i]->setText(Catalog(FProfile, i));
        EditEmailAddress[i]->setText(Core::Configuration()->GetParam(QString::fromLatin1(kEmailParams[i]), QString()));
    }
    for (int role = 0; role < 3; ++role) {
        FKey[role].reset();
        // A key is loaded only for a profile with a code and only when its file exists; otherwise
        // the role shows as not installed.
        if (!FProfile.Code.isEmpty() && QFileInfo::exists(KeyFile(FProfile, role))) {
            FKey[role] = Core::NewStream(KeyFile(FProfile, role));
        }
        EditKeyPass[role]->setText(KeyPassword(FProfile, role));
    }
    ShowKeyStates();
    // Showing a profile counts as unchanged, so closing right after opening asks nothing.
    FDataWasChanged = false;
}

// Drops the keys of roles whose signature is switched off before labelling all three, so a hidden
// group can never keep a key. Any role without a key also loses its password.
void TProfileEditForm::ShowKeyStates()
{
    if (!CheckBoxUseStampSign->isChecked()) {
        FKey[RoleStamp].reset();
    }
    if (!CheckBoxUseAccountantSign->isChecked()) {
        FKey[RoleBuh].reset();
    }
    for (int role : {RoleDir, RoleBuh, RoleStamp}) {
        EditKey[role]->setText(FKey[role] ? kInstalled : kNotInstalled);
        if (!FKey[role]) {
            EditKeyPass[role]->clear();
        }
    }
}

// Separate signing needs a second signature, so it is disabled and unchecked when neither
// accountant nor stamp is used.
void TProfileEditForm::UpdateSeparateSign()
{
    const bool any = CheckBoxUseAccountantSign->isChecked() || CheckBoxUseStampSign->isChecked();
    CheckBoxSeparateSign->setEnabled(any);
    if (!any) {
        CheckBoxSeparateSign->setChecked(false);
    }
}

void TProfileEditForm::ShowEmailTab()
{
    // Tab 3 is the email tab; it is hidden unless reports are to be sent by email.
    PageControl->setTabVisible(3, RadioButtonSendViaEmail->isChecked());
}

void TProfileEditForm::PageControlChange(int Index)
{
    // Tab 1 shows only the key groups of the signatures in use; the director group is always
    // shown.
    if (Index == 1) {
        GroupBoxKey[RoleStamp]->setVisible(CheckBoxUseStampSign->isChecked());
        GroupBoxKey[RoleDir]->setVisible(true);
        GroupBoxKey[RoleBuh]->setVisible(CheckBoxUseAccountantSign->isChecked());
        ShowKeyStates();
    }
    if (Index == 1 || Index == 2) {
        CompleteDefaultCatalogs();
    }
}

// Appends the code to each catalog that still equals its default. For example,
// "/home/u/Documents/Out/Dpi/" with code "12345678" becomes "/home/u/Documents/Out/Dpi/12345678".
// Since the result no longer equals the default, a second call leaves it alone.
void TProfileEditForm::CompleteDefaultCatalogs()
{
    const QString code = EditEDRPO->text().trimmed();
    if (code.isEmpty()) {
        // Fail switches back to tab 0 with signals blocked, so this tab change does not re-enter
        // PageControlChange.
        Fail(0, QStringLiteral("Вкажіть код ЄДРПО / ДРФО."), EditEDRPO);
        return;
    }
    if (!CodeMatches(code)) {
        Fail(0,
             QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у "
                            "форматі AA000000."),
             EditEDRPO);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (EditCatalogOut[i]->text() == DefaultCatalog(i + 1)) {
            EditCatalogOut[i]->setText(DefaultCatalog(i + 1) + code);
        }
    }
}

// An empty name removes the key. A name that is not an existing file leaves the current key
// unchanged, but the labels are still refreshed and Changed is still called.
void TProfileEditForm::ChooseKeyFile(int Role, const QString& FileName)
{
    if (FileName.isEmpty()) {
        FKey[Role].reset();
    } else if (QFileInfo(FileName).isFile()) {
        FKey[Role] = Core::NewStream(FileName);
    }
    ShowKeyStates();
    Changed();
}

// Always returns false, so validators can end with return Fail(...). Owned false shows the warning
// without this dialog as owner, and an empty Text shows nothing.
bool TProfileEditForm::Fail(int Tab, const QString& Text, QWidget* Focus, bool Owned)
{
    // Signals are blocked so that moving to the failing tab does not run PageControlChange and its
    // code check again.
    PageControl->blockSignals(true);
    PageControl->setCurrentIndex(Tab);
    PageControl->blockSignals(false);
    if (!Text.isEmpty()) {
        ShowWarningMessage(Text, Owned ? this : nullptr);
    }
    // Focus is moved only to a widget that can take it; a control on a hidden tab or in a hidden
    // group is skipped.
    if (Focus && Focus->isVisible() && Focus->isEnabled()) {
        Focus->setFocus();
    }
    return false;
}

// A copy of the profile that differs only in its code, which gains a "staging-" prefix. The key
// paths derived from it are used for test reads, not the paths of the real code.
TProfile TProfileEditForm::StagingProfile() const
{
    TProfile staged = FProfile;
    staged.Code = QStringLiteral("staging-") + EditEDRPO->text().trimmed();
    return staged;
}

// A role with a key gets its file written, after its folder is created; a role without one has any
// existing file deleted. This way the files on disk match FKey.
void TProfileEditForm::WriteKeyFiles(const TProfile& Target) const
{
    for (int role : {RoleBuh, RoleStamp, RoleDir}) {
        const QString file = KeyFile(Target, role);
        if (FKey[role]) {
            ForcePrivateFolders(QFileInfo(file).path());
            FKey[role]->SaveToFile(file);
        } else if (QFileInfo::exists(file)) {
            DeleteFileEx(file);
        }
    }
}

// Writes the staged key files and registers their folders, then reads each chosen key with the
// password typed for it. It returns true when every present key reads and is of the right kind,
// including when no key is chosen.
bool TProfileEditForm::ReadStagedKeys(const TProfile& Staged)
{
    WriteKeyFiles(Staged);
    RegisterKeyFolders(Staged);

    struct TKeyCheck
    {
        int Role;
        const char* WrongKind;
        bool MustBeStamp;
    };

    const TKeyCheck checks[] = {{RoleBuh, "Замість ключа бухгалтера обрано цифрову печатку.", false},
                                {RoleDir, "Замість ключа директора обрано цифрову печатку.", false},
                                {RoleStamp, "Замість ключа цифрової печатки обрано ключ підпису.", true}};
    for (const TKeyCheck& check : checks) {
        if (!FKey[check.Role]) {
            continue;
        }
        // The typed password is set on a copy, so the staged profile keeps its stored passwords
        // for the other roles.
        TProfile withPassword = Staged;
        SetKeyPassword(withPassword, check.Role, EditKeyPass[check.Role]->text());
        TKeyMedia media;
        if (check.Role == RoleBuh) {
            GetKeyBuhMedia(withPassword, media);
        } else if (check.Role == RoleDir) {
            GetKeyDirMedia(withPassword, media);
        } else {
            GetKeyStampMedia(withPassword, media);
        }
        TCertOwnerInfo info;
        if (!Core::CryptoManager()->ReadPrivateKey(media, info)) {
            // A key that cannot be read fails on the keys tab with no warning of its own, and
            // focus goes to that role's password.
            return Fail(1, QString(), EditKeyPass[check.Role]);
        }
        // Accountant and director keys must not be stamps, and the stamp key must be one.
        if (info.Stamp != check.MustBeStamp) {
            return Fail(1, QString::fromUtf8(check.WrongKind), nullptr, false);
        }
    }
    return true;
}

// Checks run in this order: name, code, catalogs present, catalogs absolute and creatable, keys,
// mail accounts. The first failure shows its tab and stops. Catalog folders are created here even
// when a later check fails.
bool TProfileEditForm::ValidateProfile()
{
    const QString code = EditEDRPO->text().trimmed();
    if (EditOrganization->text().trimmed().isEmpty()) {
        return Fail(0, QStringLiteral("Вкажіть назву організації."), EditOrganization);
    }
    if (code.isEmpty()) {
        return Fail(0, QStringLiteral("Вкажіть код ЄДРПО / ДРФО."), EditEDRPO);
    }
    if (!CodeMatches(code)) {
        return Fail(0,
                    QStringLiteral("Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер "
                                   "паспорту у форматі AA000000."),
                    EditEDRPO);
    }
    const char* const missing[] = {"Вкажіть каталог для підписаних звітів та квитанцій КВРА.",
                                   "Вкажіть каталог для підписаних звітів та квитанцій Податкової Інспецій.",
                                   "Вкажіть каталог для підписаних звітів та квитанцій Комітету Статистики."};
    for (int i = 0; i < 3; ++i) {
        // Trims the field itself, so the trimmed path is what is saved later.
        EditCatalogOut[i]->setText(EditCatalogOut[i]->text().trimmed());
        if (EditCatalogOut[i]->text().isEmpty()) {
            return Fail(2, QString::fromUtf8(missing[i]), EditCatalogOut[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // A relative catalog would name another folder whenever the program starts elsewhere.
        if (QDir::isRelativePath(EditCatalogOut[i]->text()) || !ForcePrivateFolders(EditCatalogOut[i]->text())) {
            return Fail(2,
                        QStringLiteral("Неможливо створити каталог %1. Перевірте правильність шляху.")
                            .arg(EditCatalogOut[i]->text()),
                        EditCatalogOut[i]);
        }
    }
    const TProfile staged = StagingProfile();
    bool keysRead = false;
    {
        // The destructor removes the folder two levels above the staged director key file when the
        // block ends, including when ReadStagedKeys throws.
        struct RemoveStaging
        {
            QString Folder;

            ~RemoveStaging() { QDir(Folder).removeRecursively(); }
        } remove{QFileInfo(QFileInfo(GetKeyDirFile(staged)).path()).path()};

        keysRead = ReadStagedKeys(staged);
    }
    if (!keysRead) {
        // The key media point at the profile's own folders again.
        if (FProfile.Id != 0 && !FProfile.Code.isEmpty()) {
            RegisterKeyFolders(FProfile);
        }
        return false;
    }
    // Sending by email needs at least one mail account; otherwise the check fails on the email
    // tab.
    if (RadioButtonSendViaEmail->isChecked() && FMailAccounts.isEmpty()) {
        return Fail(3, QStringLiteral("Створіть хоча б один обліковий запис елекронної пошти."), ListViewAccounts);
    }
    return true;
}

// Copies the widgets into FProfile. Accountant-without-stamp matches no branch and would leave
// SignType unchanged, but the check-box handlers never allow that combination.
void TProfileEditForm::CollectProfile()
{
    FProfile.name = EditOrganization->text();
    FProfile.Code = EditEDRPO->text().trimmed();
    const bool buh = CheckBoxUseAccountantSign->isChecked();
    const bool stamp = CheckBoxUseStampSign->isChecked();
    if (!buh && !stamp) {
        FProfile.SignType = stSignOne;
    } else if (!buh && stamp) {
        FProfile.SignType = stSignTwo;
    } else if (buh && stamp) {
        FProfile.SignType = stSignThree;
    }
    FProfile.SignAfterAction = RadioButtonSaveToFile->isChecked() ? asSaveToFile : asSendWiaEmail;
    FProfile.SignSeparate = CheckBoxSeparateSign->isChecked();
    for (int i = 0; i < 3; ++i) {
        QString folder = EditCatalogOut[i]->text();
        // Stored catalogs always end in '/'; for example, "/data/out" is saved as "/data/out/".
        if (!folder.endsWith(QLatin1Char('/'))) {
            folder += QLatin1Char('/');
        }
        Catalog(FProfile, i) = folder;
    }
    for (int role = 0; role < 3; ++role) {
        SetKeyPassword(FProfile, role, EditKeyPass[role]->text());
    }
}

// Profile data is stored before the key files are written to the profile's paths. Return code 1 is
// what EditProfile treats as saved.
void TProfileEditForm::ButtonOKClick()
{
    if (!ValidateProfile()) {
        return;
    }
    // Validation has already accepted the code, so this only appends it to catalogs still at their
    // defaults.
    CompleteDefaultCatalogs();
    CollectProfile();
    if (FProfile.Id == 0) {
        NewProfile(FProfile);
    } else {
        SaveProfile(FProfile.Id, FProfile);
    }
    WriteKeyFiles(FProfile);
    RegisterKeyFolders(FProfile);
    FDataWasChanged = false;
    done(1);
}

// Unchanged data closes at once. Answer 7 closes without saving; answer 6 tries to save. Any other
// answer, and answer 6 too, returns false, because a successful save closes the dialog itself
// through done(1).
bool TProfileEditForm::CloseQuery()
{
    if (!FDataWasChanged) {
        return true;
    }
    const int answer = AskYesNoCancel(QStringLiteral("Профіль було змінено, зберегти зміни?"), this, kOperatorCaption);
    if (answer == 7) {
        return true;
    }
    if (answer == 6) {
        // A failing check has shown its warning; the dialog stays open so that the edits are not lost.
        ButtonOKClick();
    }
    return false;
}

void TProfileEditForm::closeEvent(QCloseEvent* Event)
{
    if (CloseQuery()) {
        // Calls the base reject directly so that the overridden reject does not ask a second time.
        QDialog::reject();
        Event->accept();
        return;
    }
    Event->ignore();
}

// Cancel, Escape and closeEvent all come through CloseQuery, so unsaved edits are never dropped
// without asking.
void TProfileEditForm::reject()
{
    if (CloseQuery()) {
        QDialog::reject();
    }
}

// Reloads every stored account and refreshes the list; the result tells whether any account
// exists.
bool TProfileEditForm::LoadAccountList()
{
    FMailAccounts.clear();
    LoadAccounts(FMailAccounts);
    FillAccountList();
    return !FMailAccounts.isEmpty();
}

void TProfileEditForm::FillAccountList()
{
    // A profile without a default account takes the first account's. For example, accounts with
    // Ids 5 and 9 and default 0 make 5 the default and mark the first item as main. An empty list
    // resets the default to 0.
    if (FProfile.DefaultAccountId == 0 && !FMailAccounts.isEmpty()) {
        FProfile.DefaultAccountId = FMailAccounts.first().Id;
    }
    if (FMailAccounts.isEmpty()) {
        FProfile.DefaultAccountId = 0;
    }
    ListViewAccounts->clear();
    for (int i = 0; i < FMailAccounts.size(); ++i) {
        const TEmailAccount& account = FMailAccounts[i];
        auto* item = new QListWidgetItem(account.POPUser, ListViewAccounts);
        // Each item keeps its index in FMailAccounts, which the action handlers use to find the
        // account; the index stays valid only until the list is reloaded.
        item->setData(Qt::UserRole, i);
        if (account.Id == FProfile.DefaultAccountId) {
            item->setText(account.POPUser + QStringLiteral(" (основний)"));
            item->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        }
    }
}

void TProfileEditForm::ActionAccountAddExecute()
{
    TEmailAccount account;
    if (EditMailAccount(account, false, this)) {
        InsertAccount(account);
        // Reloads from storage, so the list shows the account as it was stored.
        LoadAccountList();
    }
}

void TProfileEditForm::ActionAccountEditExecute()
{
    QListWidgetItem* item = ListViewAccounts->currentItem();
    if (!item) {
        return;
    }
    // Edits a copy, so FMailAccounts changes only through the reload after a confirmed edit.
    TEmailAccount account = FMailAccounts[item->data(Qt::UserRole).toInt()];
    if (EditMailAccount(account, false, this)) {
        UpdateAccount(account);
        LoadAccountList();
    }
}

void TProfileEditForm::ActionAccountDelExecute()
{
    QListWidgetItem* item = ListViewAccounts->currentItem();
    if (!item) {
        return;
    }
    const TEmailAccount account = FMailAccounts[item->data(Qt::UserRole).toInt()];
    // Deleting the default account clears the default; the reload then makes the first remaining
    // account the default.
    if (account.Id == FProfile.DefaultAccountId) {
        FProfile.DefaultAccountId = 0;
    }
    // No confirmation is asked before the account is deleted.
    DeleteAccount(account.Id);
    LoadAccountList();
}

void TProfileEditForm::ActionAccountSetDefaultExecute()
{
    QListWidgetItem* item = ListViewAccounts->currentItem();
    if (!item) {
        return;
    }
    // Changes only FProfile, which is stored when OK is pressed; the list is redrawn without
    // reading the accounts again.
    FProfile.DefaultAccountId = FMailAccounts[item->data(Qt::UserRole).toInt()].Id;
    FillAccountList();
}

// With no owner, the dialog is parented to the main window. Id is updated only when the dialog
// ends with code 1, the code used by ButtonOKClick.
bool EditProfile(int32_t& Id, QWidget* Owner)
{
    TProfileEditForm form(Owner ? Owner : MainWindow());
    form.SetProfileId(Id);
    if (form.exec() != 1) {
        return false;
    }
    Id = form.ProfileId();
    return true;
}

} // namespace qax
