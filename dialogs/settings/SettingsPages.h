#pragma once

// What the work-parameters dialog and the host-settings dialog share: the window with its page list and six
// pages, the controls (named as the forms' resources name them), the visibility rules and check-box handlers,
// reading the groups into the controls and checking and writing them back, the range checks, the system proxy
// and the servers taken from certificates. The two forms differ in where the groups live (SettingsGroups), in a
// few captions and in what happens around writing; the differences are the virtual members and Variant.

#include "tarvel/Tarvel.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace tarvel {

// The settings groups one form reads and writes (1 success, 0 failure, as the records' owners answer).
class SettingsGroups
{
public:
    virtual ~SettingsGroups() = default;
    virtual int GetFileStore(FileStoreSettings* out) = 0;
    virtual int SetFileStore(const FileStoreSettings* in) = 0;
    virtual int GetProxy(ProxySettings* out) = 0;
    virtual int SetProxy(const ProxySettings* in) = 0;
    virtual int GetTSP(TSPSettings* out) = 0;
    virtual int SetTSP(const TSPSettings* in) = 0;
    virtual int GetOCSP(OCSPSettings* out) = 0;
    virtual int SetOCSP(const OCSPSettings* in) = 0;
    virtual int GetLDAP(LDAPSettings* out) = 0;
    virtual int SetLDAP(const LDAPSettings* in) = 0;
    virtual int GetMode(int32_t* offline) = 0;
    virtual int SetMode(const int32_t* offline) = 0;
    virtual int GetCMP(CMPSettings* out) = 0;
    virtual int SetCMP(const CMPSettings* in) = 0;
};

class TSettingsPages : public QDialog
{
public:
    enum Page
    {
        FileStorePage,
        ProxyPage,
        TSPPage,
        OCSPPage,
        LDAPPage,
        CMPPage,
        PageCount
    };

    // Buttons of a message box and the answers the forms act on (the platform's numbers).
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    static constexpr int kCancel = 2;

    bool ReadSettings();
    void SetDefaults();
    bool ReadSystemProxy();
    static bool CheckRange(QLineEdit* edit, int min, int max);
    static bool CheckPort(QLineEdit* edit);
    static bool IsInAddressList(const QString& list, const QString& address);
    void ReleaseCertificateList(HandleList* list);

    virtual void ApplyButtonClick() = 0;
    void OKButtonClick();
    void CancelButtonClick();
    // True when the window may close.
    bool FormCloseQuery();

    // The page a list entry shows, and the entry of a page (-1 when it is not listed).
    Page pageOfEntry(int entry) const;
    int entryOfPage(Page page) const;
    Page currentPage() const;

    QListWidget* TabsListView;
    QStackedWidget* PageControl;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QPushButton* ApplyButton;
    std::array<QWidget*, PageCount> pages{};

    QLabel* FSPathLabel;
    QLineEdit* FSPathEdit;
    QPushButton* FSPathBrowseButton = nullptr;
    QCheckBox* FSAutoRefreshCheckBox;
    QCheckBox* FSSaveFromConnCheckBox;
    QLabel* CertExpirationTimeLabel;
    QLineEdit* CertExpirationTimeEdit;
    QCheckBox* CheckCRLsCheckBox;
    QFrame* CRLsBevel;
    QCheckBox* OnlyOwnCRLsCheckBox;
    QCheckBox* AutoDownloadCRLsCheckBox;
    QCheckBox* FullAndDeltaCRLsCheckBox;

    QCheckBox* UseProxyCheckBox;
    QLabel* ProxyAddressLabel;
    QLineEdit* ProxyAddressEdit;
    QLabel* ProxyPortLabel;
    QLineEdit* ProxyPortEdit;
    QCheckBox* AuthProxyCheckBox;
    QLabel* ProxyLoginLabel;
    QLineEdit* ProxyLoginEdit;
    QCheckBox* SaveProxyPasswordCheckBox;
    QLabel* ProxyPasswordLabel;
    QLineEdit* ProxyPasswordEdit;

    QCheckBox* GetTSCheckBox;
    QLabel* TSPServerAddressLabel;
    QLineEdit* TSPServerAddressEdit;
    QLabel* TSPServerPortLabel;
    QLineEdit* TSPServerPortEdit;
    QPushButton* TSPServerSetButton;

    QCheckBox* UseOCSPCheckBox;
    QLabel* OCSPServerAddressLabel;
    QLineEdit* OCSPServerAddressEdit;
    QLabel* OCSPServerPortLabel;
    QLineEdit* OCSPServerPortEdit;
    QPushButton* OCSPServerSetButton;
    QCheckBox* OCSPBeforeFSCheckBox;

    QCheckBox* UseLDAPCheckBox;
    QLabel* LDAPAddressLabel;
    QLineEdit* LDAPAddressEdit;
    QLabel* LDAPPortLabel;
    QLineEdit* LDAPPortEdit;
    QPushButton* LDAPSetButton;
    QCheckBox* AnonimousLDAPCheckBox;
    QLabel* LDAPUserLabel;
    QLineEdit* LDAPUserEdit;
    QLabel* LDAPPasswordLabel;
    QLineEdit* LDAPPasswordEdit;

    QCheckBox* UseCMPCheckBox;
    QLabel* CMPServerAddressLabel;
    QLineEdit* CMPServerAddressEdit;
    QLabel* CMPServerPortLabel;
    QLineEdit* CMPServerPortEdit;
    QPushButton* CMPServerSetButton;

    // What differs between the two forms' windows and checks.
    struct Variant
    {
        bool host = false;
        std::array<Page, PageCount> order{}; // pages in the page control's order
        const char* warnings[7] = {};        // write failures: file store, proxy, TSP, OCSP, LDAP, CMP
        const char* emptyFolder = "";
        const char* readFailure = "";
    };

protected:
    TSettingsPages(TarvelContext* context, const Variant& variant);

    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void tryClose(int result);

    // Runs the visibility handlers, sets Apply and fills the page list with the listed pages.
    void prepareShow(const std::vector<Page>& listed);
    // Runs every check-box handler once, as when the window is shown.
    void runVisibilityHandlers();

    // The checks and writes; fileStoreOnly stops after the file-store group (selecting nothing on its failures).
    bool checkAndWrite(bool fileStoreOnly, FileStoreSettings* copyOut);
    virtual SettingsGroups& groups() = 0;

    virtual bool folderCheckedFirst() const { return true; }

    // The folder is missing: false ends the checks (the form asked or refused).
    virtual bool ensureFolderExists(bool selectPageToo)
    {
        (void)selectPageToo;
        return true;
    }

    // After the file-store group was shown, and after the defaults were.
    virtual void afterFileStoreRead(const FileStoreSettings&) {}

    virtual void afterDefaults() {}

    // A box owned by the form, captioned for the operator, with the warning or error icon.
    int message(const QString& text, unsigned flags);
    void warn(const QString& text);
    void error(const QString& text);
    bool ask(const QString& text);

    // Selects the list entry of page (nothing when it is not listed).
    void selectPage(Page page);
    void failAt(Page page, QWidget* focus, const QString& text, bool selectPageToo = true);

    // The server pages' choices from certificates: the chooser's first certificate read into a text; nullopt when
    // the chooser was cancelled or the reading failed (its message shown).
    enum class Reading
    {
        DnsName,
        TimeStampingPoint,
        OcspPoint
    };
    std::optional<QString> textFromCertificate(int kind, int subkind, int keyType, const QString& header, Reading r);
    void addOcspAddress(const QString& text);

    // Handlers.
    void EditChange();
    void ControlClick();
    void CheckCRLsCheckBoxClick();
    void AutoDownloadCRLsCheckBoxClick();
    void UseProxyCheckBoxClick();
    void AuthProxyCheckBoxClick();
    void SaveProxyPasswordCheckBoxClick();
    void GetTSCheckBoxClick();
    void UseOCSPCheckBoxClick();
    void UseLDAPCheckBoxClick();
    void AnonimousLDAPCheckBoxClick();
    void UseCMPCheckBoxClick();
    virtual void TSPServerFromCertificate() = 0;
    virtual void OCSPServerFromCertificate() = 0;
    virtual void LDAPSetButtonClick() = 0;
    virtual void CMPServerSetButtonClick() = 0;

    // Records to and from the controls.
    void showFileStore(const FileStoreSettings& r);
    void showProxy(const ProxySettings& r);
    void showTSP(const TSPSettings& r);
    void showOCSP(const OCSPSettings& r);
    void showLDAP(const LDAPSettings& r);
    void showCMP(const CMPSettings& r);
    FileStoreSettings fileStoreRecord() const;

    void switchToPage(Page page);
    void enableApply() const;

    TarvelContext* context_;
    Variant variant_;
    bool shown_ = false;
    bool defaultsPending_ = false;
    bool restricted_ = false;
    std::vector<Page> listed_;
    bool closing_ = false;

private:
    void buildWindow();
    void buildFileStorePage(QWidget* page);
    void buildProxyPage(QWidget* page);
    void buildTSPPage(QWidget* page);
    void buildOCSPPage(QWidget* page);
    void buildLDAPPage(QWidget* page);
    void buildCMPPage(QWidget* page);
    void fitWindow();
};

} // namespace tarvel
