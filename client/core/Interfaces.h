// The client's interfaces, shared enumerations and records.
//
// Every component is reached through one of these abstract classes and is held by std::shared_ptr; the
// factory Core (client/core/Core.h) creates them. Texts are the client's UTF-16 QString, date-times
// QDateTime (an invalid QDateTime stands for the zero date), "a stream object" of the platform is a
// QIODevice, out-parameters are non-const references.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

namespace qax {

// ---------------------------------------------------------------------------------------------------------
// Enumerations (one byte each, values from 0 in this order).

// Processing state of one report document; a new document starts as dsReaded.
enum TDocumentStatus : uint8_t
{
    dsUnknown,
    dsReaded,
    dsSignedOne,
    dsSignedTwo,
    dsSignedThree,
    dsCrypted,
    dsProtected,
    dsOpened,
    dsSended,
    dsError
};

// Authority a report file belongs to: none recognised, pension, tax, statistics.
enum TDocumentAgency : uint8_t
{
    daUnknown,
    daQuvra,
    daDPI,
    daDKS
};

// Security of a mail connection, stored as 0, 1, 2: plain, TLS after connecting, TLS from the connect.
enum TSecureOptions : uint8_t
{
    SECURE_NONE,
    SECURE_STARTTLS,
    SECURE_SSLTLS
};

// Kind of the outermost container header of some data, or none.
enum TSignatureType : uint8_t
{
    SIGNATURE_NO,
    SIGNATURE_SIGN,
    SIGNATURE_CRYPT,
    SIGNATURE_STAMP,
    SIGNATURE_TRASPORTABLE,
    SIGNATURE_PROTECTED
};

// Narrow (8-bit) text in code page 1251.
using CyrillicString = QByteArray;

// ---------------------------------------------------------------------------------------------------------
// Records.

// Issuer and owner texts of a certificate.
struct TCertOwnerInfo
{
    bool Filled = false;
    bool Stamp = false;
    QString CertAuth;
    QString CertAuthCN;
    QString CertSerial;
    QString KeySerial;
    QString Client;
    QString ClientCN;
    QString ClientOrg;
    QString ClientOrgUnit;
    QString ClientTitle;
    QString ClientState;
    QString ClientLocality;
    QString ClientFullName;
    QString ClientAddress;
    QString ClientPhone;
    QString ClientEMail;
    QString ClientDNS;
    QString ClientEDRPOUCode;
    QString ClientDRFOCode;
};

// Facts of protected data, filled when data is verified or decrypted.
struct TProtectDataInfo
{
    bool Signed = false;
    bool Encrypted = false;
    bool Filled = false;
    QString CA;
    QString CACN;
    QString Serial;
    QString Client;
    QString ClientCN;
    QString ClientOrg;
    QString ClientOrgUnit;
    QString ClientTitle;
    QString ClientState;
    QString ClientLocality;
    QString ClientFullName;
    QString ClientAddress;
    QString ClientPhone;
    QString ClientEMail;
    QString ClientDNS;
    QString ClientEDRPOUCode;
    QString ClientDRFOCode;
    bool bTimeAvail = false;
    bool bTimeStamp = false;
    QDateTime Time;
};

// Names a key medium so that a key is read without the medium dialog.
struct TKeyMedia
{
    int32_t TypeIndex = -1; // -1: none
    int32_t DevIndex = 0;
    CyrillicString szPassword;
    CyrillicString szLoginPass;
};

// Host, port and security of one mail server.
struct TMailServer
{
    QString Host;
    QString Port;
    TSecureOptions Secure = SECURE_NONE;
};

// Facts of a backup file.
struct TBackupInfo
{
    int32_t Revision = 0;
    int32_t BackupSize = 0;
    int32_t FilesCount = 0;
    QString Comment;
    QDateTime CreationDate;
};

// Contents of the update description; Revision -1 means there is no usable one.
struct TUpdateInfo
{
    int32_t Revision = -1;
    QString Name;
    QString Description;
    QString Size;
    QString Hash;
    QString FileURL;
    QString InfoURL;
};

// ---------------------------------------------------------------------------------------------------------
// Interfaces, declared in dependency order.

class IStream;
class IDocumentName;
class IDocument;
class ICryptoManager;
class IConfiguration;
class IUpdater;
class IQuery;
class IQueryResults;
class INamedValues;
class IMailTransport;
class IMailSend;
class IMailReceive;
class IMailMessage;
class IMailAttachment;
class IMailServerAssistant;
class IZipArchive;
class IArchiveItem;
class IBackup;
class ISplash;
template <class T> class IList;

using IStreamPtr = std::shared_ptr<IStream>;
using IDocumentNamePtr = std::shared_ptr<IDocumentName>;
using IDocumentPtr = std::shared_ptr<IDocument>;
using ICryptoManagerPtr = std::shared_ptr<ICryptoManager>;
using IConfigurationPtr = std::shared_ptr<IConfiguration>;
using IUpdaterPtr = std::shared_ptr<IUpdater>;
using IQueryPtr = std::shared_ptr<IQuery>;
using IQueryResultsPtr = std::shared_ptr<IQueryResults>;
using INamedValuesPtr = std::shared_ptr<INamedValues>;
using IMailTransportPtr = std::shared_ptr<IMailTransport>;
using IMailSendPtr = std::shared_ptr<IMailSend>;
using IMailReceivePtr = std::shared_ptr<IMailReceive>;
using IMailMessagePtr = std::shared_ptr<IMailMessage>;
using IMailAttachmentPtr = std::shared_ptr<IMailAttachment>;
using IMailServerAssistantPtr = std::shared_ptr<IMailServerAssistant>;
using IZipArchivePtr = std::shared_ptr<IZipArchive>;
using IArchiveItemPtr = std::shared_ptr<IArchiveItem>;
using IBackupPtr = std::shared_ptr<IBackup>;
using ISplashPtr = std::shared_ptr<ISplash>;

// Event types through which core objects report to the screens.
// The POP3 receiver's handler: the received message, and a flag the handler sets to delete it on the server.
using TMessageReceiveEvent = std::function<void(const IMailMessagePtr& AMessage, bool& ADelete)>;
// What the caller knows of a letter before it is downloaded.
enum class TKnownMessage
{
    New,
    // The caller holds everything of it: it is deleted without being downloaded again.
    Received,
    // It could not be read whole at an earlier receive (it ran past the size the server announced for it, or a
    // line of it past the longest line read): it is left on the server.
    Overlong,
};

// A letter on the POP3 server as it is told from others before it is downloaded: its unique id (UIDL), the size
// the server gives it (LIST) and the SHA-256 of its header block. Servers that keep mail in mbox files add
// fields to a letter once it was read ("Status: RO"): Digest leaves them out, FullDigest takes every line (as
// records written before hold it), and MarkedSize is what they add to Size, so that the size recorded before
// they came lies between Size - MarkedSize and Size.
struct TLetterOnServer
{
    QString Uid;
    int64_t Size = 0;
    QByteArray Digest;
    QByteArray FullDigest;
    int64_t MarkedSize = 0;
};

// Asked with a letter on the server before it is downloaded.
using TMessageKnownEvent = std::function<TKnownMessage(const TLetterOnServer& ALetter)>;
// Told of a letter from the matching sender that could not be read whole (as TKnownMessage::Overlong) and was
// left on the server, with what the known-letter handler would be asked with (the id and the size may be
// missing, the digest too when the header block itself could not be read).
using TMessageOverlongEvent = std::function<void(const QString& AUid, int64_t ASize, const QByteArray& ADigest)>;
// The updater's download progress.
using TProgressEvent = std::function<void(uint8_t Percent)>;
// A plain notification (the busy panel's cancel button).
using TNotifyEvent = std::function<void()>;

// Common base: no copies, destroyed through the interface.
class IInterface
{
public:
    IInterface(const IInterface&) = delete;
    IInterface& operator=(const IInterface&) = delete;
    virtual ~IInterface() = default;

protected:
    IInterface() = default;
};

// Enumerator of an IList: MoveNext before the first GetCurrent.
template <class T> class IEnumerator : public IInterface
{
public:
    virtual bool MoveNext() = 0;
    virtual T GetCurrent() const = 0;
};

// Generic list of interface references; interfaces compare by reference.
template <class T> class IList : public IInterface
{
public:
    virtual std::unique_ptr<IEnumerator<T>> GetEnumerator() = 0;
    // Appends; returns the new index.
    virtual int32_t Add(const T& Item) = 0;
    virtual int32_t Count() = 0;
    virtual void Clear() = 0;
    // Raises std::out_of_range for an index outside 0..Count-1.
    virtual void Delete(int32_t Index) = 0;
    // Raises qax::Error "Can not delete. Item not found in list." when absent.
    virtual void Remove(const T& Item) = 0;
    // Index = Count appends; other indexes outside 0..Count-1 raise std::out_of_range.
    virtual void Insert(int32_t Index, const T& Item) = 0;
    // An index outside 0..Count-1 gives an empty T.
    virtual T GetItem(int32_t Index) = 0;
    // -1 when absent.
    virtual int32_t IndexOf(const T& Item) = 0;
    // Raises std::out_of_range for an index outside 0..Count-1.
    virtual void SetItem(int32_t Index, const T& Item) = 0;
};

// The client's byte buffer: contiguous bytes, a 64-bit size and a position that may lie past the end.
class IStream : public IInterface
{
public:
    // Raises qax::FileError when the file cannot be read; the content is then unchanged.
    virtual void LoadFromFile(const QString& FileName) = 0;
    // Writes the whole content whatever the position. Raises qax::FileError.
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void SaveToStream(QIODevice& Dest) = 0;
    virtual void LoadFromIStream(const IStreamPtr& Source, int64_t Count = -1) = 0;
    // Raises qax::StreamReadError when Source holds fewer than Count bytes from its position.
    virtual int64_t LoadFromStream(QIODevice& Source, int64_t Count = -1) = 0;
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t GetSize() = 0;
    virtual void Clear() = 0;
    virtual int64_t GetPosition() = 0;
    virtual void SetPosition(int64_t Value) = 0;
};

// Read access to the shipped parameters, read/write access to the user settings.
class IConfiguration : public IInterface
{
public:
    virtual QString GetParam(const QString& Name, const QString& Default) = 0;
    virtual QString GetSetting(const QString& Name) = 0;
    virtual void SetSetting(const QString& Name, const QString& Value) = 0;
};

// A report or receipt file name taken apart.
class IDocumentName : public IInterface
{
public:
    virtual QString GetOriginalFileName() = 0;
    virtual void ParseFileName(const QString& FileName) = 0;
    virtual bool IsKnown() = 0;
    virtual TDocumentAgency GetAgency() = 0;
    virtual QString GetEDRPOUCode() = 0;
    virtual QString GetDocumentType() = 0;
    virtual QDateTime GetDateTime() = 0;
};

// One report or receipt being processed.
class IDocument : public IInterface
{
public:
    virtual IDocumentNamePtr GetName() = 0;
    virtual TDocumentStatus GetStatus() = 0;
    virtual void SetStatus(TDocumentStatus Value) = 0;
    virtual IStreamPtr GetStream() = 0;
    virtual IStreamPtr GetSignerCertificate() = 0;
    virtual QString GetError() = 0;
    virtual void SetError(const QString& Value) = 0;
    virtual INamedValuesPtr GetAttributes() = 0;
};

// The client's door to the crypto provider.
class ICryptoManager : public IInterface
{
public:
    virtual QString GetLastError() = 0;
    virtual int32_t GetLastErrorCode() = 0;
    virtual QString GetErrorDescription(int32_t Code) = 0;
    virtual bool ReadPrivateKey(const QString& Caption) = 0;
    virtual bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) = 0;
    virtual bool ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info) = 0;
    virtual bool GetPrivateKeyMedia(TKeyMedia& Media, const QString& Caption) = 0;
    virtual void Encrypt(const QString& RecipientId, const IStreamPtr& Data, IStreamPtr& Result) = 0;
    virtual void Encrypt(const IStreamPtr& Cert, const IStreamPtr& Data, IStreamPtr& Result) = 0;
    virtual void Decrypt(const IStreamPtr& Data, const IStreamPtr& SenderCert, IStreamPtr& Result) = 0;
    virtual void
    Decrypt(const IStreamPtr& Data, TProtectDataInfo& Info, const IStreamPtr& SenderCert, IStreamPtr& Result) = 0;
    virtual void Sign(const IStreamPtr& Data, IStreamPtr& Result) = 0;
    virtual void Verify(const IStreamPtr& Data, IStreamPtr& SignerCert, IStreamPtr& Content) = 0;
    virtual void
    Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& SignerCert, IStreamPtr& Content) = 0;
    virtual void Verify(const IStreamPtr& Data, IStreamPtr& Content) = 0;
    virtual void Verify(const IStreamPtr& Data, TProtectDataInfo& Info, IStreamPtr& Content) = 0;
    virtual void ShowCertificates() = 0;
    virtual void ShowCRLs() = 0;
    virtual void ShowSettings() = 0;
    virtual void SelectGatewayCert(QString& First, QString& Second) = 0;
    virtual bool GetGatewayCertInfo(const QString& Code, TCertOwnerInfo& Info) = 0;
    virtual void FindGatewayCert(const QString& Code, IStreamPtr& Cert) = 0;
    virtual bool ExportSettings(const QString& FileName) = 0;
    virtual bool ImportSettings(const QString& FileName) = 0;
};

// Connection settings, last error and session transcript shared by SMTP sending and POP3 receiving.
class IMailTransport : public IInterface
{
public:
    virtual void SetHost(const QString& Value) = 0;
    virtual QString GetHost() = 0;
    virtual void SetPort(const QString& Value) = 0;
    virtual QString GetPort() = 0;
    virtual void SetUserLogin(const QString& Value) = 0;
    virtual QString GetUserLogin() = 0;
    virtual void SetPassword(const QString& Value) = 0;
    virtual QString GetPassword() = 0;
    virtual void SetSecure(TSecureOptions Value) = 0;
    virtual TSecureOptions GetSecure() = 0;
    virtual void SetTimeOut(uint16_t Value) = 0;
    virtual uint16_t GetTimeOut() = 0;
    virtual void CheckConnection() = 0;
    virtual uint16_t GetErrorCode() = 0;
    virtual QString GetErrorText() = 0;
    virtual QString GetSessionLog() = 0;
    virtual bool GetInProgress() = 0;
    virtual void Terminate() = 0;
    virtual bool GetTerminatedByUser() = 0;
};

class IMailSend : public IMailTransport
{
public:
    // An empty Attachments list stands for "no attachments". Success is read through GetErrorCode (0 = sent).
    virtual void SendMail(const QString& MailTo,
                          const QString& MailFrom,
                          const QString& Body,
                          const QStringList& Attachments,
                          const QString& Subject) = 0;
};

class IMailReceive : public IMailTransport
{
public:
    virtual bool ReceiveMail(const QString& FromMask) = 0;
    virtual void SetOnMessage(const TMessageReceiveEvent& Handler) = 0;
    virtual TMessageReceiveEvent GetOnMessage() = 0;
    // Asked for every letter whose sender matches and that has a unique id and a size; never when the server
    // gives none.
    virtual void SetOnKnownMessage(const TMessageKnownEvent& Handler) = 0;
    // Once per receive for each letter left so; the receive goes on with the others.
    virtual void SetOnOverlongMessage(const TMessageOverlongEvent& Handler) = 0;
    // The unique id of the letter the message handler is given; empty when the server gives none.
    virtual QString GetMessageUid() = 0;
    // The size the server gives the letter the message handler is given; 0 when it gives none.
    virtual int64_t GetMessageSize() = 0;
    // The SHA-256 of the header block of the letter the message handler is given, as the known-letter handler
    // is asked with it.
    virtual QByteArray GetMessageDigest() = 0;
    // The unique ids of the letters on the server when the last receive began; false when they are not known
    // (the server offers none, or the receive ended before they came).
    virtual bool GetServerUids(QStringList& Uids) = 0;
    // The unique ids of the letters the last receive deleted, once the server confirmed their deletion at the
    // session's end; empty when it did not (a session cut short, a refused QUIT).
    virtual QStringList GetDeletedUids() = 0;
};

class IMailAttachment : public IInterface
{
public:
    virtual QString GetFileName() = 0;
    virtual int64_t GetSize() = 0;
    virtual void SaveToIStream(const IStreamPtr& Dest) = 0;
};

using IMailAttachmentList = IList<IMailAttachmentPtr>;

class IMailMessage : public IInterface
{
public:
    virtual QString GetMailFrom() = 0;
    virtual QString GetMailTo() = 0;
    virtual QString GetSubject() = 0;
    virtual QDateTime GetSendDate() = 0;
    virtual QString GetBodyText() = 0;
    virtual QString GetBodyHTML() = 0;
    // The message's own list, not a copy.
    virtual std::shared_ptr<IMailAttachmentList> GetAttachments() = 0;
    // Parts of the letter that were counted but not decoded (beyond the part limit, or nested too deep):
    // attachments among them are missing from GetAttachments.
    virtual int GetSkippedParts() = 0;
};

// Directory of known mail providers.
class IMailServerAssistant : public IInterface
{
public:
    virtual bool IsKnown(const QString& Name) = 0;
    virtual QString GetWarning(const QString& Name) = 0;
    virtual bool GetPOP(const QString& Name, TMailServer& Server) = 0;
    virtual bool GetSMTP(const QString& Name, TMailServer& Server) = 0;
};

// One named entry of a zip archive, held in memory.
class IArchiveItem : public IInterface
{
public:
    virtual void SetName(const QString& Name) = 0;
    virtual QString GetName() = 0;
    virtual void SaveToStream(QIODevice& Stream) = 0;
    virtual void SaveToIStream(const IStreamPtr& Dest) = 0;
    virtual void LoadFromStream(QIODevice& Stream) = 0;
    virtual void LoadFromIStream(const IStreamPtr& Source) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void LoadFromFile(const QString& FileName) = 0;
};

using IArchiveItemList = IList<IArchiveItemPtr>;

// A zip archive packed and unpacked in memory.
class IZipArchive : public IInterface
{
public:
    virtual void LoadFromFile(const QString& FileName) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void LoadFromIStream(const IStreamPtr& Source) = 0;
    virtual void SaveToIStream(const IStreamPtr& Dest) = 0;
    virtual void AddFile(const QString& FileName) = 0;
    virtual void AddStream(const QString& Name, QIODevice& Stream) = 0;
    virtual void AddIStream(const QString& Name, const IStreamPtr& Source) = 0;
    // Empty when absent.
    virtual IArchiveItemPtr Find(const QString& Name) = 0;
    virtual QString ItemText(const QString& Name) = 0;
    // The archive's own list.
    virtual std::shared_ptr<IArchiveItemList> GetItems() = 0;
};

class IUpdater : public IInterface
{
public:
    virtual bool IsUpdateDownloaded() = 0;
    virtual void InstallUpdate() = 0;
    virtual bool CheckForUpdate() = 0;
    virtual void ReadUpdateInfo(TUpdateInfo& Info) = 0;
    virtual void DownloadUpdate() = 0;
    virtual void Terminate() = 0;
    virtual bool IsBusy() = 0;
    virtual void SetOnDownload(const TProgressEvent& Handler) = 0;
};

// The busy panel shown over the main window during long operations.
class ISplash : public IInterface
{
public:
    virtual void ShowMessage(const QString& Text) = 0;
    virtual void Hide() = 0;
    virtual bool GetVisible() = 0;
    virtual void SetVisible(bool Value) = 0;
    virtual TNotifyEvent GetOnCancel() = 0;
    virtual void SetOnCancel(const TNotifyEvent& Handler) = 0;
    virtual bool GetCancelVisible() = 0;
    virtual void SetCancelVisible(bool Value) = 0;
};

// One record: column name (any case) to value.
class INamedValues : public IInterface
{
public:
    // A null QVariant when absent.
    virtual QVariant GetValue(const QString& Name) = 0;
    virtual void SetValue(const QString& Name, const QVariant& Value) = 0;
};

// Forward-only cursor over the records of a query.
class IQueryResults : public IInterface
{
public:
    virtual void Next() = 0;
    virtual bool Eof() = 0;
    virtual QVariant GetValue(const QString& Name) = 0;
};

// Runs one SQL statement with positional parameters; database errors pass as exceptions.
class IQuery : public IInterface
{
public:
    // Results is always empty.
    virtual void Exec(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) = 0;
    // Results holds one record, "ID" = the last insert row id.
    virtual void Insert(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) = 0;
    // Results is empty when the query yields no row.
    virtual void Select(const QString& SQL, const QVariantList& Params, IQueryResultsPtr& Results) = 0;
};

class IBackup : public IInterface
{
public:
    virtual bool Backup(const QString& FileName, const QString& Comment, bool IncludeReports) = 0;
    virtual bool Restore(const QString& FileName) = 0;
    virtual void GetBackupInfo(const QString& FileName, TBackupInfo& Info) = 0;
    virtual QString GetError() = 0;
};

} // namespace qax
