#pragma once

// Certificate status: resolving a certificate through the file store, the chain walk with its signatures,
// validity and revocation lists (downloaded from the distribution points when allowed), checked marks, and the
// chain check of a whole store against an issuer store.
//
// Every routine answers 0 or a provider error code, 1 while the stores were never started:
//  49 stores not open or a store operation failed; 50 a certificate unreadable, a partner inconsistent or a
//  signature that does not verify; 51 a certificate or issuer not found (also a chain deeper than 16 levels);
//  52 expired at the time checked; 53 revoked by a revocation list; 54 a revocation list unreadable or not
//  verifying; 55 no valid revocation list after the download; 65535 a downloaded list could not be stored.

#include "nostrel/FSCertificates.h"
#include "nostrel/SFennix.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace nostrel {

// Finds a missing certificate (issuer and serial) in the store, accepts one whose checked marks are fresh and
// otherwise checks its chain; what passed is marked. With dialog checks the check dialog does the work.
int32_t ResolveCertificate(const char* issuer,
                           const uint8_t* serial,
                           int32_t keyType,
                           FnxCertificate** certificate,
                           const SYSTEMTIME* checkTime,
                           void* owner);

// The certificate of the issuer and serial from the LDAP directory of the settings; it is not stored here.
// 97 directory failure, 51 not found, 50 undecodable.
int32_t FetchCertificateFromLDAP(const char* issuer, const uint8_t* serial, FnxCertificate** out);

// What the chain walk reads of a certificate.
struct CertificateFacts
{
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    char subject[SFNX_NAME_TEXT_SIZE] = {};
    std::array<uint8_t, 20> serial{};
    std::array<uint8_t, 32> authorityKeyId{};
    std::array<uint8_t, 32> subjectKeyId{};
};

// False when the certificate is unreadable.
bool ReadCertificateFacts(FnxCertificate* certificate, CertificateFacts& out);

// Whether partner belongs to the holder of certificate, as the chain walk demands of a key-agreement partner:
// the same subject and the same issuer (name and authority key identifier).
bool IsSameHolder(const CertificateFacts& certificate, const CertificateFacts& partner);

int32_t CheckChain(FnxCertificate* certificate, const SYSTEMTIME* checkTime, bool endEntity);
int32_t CheckChainStep(FnxCertificate* certificate, const SYSTEMTIME* checkTime, bool endEntity);

int32_t
CheckCRLAvailable(const char* issuer, const uint8_t* keyId, int32_t keyType, const SYSTEMTIME* checkTime, bool any);
int32_t DownloadCertificateCRLs(FnxCertificate* certificate, bool force);
int32_t DownloadCRLs(
    const char* fullUrl, const char* deltaUrl, bool force, const char* issuer, const uint8_t* keyId, int32_t keyType);

// Asks the OCSP responder about a certificate (or an issuer and serial); a certificate the answer carries for
// the serial asked about fills *certificate when it was null. 81 exchange failed or refused, 82 answer damaged,
// nonce wrong or signature wrong, 83 revoked or unknown, 84 responder certificate not found, 85 responder
// certificate invalid or not an OCSP server's, 8 proxy authentication; address receives the address used.
int32_t CheckByOCSP(const char* issuer,
                    const uint8_t* serial,
                    int32_t keyType,
                    FnxCertificate** certificate,
                    const SYSTEMTIME* checkTime,
                    bool verify,
                    std::string& address);
int32_t CheckByOCSPDefault(const char* issuer,
                           const uint8_t* serial,
                           int32_t keyType,
                           FnxCertificate** certificate,
                           const SYSTEMTIME* checkTime,
                           bool verify);
// The certificate's OCSP access point, else the DNS name of the newest valid OCSP-server certificate of its
// issuer in the store: 0, 84 none, 85 unreadable, 50, 49.
int32_t FindOCSPServerAddress(FnxCertificate* certificate, const char* issuer, const uint8_t* keyId, std::string& out);

// The DNS name of the newest CA-server certificate of the subtype (2 time stamps, 3 OCSP) in the store whose
// issuer is issuer (and whose authority key identifier is keyId when given), valid now: 0, notFound when there
// is none or its name is empty, unreadable when the name cannot be read.
int32_t FindServerAddress(
    int32_t subtype, const char* issuer, const uint8_t* keyId, int32_t notFound, int32_t unreadable, std::string& out);

// The store file name of a revocation list downloaded from url: the last path segment when the address holds
// ".crl", else the first label of the host with ".crl"; always a plain name of the store folder. Empty when
// the address leaves no usable name.
std::string CrlFileNameForUrl(const std::string& url);

// Every certificate of store must have its issuer in issuerStore and verify with its key.
int32_t CheckStoreChains(FSCertificatesObject* store, FSCertificatesObject* issuerStore);
// Adds the certificates of store that the process's store lacks.
int32_t ImportStoreCertificates(FSCertificatesObject* store);
// Adds the certificates of the folder that the process's store lacks and that chain, through the folder's
// certificates, to one it holds (never a self-issued one): 0, or 49/50.
int32_t ImportLoadedCertificates(const std::filesystem::path& folder);
// The authority certificates an OCSP answer carries besides those it speaks about, through a private folder
// made for the import: 1 imported (or none to import), 0 not.
int32_t ImportOCSPCertificates(FnxOCSPResponse* response);

// The current time, UTC.
SYSTEMTIME CurrentUtcTime();

} // namespace nostrel
