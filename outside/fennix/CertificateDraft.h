#pragma once

// A certificate being built: the fields of its to-be-signed part, filled by the certificate object's
// building slots and signed into a certificate.

#include "X509Certificate.h"

#include "ext/Fennix.h"

#include <vector>

namespace fennix {

struct CertificateDraft
{
    Bytes serial;  // INTEGER content
    Bytes issuer;  // encoded Name
    Bytes subject; // encoded Name
    der::Time notBefore;
    der::Time notAfter;
    bool hasValidity = false;
    Bytes publicKeyInfo; // encoded SubjectPublicKeyInfo
    std::vector<Extension> extensions;
    Bytes requestKeyId; // the subject key identifier a taken request carries

    static CertificateDraft from(const X509Certificate& cert);

    // In place when present, else appended.
    void setExtension(const Extension& ext);
    void removeExtension(const std::string& oid);
    const Extension* findExtension(const std::string& oid) const;

    // The key identifier of a taken request when it carries one, else that of the public key: the GOST 34.311 hash of a DSTU 4145 key's octets (with the key's
    // substitution table), or the SHA-1 hash of an RSA key's RSAPublicKey.
    Bytes keyIdentifier() const;
    int keyType() const;

    // TBSCertificate of version 3 with the signature algorithm; FNX_E_STATE while a field is missing.
    Bytes encodeToBeSigned(const AlgorithmIdentifier& algorithm) const;
};

// What an encoded PKCS #10 request carries.
struct RequestParts
{
    Bytes subject;
    Bytes publicKeyInfo;
    std::vector<Extension> extensions; // of the extensionRequest attribute
    Bytes keyId;                       // its subject key identifier extension, empty without one
    Bytes info;                        // the signed CertificationRequestInfo
    AlgorithmIdentifier signatureAlgorithm;
    Bytes signature; // the BIT STRING content

    // FNX_OK when the request's signature verifies with its own public key, else a code.
    int32_t verifySignature() const;
};

RequestParts readRequestParts(ByteView encoded);

} // namespace fennix

namespace fennix::certificatebuilding {

// The building slots of the certificate object (41-49 of its table).
int32_t SetSerial(FnxCertificate* self, const uint8_t serial[20]);
int32_t SetSubjectName(FnxCertificate* self, const uint16_t* name);
int32_t SetValidity(FnxCertificate* self, const SYSTEMTIME* notBefore, const SYSTEMTIME* notAfter);
int32_t TakeRequest(FnxCertificate* self, const DataBlob* request, int32_t parts, int32_t* keyType);
int32_t SetExtension(FnxCertificate* self, const char* oid, int32_t critical, void* value);
int32_t CopyExtension(FnxCertificate* self, FnxCertificate* from, const char* oid);
int32_t SetSubjectKeyId(FnxCertificate* self, const uint8_t* id, int32_t length);
int32_t SetIssuer(FnxCertificate* self, FnxCertificate* issuer);
int32_t Sign(FnxCertificate* self, FnxPrivateKey* key, int32_t keyType);

} // namespace fennix::certificatebuilding
