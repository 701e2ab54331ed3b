/*
 * Runs the host flavour of the shared settings pages over a settings image. The form owns an
 * HSettings object and exposes it to the pages through an adapter of the SettingsGroups interface.
 * ShowHostSettings sets the order of steps: SetContext opens the caller's image, the modal run
 * reads the groups on first show and writes them on apply, and BuildResult copies the saved
 * registry file into a blob from the context's allocator. Destroying the form destroys the
 * HSettings object and so its file and folder.
 */
#include "HostSettingsForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/stores/StoreDialogs.h"

#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

namespace tarvel {

namespace {

// Forwards every group call unchanged; it holds a reference, so the HSettings object must outlive
// it.
class HSettingsGroups : public SettingsGroups
{
public:
    explicit HSettingsGroups(HSettings& s)
        : s_(s)
    {}

    int GetFileStore(FileStoreSettings* out) override { return s_.GetFileStore(out); }

    int SetFileStore(const FileStoreSettings* in) override { return s_.SetFileStore(in); }

    int GetProxy(ProxySettings* out) override { return s_.GetProxy(out); }

    int SetProxy(const ProxySettings* in) override { return s_.SetProxy(in); }

    int GetTSP(TSPSettings* out) override { return s_.GetTSP(out); }

    int SetTSP(const TSPSettings* in) override { return s_.SetTSP(in); }

    int GetOCSP(OCSPSettings* out) override { return s_.GetOCSP(out); }

    int SetOCSP(const OCSPSettings* in) override { return s_.SetOCSP(in); }

    int GetLDAP(LDAPSettings* out) override { return s_.GetLDAP(out); }

    int SetLDAP(const LDAPSettings* in) override { return s_.SetLDAP(in); }

    int GetMode(int32_t* offline) override { return s_.GetMode(offline); }

    int SetMode(const int32_t* offline) override { return s_.SetMode(offline); }

    int GetCMP(CMPSettings* out) override { return s_.GetCMP(out); }

    int SetCMP(const CMPSettings* in) override { return s_.SetCMP(in); }

private:
    HSettings& s_;
};

TSettingsPages::Variant hostVariant()
{
    // The page order of the host form and the texts the shared pages show when saving or reading
    // fails.
    TSettingsPages::Variant v;
    v.host = true;
    v.order = {TSettingsPages::FileStorePage,
               TSettingsPages::ProxyPage,
               TSettingsPages::TSPPage,
               TSettingsPages::OCSPPage,
               TSettingsPages::CMPPage,
               TSettingsPages::LDAPPage};
    v.warnings[0] = "Виникла помилка при збереженні параметрів локального сховища";
    v.warnings[1] = "Виникла помилка при збереженнні параметрів proxy-сервера";
    v.warnings[2] = "Виникла помилка при збереженні параметрів TSP-сервера";
    v.warnings[3] = "Виникла помилка при збереженні параметрів OCSP-сервера";
    v.warnings[4] = "Виникла помилка при збереженні параметрів LDAP-сервера";
    v.warnings[5] = "Виникла помилка при збереженні параметрів CMP-сервера";
    v.emptyFolder = "Не вказане розміщення сертифікатів та СВС";
    v.readFailure = "Параметри роботи не встановлені або пошкоджені.\nВсі параметри вcтановлені по замовчанню";
    return v;
}

// A box without an owner window, for the failures before and after the window is shown.
void ownerlessWarning(const char* text)
{
    // A null owner makes the box stand alone, usable while no window of the form is shown.
    platform::messageBox(text, operatorCaption().toStdString(), platform::MB_OK | platform::MB_ICONWARNING, nullptr);
}

} // namespace

// HSettings starts with no image on hive 0, which only binds the root; SetContext reopens it with
// the caller's image. groups_ is made from *settings_, so settings_ must be built first.
THostSettingsForm::THostSettingsForm()
    : TSettingsPages(nullptr, hostVariant())
    , settings_(std::make_unique<HSettings>(nullptr, 0, nullptr))
    , groups_(std::make_unique<HSettingsGroups>(*settings_))
{
    connect(TSPServerSetButton, &QPushButton::clicked, this, [this] { TSPServerSetButtonClick(); });
    connect(OCSPServerSetButton, &QPushButton::clicked, this, [this] { OCSPServerSetButtonClick(); });
    connect(TabsListView, &QListWidget::currentRowChanged, this, [this](int row) { TabsListViewSelectItem(row); });
}

// Destroying the settings object deletes its registry file.
THostSettingsForm::~THostSettingsForm() = default;

bool THostSettingsForm::SetContext(TarvelContext* context, const DataBlob* image)
{
    context_ = context;
    // Hive 0 selects HKEY_USERS with the .DEFAULT paths; the failure box has no owner because the
    // form is not shown yet.
    if (settings_->Open(image, 0, nullptr) == 0) {
        ownerlessWarning("Виникла помилка при ініціалізації параметрів роботи");
        return false;
    }
    return true;
}

bool THostSettingsForm::BuildResult(DataBlob* out)
{
    DataBlob image{};
    // The registry file is read into malloc memory, then copied into a blob from the context's
    // allocator, which is what the caller receives; the malloc copy is released on every path.
    bool ok = settings_->SaveToBlob(&image) != 0;
    SFennixObject* f = context_ != nullptr ? context_->fennix : nullptr;
    if (ok) {
        DataBlob result{};
        ok = f != nullptr && f->ops->AllocateBlob(f, &result, image.length) != 0
             && (image.length == 0 || result.data != nullptr);
        // out is written only on full success.
        if (ok) {
            if (image.length > 0) {
                std::memcpy(result.data, image.data, static_cast<std::size_t>(image.length));
            }
            *out = result;
        }
    }
    HSettings::FreeBlob(&image);
    if (!ok) {
        ownerlessWarning("Виникла помилка при формуванні параметрів роботи");
    }
    return ok;
}

SettingsGroups& THostSettingsForm::groups()
{
    return *groups_;
}

bool THostSettingsForm::storeOpen() const
{
    FSCertificatesObject* store = context_ != nullptr ? context_->certificateStore : nullptr;
    // Without an open store the certificate buttons are disabled in FormShow, and their handlers
    // return at once.
    return store != nullptr && store->ops->IsOpen(store) != 0;
}

void THostSettingsForm::hideFolderLine()
{
    folderHidden_ = true;
    FSPathLabel->setVisible(false);
    FSPathEdit->setVisible(false);
    FSSaveFromConnCheckBox->setVisible(false);
    FSSaveFromConnCheckBox->setChecked(false);
    // The rows below move up by the gap between the expiration row and the path row, closing the
    // space the hidden line leaves; the hidden checkbox is unchecked so its option stays off.
    const int dy = CertExpirationTimeLabel->y() - FSPathLabel->y();
    for (QWidget* w : std::initializer_list<QWidget*>{CertExpirationTimeLabel,
                                                      CertExpirationTimeEdit,
                                                      CheckCRLsCheckBox,
                                                      CRLsBevel,
                                                      OnlyOwnCRLsCheckBox,
                                                      AutoDownloadCRLsCheckBox,
                                                      FullAndDeltaCRLsCheckBox}) {
        w->move(w->x(), w->y() - dy);
    }
}

void THostSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs on the first show only, so showing the dialog again keeps the edits.
    if (!formShown_) {
        formShown_ = true;
        FormShow();
    }
}

void THostSettingsForm::FormShow()
{
    shown_ = false;
    defaultsPending_ = false;
    // A failed read fills defaults and warns, and defaultsPending_ marks that the shown values are
    // defaults.
    if (!ReadSettings()) {
        SetDefaults();
        warn(QString::fromUtf8(variant_.readFailure));
        defaultsPending_ = true;
    }
    if (FSPathEdit->text().startsWith(QString::fromLatin1(kConfigFolder))) {
        hideFolderLine();
    }
    UseLDAPCheckBox->setChecked(false);
    if (!storeOpen()) {
        for (QPushButton* b : {TSPServerSetButton, OCSPServerSetButton, LDAPSetButton, CMPServerSetButton}) {
            b->setEnabled(false);
        }
    }
    // Every page of the order but the last, LDAPPage, is listed; UseLDAPCheckBox is cleared above
    // as well.
    std::vector<Page> listed(variant_.order.begin(), variant_.order.end() - 1);
    prepareShow(listed);
    TabsListView->setCurrentRow(0);
    shown_ = true;
}

bool THostSettingsForm::ValidateAndWrite()
{
    return checkAndWrite(false, nullptr);
}

void THostSettingsForm::ApplyButtonClick()
{
    // Apply is disabled only after a successful write, so a failed one can be retried.
    if (ValidateAndWrite()) {
        ApplyButton->setEnabled(false);
    }
}

void THostSettingsForm::TabsListViewSelectItem(int entry)
{
    // currentRowChanged reports -1 when there is no current row; that is ignored.
    if (entry >= 0) {
        switchToPage(pageOfEntry(entry));
    }
}

void THostSettingsForm::TSPServerSetButtonClick()
{
    if (!storeOpen()) {
        return;
    }
    // The address is replaced only when textFromCertificate returns a text.
    if (const auto text = textFromCertificate(2, 2, 1, QStringLiteral("Сертифікат TSP-сервера"), Reading::DnsName)) {
        TSPServerAddressEdit->setText(*text);
    }
}

void THostSettingsForm::OCSPServerSetButtonClick()
{
    if (!storeOpen()) {
        return;
    }
    if (const auto text = textFromCertificate(2, 3, 1, QStringLiteral("Сертифікат OCSP-сервера"), Reading::DnsName)) {
        OCSPServerAddressEdit->setText(*text);
    }
}

void THostSettingsForm::LDAPSetButtonClick()
{
    if (!storeOpen()) {
        return;
    }
    if (const auto text = textFromCertificate(1, 0, 1, QStringLiteral("Сертифікат ЦСК"), Reading::DnsName)) {
        LDAPAddressEdit->setText(*text);
    }
}

void THostSettingsForm::CMPServerSetButtonClick()
{
    if (!storeOpen()) {
        return;
    }
    const auto text = textFromCertificate(2, 1, 1, QStringLiteral("Сертифікат CMP-сервера"), Reading::DnsName);
    // Unlike the other certificate buttons, an empty text is ignored here, and a filled address
    // re-enables Apply.
    if (text && !text->isEmpty()) {
        CMPServerAddressEdit->setText(*text);
        ApplyButton->setEnabled(true);
    }
}

bool ShowHostSettings(
    TarvelContext* ctx, const DataBlob* in, DataBlob* out, bool single, const QString& caption, uintptr_t owner)
{
    // Each step returns false on failure, and out is written only by a successful BuildResult; the
    // form and its registry file are destroyed on return either way.
    auto form = std::make_unique<THostSettingsForm>();
    applyShowConventions(form.get(), single, caption, owner);
    if (!form->SetContext(ctx, in)) {
        return false;
    }
    if (!showModal(form.get())) {
        return false;
    }
    return form->BuildResult(out);
}

} // namespace tarvel
