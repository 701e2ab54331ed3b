/*
 * Builds a time-stamp request over a 32-byte signer digest and sends it through the connector's
 * HTTP exchange. It then decodes the answer into a token, which is accepted only after checkToken
 * matches its imprint and, when asked, verifies the authority's signature. AddTimeStamp drives the
 * whole path for one signer and attaches the token, while RequestTimeStamp serves callers that
 * hold their own digest. FindTSPServerAddress picks the server from the signer's certificate or
 * from the stores; otherwise the settings' address is used. Blocks made by the format object are
 * returned through freeBlock, and the exchange's answer through the connector's free.
 */
#include "TimeStamps.h"

#include "CertStatus.h"
#include "Connectors.h"
#include "Engine.h"
#include "provider/core/settings/SettingsCache.h"

#include "nostrel/FSCertificates.h"

#include <array>
#include <cstring>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kNotStarted = 1;
constexpr int32_t kSettingsFailure = 4;
constexpr int32_t kProxyAuth = 8;
constexpr int32_t kBadData = 33;
constexpr int32_t kStoreFailure = 49;
constexpr int32_t kBadCertificate = 50;
constexpr int32_t kNotFound = 51;
constexpr int32_t kTspFailed = 65;
constexpr int32_t kTspBadAnswer = 66;
constexpr int32_t kTspNoServer = 67;
constexpr int32_t kTspBadServer = 68;
constexpr int32_t kTimeStampExchange = 2;
// The imprint comparison reads this many bytes of the caller's digest, so the digest must be at
// least 32 bytes long.
constexpr std::size_t kDigestSize = 32;

SFennixObject* formats()
{
    return engine().formats;
}

// Frees only a block that holds data and then empties it, so a second call on the same block frees
// nothing.
void freeBlock(DataBlob& block)
{
    if (block.data != nullptr) {
        formats()->ops->FreeBlob(formats(), &block);
    }
    block = DataBlob{0, nullptr};
}

// Checks the token: signed by a valid time-stamping authority over the digest that was sent.
int32_t checkToken(FnxSignedData* token, const uint8_t* digest, bool verify, SYSTEMTIME* tokenTime)
{
    SFennixObject* f = formats();
    char signerIssuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t signerSerial[20] = {};
    char policy[SFNX_OID_SIZE] = {};
    int32_t imprintKind = 0;
    std::array<uint8_t, 64> imprint{};
    int32_t imprintSize = 0;
    std::array<uint8_t, 64> imprintEx{};
    uint8_t tokenSerial[20] = {};
    SYSTEMTIME genTime{};
    if (f->ops->GetTimeStampTokenInfo(f,
                                      token,
                                      signerIssuer,
                                      signerSerial,
                                      policy,
                                      &imprintKind,
                                      imprint.data(),
                                      &imprintSize,
                                      imprintEx.data(),
                                      tokenSerial,
                                      &genTime)
        != 1) {
        return kTspBadAnswer;
    }
    // A replayed or foreign token must not be attached.
    if (imprintKind != 1 || std::memcmp(imprint.data(), digest, kDigestSize) != 0) {
        return kTspBadAnswer;
    }
    if (verify) {
        FnxCertificate* authority = nullptr;
        // The signer is looked up by issuer and serial; a missing certificate (51) becomes 67, and
        // any other lookup failure becomes 68.
        const int32_t r = ResolveCertificate(signerIssuer, signerSerial, 1, &authority, nullptr, nullptr);
        if (r != kOk) {
            return r == kNotFound ? kTspNoServer : kTspBadServer;
        }
        int32_t verdict = kOk;
        // A certificate of the wrong type answers 68 before any signature work; a signature that
        // does not verify answers 66. The authority is released on both paths before returning.
        if (f->ops->IsCertificateOfSubjectTypeEx(f, 2, 2, authority) != 1) {
            verdict = kTspBadServer;
        } else if (f->ops->VerifySignedDataByKeyType(f, authority, token) != 1) {
            verdict = kTspBadAnswer;
        }
        authority->ops->Release(authority);
        if (verdict != kOk) {
            return verdict;
        }
    }
    // The token time is written only after every check has passed, so a failing call leaves
    // *tokenTime untouched.
    if (tokenTime != nullptr) {
        *tokenTime = genTime;
    }
    return kOk;
}

} // namespace

int32_t FindTSPServerAddress(FnxCertificate* certificate, std::string& out)
{
    EngineObjects& e = engine();
    // Missing store objects mean the stores were never started (1); stores that exist but are
    // closed answer 49.
    if (e.certificateStore == nullptr || e.crlStore == nullptr) {
        return kNotStarted;
    }
    if (!e.storesOpen) {
        return kStoreFailure;
    }
    if (certificate == nullptr) {
        return kTspNoServer;
    }
    SFennixObject* f = formats();
    char ocsp[SFNX_URL_SIZE] = {};
    char caIssuers[SFNX_URL_SIZE] = {};
    char tsp[SFNX_URL_SIZE] = {};
    if (f->ops->GetCertificateAccessPoints(f, certificate, ocsp, caIssuers, tsp) != 1) {
        return kBadCertificate;
    }
    // An access point in the certificate wins; only without one is the issuer's store searched.
    if (tsp[0] != '\0') {
        out = tsp;
        return kOk;
    }
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t keyId[32] = {};
    if (f->ops->GetCertificateIssuerAndSerial(f, certificate, issuer, nullptr, keyId) != 1) {
        return kBadCertificate;
    }
    // The issuer name and key identifier select the issuer's server certificates; 67 and 68 are
    // the codes handed over for none found and unreadable.
    return FindServerAddress(2, issuer, keyId, kTspNoServer, kTspBadServer, out);
}

int32_t RequestTimeStamp(FnxCertificate* certificate,
                         const uint8_t* digest,
                         DataBlob* token,
                         SYSTEMTIME* tokenTime,
                         bool verify,
                         std::string& address)
{
    if (digest == nullptr || token == nullptr) {
        // This code is answered before the token is touched.
        return 2;
    }
    *token = DataBlob{0, nullptr};
    if (const int32_t r = ReloadSettingsCache(0); r != kOk) {
        return r;
    }
    const SettingsCacheRecords* cache = settingsCache();
    if (cache == nullptr) {
        return kSettingsFailure;
    }
    SFennixObject* f = formats();
    DataBlob request{0, nullptr};
    if (f->ops->MakeTimeStampRequest(f, digest, &request) != 1) {
        return kTspFailed;
    }
    std::string found;
    // Any lookup failure, including a null certificate, falls back to the settings' address; the
    // address actually used is returned to the caller either way.
    address = certificate != nullptr && FindTSPServerAddress(certificate, found) == kOk ? found : cache->tsp.Address;
    DataBlob answer{0, nullptr};
    const int32_t exchanged = HttpExchange(kTimeStampExchange, address.c_str(), cache->tsp.Port, &request, &answer);
    // The request is freed whether or not the exchange succeeded. Only proxy authentication keeps
    // its own code; every other exchange failure becomes 65.
    freeBlock(request);
    if (exchanged != kOk) {
        return exchanged == kProxyAuth ? kProxyAuth : kTspFailed;
    }
    FnxTspResponse* response = nullptr;
    const int32_t decoded = f->ops->DecodeTimeStampResponse(f, &answer, &response);
    // The raw answer belongs to the connector and is freed there as soon as it has been decoded.
    FreeConnectorBlob(&answer);
    if (decoded != 1) {
        return kTspBadAnswer;
    }
    int32_t status = 0;
    char statusText[1025] = {};
    // Only a granted answer carries a token; any other leaves the signature without a stamp.
    int32_t taken = f->ops->GetTimeStampResponseToken(f, response, &status, statusText, nullptr);
    // The first call reads only the status. For example, status 2 leaves taken at 1 and the token
    // empty, so the empty check below frees nothing and the call answers 0 with no stamp.
    if (taken == 1 && (status == 0 || status == 1)) {
        taken = f->ops->GetTimeStampResponseToken(f, response, nullptr, nullptr, token);
    }
    response->ops->Release(response);
    if (taken != 1) {
        freeBlock(*token);
        return kTspBadAnswer;
    }
    if (token->data == nullptr || token->length == 0) {
        freeBlock(*token);
        return kOk;
    }
    FnxSignedData* signedToken = nullptr;
    if (f->ops->DecodeTimeStampToken(f, token, &signedToken) != 1) {
        freeBlock(*token);
        return kTspBadAnswer;
    }
    const int32_t checked = checkToken(signedToken, digest, verify, tokenTime);
    signedToken->ops->Release(signedToken);
    // On success the token block is the caller's to free; on any failure it has already been freed
    // and emptied.
    if (checked != kOk) {
        freeBlock(*token);
    }
    return checked;
}

int32_t AddTimeStamp(FnxSignedData* signedData, FnxCertificate* certificate)
{
    if (ReloadSettingsCache(0) != kOk || settingsCache() == nullptr) {
        return kSettingsFailure;
    }
    const SettingsCacheRecords* cache = settingsCache();
    // Offline mode, or stamps switched off, answers 0 and leaves the signature unchanged.
    if (cache->mode.Offline != 0 || cache->tsp.GetStamps == 0) {
        return kOk;
    }
    SFennixObject* f = formats();
    uint8_t digest[kDigestSize] = {};
    if (f->ops->GetSignerMessageDigestDSTU(f, certificate, signedData, digest) != 1) {
        return kBadData;
    }
    DataBlob token{0, nullptr};
    std::string address;
    // The token is always verified here, and the server address is discarded.
    if (const int32_t r = RequestTimeStamp(certificate, digest, &token, nullptr, true, address); r != kOk) {
        return r;
    }
    int32_t result = kOk;
    // An empty token is not attached and still answers 0; the token is freed after attaching in
    // every case.
    if (token.data != nullptr && token.length > 0
        && f->ops->AddSignerTimeStamp(f, certificate, signedData, &token) != 1) {
        result = kBadData;
    }
    freeBlock(token);
    return result;
}

} // namespace nostrel
