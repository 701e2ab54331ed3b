/*
 * Declares the provider-side settings dialog over TSettingsPages. It reads and writes the settings
 * groups through the context's settings object and remembers the folder the certificate and CRL
 * stores were last opened from. Both stores are reopened whenever the folder edit differs from
 * that folder. Popup menus let the TSP and OCSP addresses come from a server certificate or a user
 * certificate, and a timer returns the list to the file-store entry after a failed reopen.
 */
#pragma once

// The work-parameters dialog: the provider's settings through the context's settings object, and the provider's
// certificate and CRL stores reopened whenever the certificate folder changes.

#include "SettingsPages.h"

#include <QString>

#include <memory>

class QMenu;
class QAction;
class QTimer;

namespace tarvel {

class TSettingsForm : public TSettingsPages
{
public:
    TSettingsForm();
    ~TSettingsForm() override;

    void SetContext(TarvelContext* context, bool restricted);

    bool ValidateAndWrite(bool fileStoreOnly, FileStoreSettings* copyOut);
    bool ReopenStores();

    void ApplyButtonClick() override;

    void FSPathBrowseButtonClick();
    void TabsListViewSelectItem(int entry);
    void SelectFStoreTimerTimer();
    void TSPServerSetButtonClick();
    void OCSPServerSetButtonClick();
    void TSPServerSetPMMenuItemClick();
    void TSPServerSetFromUserPMMenuItemClick();
    void OCSPServerSetPMMenuItemClick();
    void OCSPServerSetFromUserPMMenuItemClick();

    QString openedFolder() const { return openedFolder_; }

    bool defaultsPending() const { return defaultsPending_; }

    QMenu* TSPServerSetPopupMenu;
    QMenu* OCSPServerSetPopupMenu;
    QAction* TSPServerSetPMMenuItem;
    QAction* TSPServerSetFromUserPMMenuItem;
    QAction* OCSPServerSetPMMenuItem;
    QAction* OCSPServerSetFromUserPMMenuItem;
    QTimer* SelectFStoreTimer;

protected:
    void showEvent(QShowEvent* event) override;

    SettingsGroups& groups() override;
    bool ensureFolderExists(bool selectPageToo) override;
    void afterFileStoreRead(const FileStoreSettings& record) override;
    void afterDefaults() override;

    void TSPServerFromCertificate() override { TSPServerSetPMMenuItemClick(); }

    void OCSPServerFromCertificate() override { OCSPServerSetPMMenuItemClick(); }

    void LDAPSetButtonClick() override;
    void CMPServerSetButtonClick() override;

private:
    void FormShow();
    bool folderChanged() const;

    std::unique_ptr<SettingsGroups> groups_;
    // The folder the stores were last opened from, or the folder read from the settings;
    // folderChanged compares the edit against it.
    QString openedFolder_;
    int lastEntry_ = -1;
    // Set while the timer moves the list back to the first entry, so that move does not try to
    // reopen the stores again.
    bool reselecting_ = false;
    bool formShown_ = false;
};

} // namespace tarvel
