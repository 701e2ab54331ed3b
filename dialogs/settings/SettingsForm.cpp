/*
 * Implements the provider-side settings dialog. A CASettingsGroups adapter forwards every group
 * read and write to the context's settings object, and the shared page logic in TSettingsPages
 * reads, resets and checks the settings through it. On first show the form reads the settings,
 * falling back to defaults with a warning. In restricted mode it turns off and leaves out the TSP,
 * LDAP and CMP pages. Whenever the folder edit differs from openedFolder_, applying, leaving the
 * file-store page or browsing a new folder reopens the certificate and CRL stores, and a failed
 * reopen keeps the user on the file-store page.
 */
#include "SettingsForm.h"

#include "dialogs/keys/FolderChooser.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ProcessStateForm.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include "platform/MessageBox.h"
#include "qax/FileIo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <string>

namespace tarvel {

namespace {

// The groups through the provider's settings object.
class CASettingsGroups : public SettingsGroups
{
public:
    // With a null object every call returns 0, which the page logic treats as a failed read or
    // write; the form starts with such groups until SetContext replaces them.
    explicit CASettingsGroups(CASettingsObject* object)
        : o_(object)
    {}

    int GetFileStore(FileStoreSettings* out) override { return o_ ? o_->ops->GetFileStore(o_, out) : 0; }

    int SetFileStore(const FileStoreSettings* in) override { return o_ ? o_->ops->SetFileStore(o_, in) : 0; }

    int GetProxy(ProxySettings* out) override { return o_ ? o_->ops->GetProxy(o_, out) : 0; }

    int SetProxy(const ProxySettings* in) override { return o_ ? o_->ops->SetProxy(o_, in) : 0; }

    int GetTSP(TSPSettings* out) override { return o_ ? o_->ops->GetTSP(o_, out) : 0; }

    int SetTSP(const TSPSettings* in) override { return o_ ? o_->ops->SetTSP(o_, in) : 0; }

    int GetOCSP(OCSPSettings* out) override { return o_ ? o_->ops->GetOCSP(o_, out) : 0; }

    int SetOCSP(const OCSPSettings* in) override { return o_ ? o_->ops->SetOCSP(o_, in) : 0; }

    int GetLDAP(LDAPSettings* out) override { return o_ ? o_->ops->GetLDAP(o_, out) : 0; }

    int SetLDAP(const LDAPSettings* in) override { return o_ ? o_->ops->SetLDAP(o_, in) : 0; }

    int GetMode(int32_t* offline) override { return o_ ? o_->ops->GetMode(o_, offline) : 0; }

    int SetMode(const int32_t* offline) override { return o_ ? o_->ops->SetMode(o_, offline) : 0; }

    int GetCMP(CMPSettings* out) override { return o_ ? o_->ops->GetCMP(o_, out) : 0; }

    int SetCMP(const CMPSettings* in) override { return o_ ? o_->ops->SetCMP(o_, in) : 0; }

private:
    CASettingsObject* o_;
};

// The non-host layout: all six pages in this order, with warnings indexed like the pages (0 for
// the file store through 5 for CMP). host is off, so the folder line gets a browse button and the
// TSP and OCSP pages get menu buttons.
TSettingsPages::Variant settingsVariant()
{
    TSettingsPages::Variant v;
    v.host = false;
    v.order = {TSettingsPages::FileStorePage,
               TSettingsPages::ProxyPage,
               TSettingsPages::TSPPage,
               TSettingsPages::OCSPPage,
               TSettingsPages::LDAPPage,
               TSettingsPages::CMPPage};
    v.warnings[0] = "Виникла помилка при записі параметрів файлового сховища у системний реєстр";
    v.warnings[1] = "Виникла помилка при записі параметрів proxy-сервера у системний реєстр";
    v.warnings[2] = "Виникла помилка при записі параметрів TSP-сервера у системний реєстр";
    v.warnings[3] = "Виникла помилка при записі параметрів OCSP-сервера у системний реєстр";
    v.warnings[4] = "Виникла помилка при записі параметрів LDAP-сервера у системний реєстр";
    v.warnings[5] = "Виникла помилка при записі параметрів CMP-сервера у системний реєстр";
    v.emptyFolder = "Не вказане ім'я каталогу з сертифікатами та СВС";
    v.readFailure = "Параметри роботи не знайдені або пошкоджені у системному реєстрі.\nВсі параметри вcтановлені по "
                    "замовчанню";
    return v;
}

} // namespace

// The base constructor has already built every page, so the buttons and list connected below exist
// at this point.
TSettingsForm::TSettingsForm()
    : TSettingsPages(nullptr, settingsVariant())
    , groups_(std::make_unique<CASettingsGroups>(nullptr))
{
    TSPServerSetPopupMenu = new QMenu(this);
    TSPServerSetPopupMenu->setObjectName(QStringLiteral("TSPServerSetPopupMenu"));
    TSPServerSetPMMenuItem = TSPServerSetPopupMenu->addAction(QStringLiteral("сервера..."));
    TSPServerSetPMMenuItem->setObjectName(QStringLiteral("TSPServerSetPMMenuItem"));
    TSPServerSetFromUserPMMenuItem = TSPServerSetPopupMenu->addAction(QStringLiteral("користувача..."));
    TSPServerSetFromUserPMMenuItem->setObjectName(QStringLiteral("TSPServerSetFromUserPMMenuItem"));
    OCSPServerSetPopupMenu = new QMenu(this);
    OCSPServerSetPopupMenu->setObjectName(QStringLiteral("OCSPServerSetPopupMenu"));
    OCSPServerSetPMMenuItem = OCSPServerSetPopupMenu->addAction(QStringLiteral("сервера..."));
    OCSPServerSetPMMenuItem->setObjectName(QStringLiteral("OCSPServerSetPMMenuItem"));
    OCSPServerSetFromUserPMMenuItem = OCSPServerSetPopupMenu->addAction(QStringLiteral("користувача..."));
    OCSPServerSetFromUserPMMenuItem->setObjectName(QStringLiteral("OCSPServerSetFromUserPMMenuItem"));

    SelectFStoreTimer = new QTimer(this);
    SelectFStoreTimer->setObjectName(QStringLiteral("SelectFStoreTimer"));
    // A 10 ms repeating timer, but its handler stops it on the first tick, so it works as a
    // one-shot that runs after the current selection change has returned.
    SelectFStoreTimer->setInterval(10);
    SelectFStoreTimer->setSingleShot(false);

    connect(TSPServerSetPMMenuItem, &QAction::triggered, this, [this] { TSPServerSetPMMenuItemClick(); });
    connect(
        TSPServerSetFromUserPMMenuItem, &QAction::triggered, this, [this] { TSPServerSetFromUserPMMenuItemClick(); });
    connect(OCSPServerSetPMMenuItem, &QAction::triggered, this, [this] { OCSPServerSetPMMenuItemClick(); });
    connect(
        OCSPServerSetFromUserPMMenuItem, &QAction::triggered, this, [this] { OCSPServerSetFromUserPMMenuItemClick(); });
    connect(TSPServerSetButton, &QPushButton::clicked, this, [this] { TSPServerSetButtonClick(); });
    connect(OCSPServerSetButton, &QPushButton::clicked, this, [this] { OCSPServerSetButtonClick(); });
    connect(SelectFStoreTimer, &QTimer::timeout, this, [this] { SelectFStoreTimerTimer(); });
    connect(TabsListView, &QListWidget::currentRowChanged, this, [this](int row) { TabsListViewSelectItem(row); });
    connect(FSPathBrowseButton, &QPushButton::clicked, this, [this] { FSPathBrowseButtonClick(); });
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::SetContext(TarvelContext* context, bool restricted)
{
    context_ = context;
    restricted_ = restricted;
    // Rebuilding the groups lets a context set after construction take effect; a null context
    // gives groups whose every call fails.
    groups_ = std::make_unique<CASettingsGroups>(context != nullptr ? context->settingsObject : nullptr);
}

SettingsGroups& TSettingsForm::groups()
{
    return *groups_;
}

void TSettingsForm::afterFileStoreRead(const FileStoreSettings& record)
{
    // Taking the stored folder as the opened one means an unchanged folder does not cause a store
    // reopen.
    openedFolder_ = fromNarrow(record.Path);
}

void TSettingsForm::afterDefaults()
{
    // After defaults the opened folder is empty, so any typed folder counts as changed.
    openedFolder_.clear();
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs on the first show only; later shows keep the form's state as it is.
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void TSettingsForm::FormShow()
{
    // shown_ stays false while reading and listing, so the check-box handlers run from prepareShow
    // only set visibility and neither fill in defaults nor ask for certificates.
    shown_ = false;
    defaultsPending_ = false;
    // After a failed read the defaults stay in the controls and defaultsPending_ makes prepareShow
    // leave Apply enabled, so closing asks whether to save them.
    if (!ReadSettings()) {
        SetDefaults();
        warn(QString::fromUtf8(variant_.readFailure));
        defaultsPending_ = true;
    }
    // Restricted mode pins the status lifetime to 1 s and turns off time stamps, LDAP and CMP;
    // setChecked emits no click, so the groups are hidden later, when prepareShow runs the
    // handlers.
    if (restricted_) {
        CertExpirationTimeLabel->setEnabled(false);
        CertExpirationTimeEdit->setEnabled(false);
        CertExpirationTimeEdit->setText(QStringLiteral("1"));
        GetTSCheckBox->setChecked(false);
        UseLDAPCheckBox->setChecked(false);
        UseCMPCheckBox->setChecked(false);
    }
    std::vector<Page> listed;
    // Restricted mode lists only the file-store, proxy and OCSP pages; the six entries of the
    // order become three, and pageOfEntry(2) then gives the OCSP page.
    for (const Page p : variant_.order) {
        if (restricted_ && (p == TSPPage || p == LDAPPage || p == CMPPage)) {
            continue;
        }
        listed.push_back(p);
    }
    prepareShow(listed);
    // Selecting row 0 fires TabsListViewSelectItem while shown_ is still false, so it switches the
    // page without trying a reopen.
    TabsListView->setCurrentRow(0);
    shown_ = true;
}

bool TSettingsForm::folderChanged() const
{
    // Folders are names of the file system, where case matters.
    return FSPathEdit->text() != openedFolder_;
}

bool TSettingsForm::ensureFolderExists(bool selectFs)
{
    const QString folder = FSPathEdit->text();
    // An existing directory passes without a question; if the user declines to create it, focus
    // returns to the folder edit with no further message.
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    if (!ask(QStringLiteral("Каталог з сертифікатами та СВС не існує або немає доступу до нього. Створити його?"))) {
        failAt(FileStorePage, FSPathEdit, QString(), selectFs);
        return false;
    }
    // The absolute path is passed in the file system's encoding, so a relative entry is resolved
    // against the current directory.
    if (!qax::makePrivateFolders(QFile::encodeName(QFileInfo(folder).absoluteFilePath()).toStdString())) {
        failAt(FileStorePage,
               FSPathEdit,
               QStringLiteral("Виникла помилка при створенні каталогу з сертифікатами та СВС"),
               selectFs);
        return false;
    }
    return true;
}

bool TSettingsForm::ValidateAndWrite(bool fileStoreOnly, FileStoreSettings* copyOut)
{
    // Only a full write clears defaultsPending_; after a file-store-only write the other pages may
    // still hold unsaved defaults.
    const bool ok = checkAndWrite(fileStoreOnly, copyOut);
    if (ok && !fileStoreOnly) {
        defaultsPending_ = false;
    }
    return ok;
}

bool TSettingsForm::ReopenStores()
{
    FileStoreSettings record{};
    // Only the file-store group is checked and written, and the written record is copied out, so
    // the stores open with exactly the saved folder, refresh flag and lifetime.
    if (!ValidateAndWrite(true, &record)) {
        return false;
    }
    ShowProcessState(
        QStringLiteral("Зчитування файлового сховища"), 8, false, QString(), static_cast<uintptr_t>(winId()));
    FSCertificatesObject* certificates = context_ != nullptr ? context_->certificateStore : nullptr;
    FSCRLsObject* crls = context_ != nullptr ? context_->crlStore : nullptr;
    // A missing store object counts as failure (1), and the CRL store is opened only after the
    // certificate store has opened.
    int32_t rc =
        certificates != nullptr ? certificates->ops->Open(certificates, record.Path, record.AutoRefresh, 1) : 1;
    if (rc == 0) {
        rc = crls != nullptr ? crls->ops->Open(crls, record.Path, record.AutoRefresh, 1) : 1;
    }
    HideProcessState();
    if (rc != 0) {
        error(QStringLiteral("Виникла помилка при зчитуванні файлового сховища"));
        return false;
    }
    // Reached only with rc 0, which needs the certificate store to exist, so certificates is not
    // null here.
    certificates->ops->SetStatusLifetime(certificates, record.ExpireTime);
    return true;
}

void TSettingsForm::ApplyButtonClick()
{
    if (!ValidateAndWrite(false, nullptr)) {
        return;
    }
    // Apply is disabled once everything is written; a failed reopen enables it again and goes back
    // to the first entry, leaving openedFolder_ as it was so the next attempt reopens again.
    ApplyButton->setEnabled(false);
    if (folderChanged()) {
        if (ReopenStores()) {
            openedFolder_ = FSPathEdit->text();
        } else {
            ApplyButton->setEnabled(true);
            TabsListView->setCurrentRow(0);
        }
    }
}

void TSettingsForm::TabsListViewSelectItem(int entry)
{
    if (entry < 0) {
        return;
    }
    // The stores are reopened before leaving the file-store page only when the move does not come
    // from the timer, the form has finished showing, there are unsaved changes, and the folder
    // differs from the opened one or is empty.
    if (!reselecting_ && shown_ && ApplyButton->isEnabled() && currentPage() == FileStorePage && entry != 0
        && (folderChanged() || FSPathEdit->text().isEmpty())) {
        // The list row has already moved, so on failure the page is set back here and the timer
        // moves the row back after this handler has returned.
        if (!ReopenStores()) {
            switchToPage(FileStorePage);
            SelectFStoreTimer->start();
            return;
        }
        // Apply stays enabled while defaults are pending, because only the file-store group has
        // been written.
        if (!defaultsPending_) {
            ApplyButton->setEnabled(false);
        }
        openedFolder_ = FSPathEdit->text();
    }
    lastEntry_ = entry;
    switchToPage(pageOfEntry(entry));
}

void TSettingsForm::SelectFStoreTimerTimer()
{
    SelectFStoreTimer->stop();
    // reselecting_ stops the selection change caused by setCurrentRow from trying the reopen
    // again.
    reselecting_ = true;
    TabsListView->setCurrentRow(0);
    reselecting_ = false;
}

void TSettingsForm::FSPathBrowseButtonClick()
{
    QString folder;
    if (!BrowseFolderDialog(static_cast<uintptr_t>(winId()),
                            FSPathEdit->text(),
                            folder,
                            QStringLiteral("Каталог з сертифікатами та СВС"),
                            true,
                            false)) {
        return;
    }
    // Trailing slashes are removed but a lone "/" is kept; "/srv/certs//" becomes "/srv/certs".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    FSPathEdit->setText(folder);
    // A chosen folder enables Apply even when the reopen below does not run or fails.
    ApplyButton->setEnabled(true);
    if (folderChanged() && ReopenStores()) {
        if (!defaultsPending_) {
            ApplyButton->setEnabled(false);
        }
        openedFolder_ = folder;
    }
}

void TSettingsForm::TSPServerSetButtonClick()
{
    TSPServerSetPopupMenu->popup(TSPServerSetButton->mapToGlobal(QPoint(0, TSPServerSetButton->height())));
}

void TSettingsForm::OCSPServerSetButtonClick()
{
    OCSPServerSetPopupMenu->popup(OCSPServerSetButton->mapToGlobal(QPoint(0, OCSPServerSetButton->height())));
}

void TSettingsForm::TSPServerSetPMMenuItemClick()
{
    // Nothing changes when the choice is cancelled or the certificate cannot be parsed; otherwise
    // the subject's DNS name replaces the address.
    if (const auto text = textFromCertificate(2, 2, 0, QStringLiteral("Сертифікат TSP-сервера"), Reading::DnsName)) {
        TSPServerAddressEdit->setText(*text);
    }
}

void TSettingsForm::TSPServerSetFromUserPMMenuItemClick()
{
    // From a user certificate the time-stamping access point is taken instead of a DNS name.
    if (const auto text =
            textFromCertificate(4, 0, 0, QStringLiteral("Сертифікат користувача"), Reading::TimeStampingPoint)) {
        TSPServerAddressEdit->setText(*text);
    }
}

void TSettingsForm::OCSPServerSetPMMenuItemClick()
{
    if (const auto text = textFromCertificate(2, 3, 0, QStringLiteral("Сертифікат OCSP-сервера"), Reading::DnsName)) {
        // OCSP addresses are added to a ";"-separated list through addOcspAddress rather than
        // replacing the edit.
        addOcspAddress(*text);
    }
}

void TSettingsForm::OCSPServerSetFromUserPMMenuItemClick()
{
    if (const auto text = textFromCertificate(4, 0, 0, QStringLiteral("Сертифікат користувача"), Reading::OcspPoint)) {
        addOcspAddress(*text);
    }
}

void TSettingsForm::LDAPSetButtonClick()
{
    if (const auto text = textFromCertificate(1, 0, 0, QStringLiteral("Сертифікат ЦСК"), Reading::DnsName)) {
        LDAPAddressEdit->setText(*text);
    }
}

void TSettingsForm::CMPServerSetButtonClick()
{
    const auto text = textFromCertificate(2, 1, 0, QStringLiteral("Сертифікат CMP-сервера"), Reading::DnsName);
    // Unlike the other fillers, an empty result leaves the address as it was.
    if (text && !text->isEmpty()) {
        CMPServerAddressEdit->setText(*text);
        ApplyButton->setEnabled(true);
    }
}

// The context is set before the modal run because the first show reads the settings through it;
// the form is destroyed when this function returns.
bool ShowSettings(TarvelContext* ctx, bool restricted, bool single, const QString& caption, uintptr_t owner)
{
    auto form = std::make_unique<TSettingsForm>();
    applyShowConventions(form.get(), single, caption, owner);
    form->SetContext(ctx, restricted);
    return showModal(form.get());
}

} // namespace tarvel
