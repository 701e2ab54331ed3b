#pragma once

// The host-settings dialog: the work-parameters pages over a settings image held in an HSettings object, without
// the LDAP page, the folder chooser, the popup menus and the store reopening. On OK the changed registry file
// comes back as a new image.

#include "HSettings.h"
#include "SettingsPages.h"

#include <memory>

namespace tarvel {

class THostSettingsForm : public TSettingsPages
{
public:
    // The folder prefix of a host whose certificates live in its configuration: the folder line is not shown.
    static constexpr const char* kConfigFolder = "/srv/config/certs";

    THostSettingsForm();
    ~THostSettingsForm() override;

    // Keeps the context and opens the image; false (after its message) when it cannot be opened.
    bool SetContext(TarvelContext* context, const DataBlob* image);
    // The registry file as a new image allocated through the context's formats facade.
    bool BuildResult(DataBlob* out);

    bool ValidateAndWrite();
    void ApplyButtonClick() override;
    void TabsListViewSelectItem(int entry);
    void TSPServerSetButtonClick();
    void OCSPServerSetButtonClick();

    HSettings& settings() { return *settings_; }

protected:
    void showEvent(QShowEvent* event) override;
    SettingsGroups& groups() override;

    bool folderCheckedFirst() const override { return !folderHidden_; }

    void TSPServerFromCertificate() override { TSPServerSetButtonClick(); }

    void OCSPServerFromCertificate() override { OCSPServerSetButtonClick(); }

    void LDAPSetButtonClick() override;
    void CMPServerSetButtonClick() override;

private:
    void FormShow();
    bool storeOpen() const;
    void hideFolderLine();

    std::unique_ptr<HSettings> settings_;
    std::unique_ptr<SettingsGroups> groups_;
    bool folderHidden_ = false;
    bool formShown_ = false;
};

} // namespace tarvel
