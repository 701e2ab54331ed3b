/*
 * Implements the manager's key, certificate, error and dialog calls, together with the guard and
 * record-copy helpers declared in CryptoBlocks.h. Most provider calls follow one pattern: reset
 * FLastErrorCode, turn the texts into narrow form, and hand the provider zero-filled caller
 * buffers plus guard-held records. On a zero result they store the provider's code and text
 * through StoreError; on success they copy the results into client records through RecordText and
 * BufferText. The constructor initialises the provider and the destructor finalises it, which lets
 * Fn() dereference the table for the manager's whole life.
 */
#include "client/core/CryptoManagerImpl.h"

#include "client/core/Core.h"
#include "client/core/CryptoBlocks.h"
#include "client/core/TextTools.h"

#include "qax/Boundary.h"

#include <QDate>
#include <QTime>

#include <cstring>

namespace qax {

namespace {

// Text from a caller buffer the provider wrote: up to the first zero byte, never past the buffer.
QString BufferText(const char* Buffer, std::size_t Size)
{
    // strnlen stops the scan at Size, so a buffer the provider filled to the end without a zero
    // still yields text. For example, with Size 4 and the bytes "abcd", the result is the 4
    // characters abcd.
    return FromNarrow(std::string_view(Buffer, ::strnlen(Buffer, Size)));
}

QString RecordText(const char* Text)
{
    // A null text pointer in a provider record becomes a null QString, not a crash.
    return Text == nullptr ? QString() : FromNarrow(std::string_view(Text));
}

} // namespace

// ---- guards ------------------------------------------------------------------------------------------------

IStreamPtr TProviderBlock::ToStream() const
{
    // A negative length, or a null pointer with a positive length, is refused. A null pointer with
    // length 0 falls through and gives an empty stream.
    if (FLength < 0 || (FData == nullptr && FLength > 0)) {
        return nullptr;
    }
    IStreamPtr stream = Core::NewStream();
    // A short write drops the new stream and returns nullptr, even though the provider's call
    // succeeded.
    if (FLength > 0 && stream->Write(FData, FLength) != FLength) {
        return nullptr;
    }
    // The stream is rewound, so the caller reads from the first byte.
    stream->SetPosition(0);
    return stream;
}

void CopyOwnerTexts(const CertOwnerInfo& From, TCertOwnerInfo& To)
{
    To.CertAuth = RecordText(From.CertAuth);
    To.CertAuthCN = RecordText(From.CertAuthCN);
    To.CertSerial = RecordText(From.CertSerial);
    To.Client = RecordText(From.Client);
    To.ClientCN = RecordText(From.ClientCN);
    To.ClientOrg = RecordText(From.ClientOrg);
    To.ClientOrgUnit = RecordText(From.ClientOrgUnit);
    To.ClientTitle = RecordText(From.ClientTitle);
    To.ClientState = RecordText(From.ClientState);
    To.ClientLocality = RecordText(From.ClientLocality);
    To.ClientFullName = RecordText(From.ClientFullName);
    To.ClientAddress = RecordText(From.ClientAddress);
    To.ClientPhone = RecordText(From.ClientPhone);
    To.ClientEMail = RecordText(From.ClientEMail);
    To.ClientDNS = RecordText(From.ClientDNS);
    To.ClientEDRPOUCode = RecordText(From.ClientEDRPOUCode);
    To.ClientDRFOCode = RecordText(From.ClientDRFOCode);
}

// The owner texts go to client fields with different names (CertAuth to CA, CertAuthCN to CACN,
// CertSerial to Serial). Time is left at whatever value the caller already had when there is no
// time stamp.
void CopyProtectInfo(const ProtectDataInfo& From, TProtectDataInfo& To)
{
    const CertOwnerInfo& o = From.Owner;
    To.Signed = From.Signed != 0;
    To.Encrypted = From.Encrypted != 0;
    To.Filled = o.Filled != 0;
    To.CA = RecordText(o.CertAuth);
    To.CACN = RecordText(o.CertAuthCN);
    To.Serial = RecordText(o.CertSerial);
    To.Client = RecordText(o.Client);
    To.ClientCN = RecordText(o.ClientCN);
    To.ClientOrg = RecordText(o.ClientOrg);
    To.ClientOrgUnit = RecordText(o.ClientOrgUnit);
    To.ClientTitle = RecordText(o.ClientTitle);
    To.ClientState = RecordText(o.ClientState);
    To.ClientLocality = RecordText(o.ClientLocality);
    To.ClientFullName = RecordText(o.ClientFullName);
    To.ClientAddress = RecordText(o.ClientAddress);
    To.ClientPhone = RecordText(o.ClientPhone);
    To.ClientEMail = RecordText(o.ClientEMail);
    To.ClientDNS = RecordText(o.ClientDNS);
    To.ClientEDRPOUCode = RecordText(o.ClientEDRPOUCode);
    To.ClientDRFOCode = RecordText(o.ClientDRFOCode);
    To.bTimeAvail = From.TimeAvail != 0;
    To.bTimeStamp = From.TimeStamp != 0;
    // A signing time that does not come from a time stamp is not the client's business.
    if (From.TimeStamp != 0) {
        const SYSTEMTIME& t = From.Time;
        // The SYSTEMTIME fields go straight into QDate and QTime. Out-of-range values give an
        // invalid QDateTime rather than an error.
        To.Time = QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
    }
}

// ---- the manager ---------------------------------------------------------------------------------------------

TCryptoManager::TCryptoManager()
{
    try {
        InitializeCryptoLibrary(false);
    } catch (...) {
        // A provider that failed to initialise is finalised and unloaded; a library that never loaded is left.
        FinalizeCryptoLibrary();
        // The error is rethrown, so no manager exists. Callers of NewCryptoManager receive the
        // same qax::Error.
        throw;
    }
}

TCryptoManager::~TCryptoManager()
{
    // This pairs with the constructor's InitializeCryptoLibrary. Once it runs, Fn() on any other
    // manager would find no table.
    FinalizeCryptoLibrary();
}

const TCryptoFunctions& TCryptoManager::Fn() const
{
    // Construction succeeded, so the table stays bound until destruction.
    return *CryptoFunctions();
}

void TCryptoManager::StoreError(int32_t Code, const char* Text)
{
    FLastErrorCode = Code;
    // At most NST_ERROR_TEXT_SIZE bytes of Text are read, matching the buffers the callers pass to
    // the provider.
    FLastError = BufferText(Text, NST_ERROR_TEXT_SIZE);
}

QString TCryptoManager::GetLastError()
{
    // Text kept from an earlier failure is hidden once a later call has reset the code to 0.
    return FLastErrorCode != 0 ? FLastError : QString();
}

int32_t TCryptoManager::GetLastErrorCode()
{
    return FLastErrorCode;
}

QString TCryptoManager::GetErrorDescription(int32_t Code)
{
    // The provider writes up to its error-text size; the buffer has that room.
    char text[NST_ERROR_TEXT_SIZE] = {};
    // A zero result from the provider gives empty text, not the zero-filled buffer.
    if (Fn().NstGetErrorDescr(Code, text) == 0) {
        return QString();
    }
    return BufferText(text, sizeof text);
}

bool TCryptoManager::ReadPrivateKey(const QString& Caption)
{
    TCertOwnerInfo scratch;
    return ReadPrivateKey(scratch, Caption);
}

bool TCryptoManager::ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption)
{
    FLastErrorCode = 0;
    // The provider's key is reset before each read, so it is reset even when the read then fails.
    Fn().NstResetPrivateKey();
    const QByteArray caption = ToNarrow(Caption);
    TOwnerRecord owner(Fn());
    int32_t usage = 0;
    char keySerial[NST_CA_IDENTIFIER_SIZE] = {};
    int32_t code = 0;
    char text[NST_ERROR_TEXT_SIZE] = {};
    // This form passes the caption and no media parameters. The media form below does the
    // opposite: an empty caption and filled parameters.
    if (Fn().NstReadPrivateKey(caption.constData(), nullptr, &owner.Record, &usage, keySerial, nullptr, &code, text)
        == 0) {
        StoreError(code, text);
        return false;
    }
    Info.Stamp = usage != 0;
    Info.Filled = owner.Record.Filled != 0;
    // Only NST_CA_IDENTIFIER_SIZE - 1 bytes are read, so the last byte of the zero-filled buffer
    // is never taken as text.
    Info.KeySerial = BufferText(keySerial, NST_CA_IDENTIFIER_SIZE - 1);
    CopyOwnerTexts(owner.Record, Info);
    return true;
}

bool TCryptoManager::ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info)
{
    FLastErrorCode = 0;
    // A password that does not fit the provider's field with its terminator is refused rather than cut: a cut
    // one would be tried as another password.
    if (Media.szPassword.size() >= NST_PASSWORD_SIZE || Media.szLoginPass.size() >= NST_PASSWORD_SIZE) {
        FLastErrorCode = NST_E_BAD_PARAMETER;
        FLastError = GetErrorDescription(NST_E_BAD_PARAMETER);
        return false;
    }
    // Because params is zero-filled and each password is shorter than NST_PASSWORD_SIZE, copying
    // size() bytes always leaves a terminating zero. A password of exactly NST_PASSWORD_SIZE bytes
    // was refused above.
    KeyMediaParams params{};
    WipeOnExit wipeParams(params);
    params.TypeIndex = Media.TypeIndex;
    params.DevIndex = Media.DevIndex;
    std::memcpy(params.Password, Media.szPassword.constData(), static_cast<std::size_t>(Media.szPassword.size()));
    std::memcpy(
        params.PasswordCheck, Media.szLoginPass.constData(), static_cast<std::size_t>(Media.szLoginPass.size()));

    Fn().NstResetPrivateKey();
    TOwnerRecord owner(Fn());
    int32_t usage = 0;
    int32_t code = 0;
    char text[NST_ERROR_TEXT_SIZE] = {};
    if (Fn().NstReadPrivateKey("", &params, &owner.Record, &usage, nullptr, nullptr, &code, text) == 0) {
        StoreError(code, text);
        return false;
    }
    Info.Filled = owner.Record.Filled != 0;
    // This form asks for no key serial, so any serial left from an earlier read is cleared.
    Info.KeySerial.clear();
    CopyOwnerTexts(owner.Record, Info);
    Info.Stamp = usage != 0;
    return true;
}

bool TCryptoManager::GetPrivateKeyMedia(TKeyMedia& Media, const QString& Caption)
{
    FLastErrorCode = 0;
    const QByteArray caption = ToNarrow(Caption);
    KeyMediaParams params{};
    WipeOnExit wipeParams(params);
    // Failure stores no provider error, so GetLastErrorCode stays 0 and GetLastError is empty.
    if (Fn().NstGetPrivateKeyMedia(caption.constData(), &params) == 0) {
        return false;
    }
    Media.TypeIndex = params.TypeIndex;
    Media.DevIndex = params.DevIndex;
    // Each field is read only up to its size, so a field without a zero still gives at most
    // NST_PASSWORD_SIZE bytes.
    Media.szPassword = QByteArray(params.Password, static_cast<int>(::strnlen(params.Password, NST_PASSWORD_SIZE)));
    Media.szLoginPass =
        QByteArray(params.PasswordCheck, static_cast<int>(::strnlen(params.PasswordCheck, NST_PASSWORD_SIZE)));
    return true;
}

void TCryptoManager::ShowCertificates()
{
    Fn().NstShowCertificates();
}

void TCryptoManager::ShowCRLs()
{
    Fn().NstShowCRLs();
}

void TCryptoManager::ShowSettings()
{
    Fn().NstSetSettings();
}

void TCryptoManager::SelectGatewayCert(QString& First, QString& Second)
{
    FLastErrorCode = 0;
    char subject[NST_SUBJECT_SIZE] = {};
    char commonName[NST_COMMON_NAME_SIZE] = {};
    const QByteArray caption = ToNarrow(QStringLiteral("Оберіть сертифікат шлюза"));
    // On failure both texts are cleared and no error is stored.
    if (Fn().NstSelectGatewayCert(subject, commonName, caption.constData()) == 0) {
        First.clear();
        Second.clear();
        return;
    }
    // The common name goes to First and the subject to Second. Each is read to one byte short of
    // its buffer.
    First = BufferText(commonName, NST_COMMON_NAME_SIZE - 1);
    Second = BufferText(subject, NST_SUBJECT_SIZE - 1);
}

bool TCryptoManager::GetGatewayCertInfo(const QString& Code, TCertOwnerInfo& Info)
{
    FLastErrorCode = 0;
    const QByteArray code = ToNarrow(Code);
    TProviderBlock cert(Fn());
    int32_t errorCode = 0;
    char text[NST_ERROR_TEXT_SIZE] = {};
    // A failed search returns false without storing the provider's code or text; FindGatewayCert
    // below does store them.
    if (Fn().NstFindGatewayCert(code.constData(), -1, cert.Data(), cert.Length(), &errorCode, text) == 0) {
        return false;
    }
    TOwnerRecord owner(Fn());
    // The owner record is read from the block that is still held. The record is freed before the
    // block, in reverse order of declaration.
    if (Fn().NstGetCertOwnerInfo(*cert.Data(), *cert.Length(), &owner.Record, nullptr, nullptr, nullptr, nullptr)
        == 0) {
        // This failure is reported with no error at all: the code is 0 and the text is cleared.
        FLastErrorCode = 0;
        FLastError.clear();
        return false;
    }
    // Filled, Stamp and KeySerial are reset, not left from the caller's earlier contents, because
    // CopyOwnerTexts leaves them untouched.
    Info.Filled = false;
    Info.Stamp = false;
    Info.KeySerial.clear();
    CopyOwnerTexts(owner.Record, Info);
    return true;
}

void TCryptoManager::FindGatewayCert(const QString& Code, IStreamPtr& Cert)
{
    FLastErrorCode = 0;
    Cert = nullptr;
    const QByteArray code = ToNarrow(Code);
    TProviderBlock cert(Fn());
    int32_t errorCode = 0;
    char text[NST_ERROR_TEXT_SIZE] = {};
    if (Fn().NstFindGatewayCert(code.constData(), -1, cert.Data(), cert.Length(), &errorCode, text) == 0) {
        StoreError(errorCode, text);
        return;
    }
    // Cert stays nullptr when the block cannot be copied, and FLastErrorCode then stays 0.
    Cert = cert.ToStream();
}

} // namespace qax

qax::ICryptoManagerPtr qax::factory::NewCryptoManager()
{
    // Construction loads and initialises the provider. The qax::Error it may raise passes out of
    // this factory.
    return std::make_shared<TCryptoManager>();
}
