#pragma once

// The certificate search and status check window. The work is done while the window is prepared (RunCheck):
// the search in the certificate store, the parse and key-period checks, the chain and CRL walk over the stores
// (with CRL download through the proxy), and the status question. The window only presents the outcome and,
// where it is doubtful, asks whether the certificate may be used anyway.

#include "tarvel/Tarvel.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QFrame;

namespace tarvel {

class TImageLinkFrame;
class TReportItemFrame;

class TGetOrCheckCertificateForm : public QDialog
{
public:
    static constexpr int kRows = 8;

    // The user's answer to the proxy login prompt: true with user and password when confirmed. Tests replace it;
    // by default the library's secure proxy prompt.
    using ProxyPrompt = std::function<bool(QString* user, QString* password, uintptr_t owner)>;
    static ProxyPrompt& proxyPrompt();

    TGetOrCheckCertificateForm();

    void SetContext(TarvelContext* ctx) { ctx_ = ctx; }

    void SetArguments(FnxCertificate** certificate,
                      const char* issuer,
                      const uint8_t* serial,
                      int ocspOption,
                      bool paired,
                      const char* const* ownerNames,
                      const uint8_t* const* keyIds,
                      const SYSTEMTIME* checkTime,
                      bool reportOnly,
                      bool checkKeyPeriod);

    void SetParentOwner(uintptr_t owner) { owner_ = owner; }

    // The whole determination; true when the certificate may be used. StatusCode() tells the failure.
    bool RunCheck();

    int StatusCode() const { return status_; }

    // Row operations of the report.
    void ShowResult(const QString& text, int image);
    void ReportStatus(int mode, const QString& text, const QString& detail, int image);
    void AddInformation(const QString& label, const QString& value);
    void ClearStatusRows();
    void ClearInformationRows();
    QString DescribeBySerial(const uint16_t* issuerName, const uint8_t* serial);
    QString DescribeByKeyId(const uint16_t* issuerName, const uint8_t* keyId);

    // Reads the file-store settings the walk and the download use; false when they cannot be read.
    bool ReadSettings();

    // The chain and CRL walk over the stores, and CRL download.
    bool CheckInStore(FnxCertificate* certificate, bool report, const SYSTEMTIME* checkTime);
    bool CheckChain(FnxCertificate* certificate, bool report, const SYSTEMTIME* at, int depth = 0);
    bool EnsureProxyCredentials(const ProxySettings* proxy);
    void ForgetProxyCredentials();
    bool DownloadCRLsForCertificate(FnxCertificate* certificate, bool report);

    // What the report shows, for the host's tests.
    struct Row
    {
        QString left;
        QString right;
        int image = -1;
    };

    int StatusRowCount() const { return statusCount_; }

    int InformationRowCount() const { return informationCount_; }

    const Row& StatusRow(int i) const { return statusRows_[static_cast<size_t>(i)]; }

    const Row& InformationRow(int i) const { return informationRows_[static_cast<size_t>(i)]; }

    QString ResultText() const;

    int ResultImage() const { return resultImage_; }

    bool Asks() const;

    bool RevokedByCRL() const { return revokedByCRL_ != 0; }

    QListWidget* ResultListView;
    QLabel* ResultLabel;
    QPushButton* OKYesButton;
    QPushButton* CloseNoButton;
    TImageLinkFrame* ViewCertificateImageLinkFrame;
    QLabel* StatusLabel;
    QFrame* StatusBasePanel;
    QFrame* StatusPanel;
    QLabel* InformationLabel;
    QFrame* InformationBasePanel;
    QFrame* InformationPanel;
    QFrame* BottomPanel;
    std::array<TReportItemFrame*, kRows> StatusItems{};
    std::array<TReportItemFrame*, kRows> InformationItems{};

    // Closing: declining the use-anyway question clears the store's checked marks.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Outcome
    {
        Success,
        Failure
    };

    QString plural(const char* many, const char* one) const;
    void LayoutReport();
    void ViewCertificateClick();
    void ClearMarks();
    bool Search(bool& goVerdict);
    bool SearchByIdentifiers();
    Outcome Verdict();
    Outcome Question(int status);
    Outcome Success();
    Outcome Fail(const QString& result, int status);
    bool LookupInLDAP();
    bool CheckByOCSP();
    bool FindOCSPAddress(std::string& address);
    bool SaveResponseCertificates(FnxOCSPResponse* response);
    bool VerifyBundle(FnxCertificate* certificate, FSCertificatesObject* issuerStore);
    bool ImportBundle(FSCertificatesObject* store, FSCertificatesObject* issuerStore);
    // Certificates from the network wait for the check to succeed before they enter the store.
    void KeepLoaded(const DataBlob& encoded);
    void SaveLoaded();
    void ShowLink();
    void Revoked(int32_t reason);
    void ClearMark(FnxCertificate* certificate);
    bool IsFresh(FnxCertificate* certificate);

    TarvelContext* ctx_ = nullptr;
    uintptr_t owner_ = 0;
    FileStoreSettings store_{};
    int statusCount_ = 0;
    int informationCount_ = 0;
    std::array<Row, kRows> statusRows_{};
    std::array<Row, kRows> informationRows_{};
    int resultImage_ = 0;
    uint8_t leafLevel_ = 0;
    SYSTEMTIME now_{};
    SYSTEMTIME checkTime_{};
    FnxCertificate** certificate_ = nullptr;
    std::string issuer_;
    bool haveIssuer_ = false;
    std::array<uint8_t, 20> serial_{};
    bool haveSerial_ = false;
    int ocspOption_ = 0;
    bool paired_ = false;
    std::array<const char*, 3> ownerNames_{};
    bool haveOwnerNames_ = false;
    std::array<const uint8_t*, 3> keyIds_{};
    bool haveKeyIds_ = false;
    const SYSTEMTIME* callerTime_ = nullptr;
    SYSTEMTIME callerTimeCopy_{};
    bool reportOnly_ = false;
    bool checkKeyPeriod_ = false;
    uint8_t revokedByOCSP_ = 0;
    uint8_t revokedByCRL_ = 0;
    bool ocspConfirmed_ = false;
    bool ocspFailed_ = false;
    int status_ = 0;
    QString lastRevokedText_;
    std::vector<std::vector<uint8_t>> loaded_;
    QList<QPixmap> resultImages_;
    QList<QPixmap> messageImages_;
    QList<QPixmap> informationImages_;
};

// The window's pictures: result (3, 32 by 32), status rows (16, 16 by 16).
QList<QPixmap> checkResultImages();
QList<QPixmap> checkMessageImages();

} // namespace tarvel
