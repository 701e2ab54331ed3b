// Certificates: decoding, signature checks and fields.
#include "SFennix.h"
#include "SFennixOperations.h"

#include <climits>
#include <vector>

namespace nostrel::sfennix {

namespace {

// Reads the 32-byte authority key identifier when authority is true, otherwise the subject key
// identifier, into out. It returns false when the certificate call fails, when it yields no
// object, or when the value itself cannot be read.
bool keyIdOf(FnxCertificate* cert, bool authority, uint8_t out[32])
{
    Ref<FnxKeyId> id;
    const int32_t rc =
        authority ? cert->ops->GetAuthorityKeyIdObject(cert, id.out()) : cert->ops->GetKeyIdObject(cert, id.out());
    if (rc != FNX_OK || id.get() == nullptr) {
        return false;
    }
    return id.get()->ops->GetValue(id.get(), out) == FNX_OK;
}

// Empties an optional text output. A null pointer is skipped, so callers can clear every output
// without checking each one.
void clear(char* out)
{
    if (out) {
        out[0] = 0;
    }
}

// Returns 1 only when every requested bit is set. With bits 0x06 and a usage of 0x04, the masked
// value is 0x04, not 0x06, so the result is 0. A certificate whose key usage cannot be read counts
// as lacking it rather than as an error.
int32_t hasKeyUsage(int32_t bits, FnxCertificate* cert)
{
    int32_t usage = 0;
    if (cert->ops->GetKeyUsage(cert, &usage) != FNX_OK) {
        return 0;
    }
    return (usage & bits) == bits ? 1 : 0;
}

} // namespace

// Builds a certificate object from the encoded data through decodeNew, naming the certificate
// class, its interface and the Decode operation to run.
int32_t DecodeCertificate(SFennixObject* self, const DataBlob* data, FnxCertificate** out)
{
    return decodeNew(self, data, out, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &FnxCertificateOps::Decode);
}

// Returns 1 when cert's signature verifies under the issuer's key and that issuer may sign
// certificates, and 0 otherwise.
int32_t VerifyCertificateSignature(SFennixObject* self, FnxCertificate* cert, FnxCertificate* issuer)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        // A null issuer makes cert the issuer of itself, which the self-signed check relies on.
        if (issuer == nullptr) {
            issuer = cert;
        }
        int32_t signatureType = 0;
        int32_t keyType = 0;
        // Both types must be readable. The signature type of cert decides which key type the
        // issuer has to offer.
        if (cert->ops->GetSignatureType(cert, &signatureType) != FNX_OK
            || issuer->ops->GetPublicKeyType(issuer, &keyType) != FNX_OK) {
            return 0;
        }
        // A DSTU 4145 signature needs a DSTU 4145 issuer key and has no fallback.
        if (signatureType == FNX_KEY_DSTU4145) {
            if (keyType != FNX_KEY_DSTU4145) {
                return 0;
            }
        } else if (signatureType == FNX_KEY_RSA) {
            // An RSA signature from an issuer holding a DSTU 4145 key switches to the RSA
            // certificate linked to that issuer. The later usage check and the verification both
            // use the linked certificate.
            if (keyType == FNX_KEY_DSTU4145) {
                issuer = issuer->ops->GetRSACertificate(issuer);
                if (issuer == nullptr || issuer->ops->GetPublicKeyType(issuer, &keyType) != FNX_OK) {
                    return 0;
                }
            }
            if (keyType != FNX_KEY_RSA) {
                return 0;
            }
        } else {
            // Any other signature type is refused.
            return 0;
        }
        // The usage test runs on the certificate actually used for verification, so a linked RSA
        // certificate needs the certificate-signing bit itself.
        if (!hasKeyUsage(kUsageCertificateSigning, issuer)) {
            return 0;
        }
        return cert->ops->VerifySignature(cert, issuer) == FNX_OK ? 1 : 0;
    });
}

// Both key identifiers have to be readable, so a certificate without an authority key identifier
// is never accepted here. It then passes when the issuer and subject names match or the two key
// identifiers match, and only then is its signature checked against its own key.
int32_t VerifySelfSignedCertificate(SFennixObject* self, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        uint8_t authority[32];
        uint8_t subject[32];
        if (!keyIdOf(cert, true, authority) || !keyIdOf(cert, false, subject)) {
            return 0;
        }
        std::u16string issuerName, subjectName;
        if (readWide(cert, cert->ops->GetIssuer, issuerName) != FNX_OK
            || readWide(cert, cert->ops->GetSubject, subjectName) != FNX_OK) {
            return 0;
        }
        // Rejects only when both tests fail. Equal names with different identifiers still go on to
        // the signature check, and so do differing names with equal identifiers.
        if (issuerName != subjectName && std::memcmp(authority, subject, 32) != 0) {
            return 0;
        }
        // Passing null makes VerifyCertificateSignature use cert as its own issuer, which also
        // demands the certificate-signing usage bit.
        return VerifyCertificateSignature(self, cert, nullptr);
    });
}

// Reads the parameter object of the certificate's DSTU 4145 public key and copies its values to
// curve, parameters and sbox; the key bytes and size fetched alongside are dropped. indicator
// receives the named-curve flag. Only for a named curve with both x and y given does x get the
// curve OID text (at most SFNX_OID_SIZE) and y an int32 value.
int32_t GetCertificateDSTUParameters(SFennixObject* self,
                                     FnxCertificate* cert,
                                     uint8_t* curve,
                                     uint8_t* parameters,
                                     int32_t* indicator,
                                     void* x,
                                     void* y,
                                     uint8_t* sbox)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        uint8_t key[FNX_DSTU_PUBLIC_KEY_SIZE];
        int32_t bits = 0;
        Ref<FnxParameters> params;
        // A key without a parameter object is a failure even when the call itself succeeds.
        if (cert->ops->GetDSTUPublicKey(cert, key, &bits, params.out()) != FNX_OK || params.get() == nullptr) {
            return 0;
        }
        int32_t named = 0;
        if (params.get()->ops->GetValues(params.get(), curve, parameters, sbox, &named) != FNX_OK) {
            return 0;
        }
        if (indicator) {
            *indicator = named;
        }
        if (named && x && y) {
            if (params.get()->ops->GetNamedCurve(
                    params.get(), static_cast<char*>(x), SFNX_OID_SIZE, static_cast<int32_t*>(y))
                != FNX_OK) {
                return 0;
            }
        }
        return 1;
    });
}

int32_t GetCertificateValidity(SFennixObject* self,
                               FnxCertificate* cert,
                               SYSTEMTIME* notBefore,
                               SYSTEMTIME* notAfter,
                               int32_t* hasKeyPeriod,
                               SYSTEMTIME* keyStart,
                               SYSTEMTIME* keyEnd)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        // Validity is read only when both pointers are set; a single one is ignored rather than
        // rejected.
        if (notBefore && notAfter && cert->ops->GetValidity(cert, notBefore, notAfter) != FNX_OK) {
            return 0;
        }
        // hasKeyPeriod is written only when keyStart and keyEnd are also given; otherwise it stays
        // untouched.
        if (hasKeyPeriod && keyStart && keyEnd) {
            const int32_t rc = cert->ops->GetPrivateKeyUsagePeriod(cert, keyStart, keyEnd);
            // An absent private key usage period is success, with hasKeyPeriod set to 0.
            if (rc == FNX_NOT_PRESENT) {
                *hasKeyPeriod = 0;
                return 1;
            }
            if (rc != FNX_OK) {
                return 0;
            }
            *hasKeyPeriod = 1;
        }
        return 1;
    });
}

// Fills whichever outputs are non-null: the subject name, the subject key identifier, the five
// alternative-name texts and the seven directory codes. The spare argument is never read, and
// reserved is only ever set to 0. A failed read returns 0, possibly after earlier outputs were
// written.
int32_t GetCertificateSubjectInfo(SFennixObject* self,
                                  FnxCertificate* cert,
                                  char* subject,
                                  uint8_t* keyId,
                                  int32_t* reserved,
                                  void* /*spare*/,
                                  char* address,
                                  char* phone,
                                  char* dns,
                                  char* email,
                                  char* edrpou,
                                  char* drfo,
                                  char* nbu,
                                  char* spfm,
                                  char* orgCode,
                                  char* unitCode,
                                  char* userCode,
                                  char* uri)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        certificate(cert);
        if (subject) {
            std::u16string name;
            if (readWide(cert, cert->ops->GetSubject, name) != FNX_OK) {
                return 0;
            }
            // The subject text is formatted through putIdentity, limited to SFNX_NAME_TEXT_SIZE.
            putIdentity(f, name, subject, SFNX_NAME_TEXT_SIZE);
        }
        if (keyId && !keyIdOf(cert, false, keyId)) {
            return 0;
        }
        if (reserved) {
            *reserved = 0;
        }
        // All five alternative-name outputs are cleared before reading, so a kind missing from the
        // certificate ends up empty. The block is skipped when none of them is wanted.
        if (address || phone || dns || email || uri) {
            clear(address);
            clear(phone);
            clear(dns);
            clear(email);
            clear(uri);
            int32_t count = 0;
            const int32_t rc = cert->ops->GetAltNameCount(cert, &count);
            // A certificate without alternative names is not an error: rc stays FNX_NOT_PRESENT,
            // and the loop condition stops before the first pass.
            if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
                return 0;
            }
            // With several entries of one kind the last one stands.
            for (int32_t i = 0; rc == FNX_OK && i < count; ++i) {
                // length goes in as the buffer's unit count and comes back as the units written,
                // which bounds the string built from the buffer.
                std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
                int32_t length = FNX_NAME_TEXT_UNITS;
                int32_t kind = 0;
                if (cert->ops->GetAltName(cert, i, &kind, text.data(), &length) != FNX_OK) {
                    return 0;
                }
                // The entry's kind and text go to putAltName with the five outputs in the fixed
                // order address, phone, dns, email, uri.
                putAltName(
                    f, kind, std::u16string(text.begin(), text.begin() + length), {address, phone, dns, email, uri});
            }
        }
        // The order of this array is the order in which the outputs reach putDirectoryCodes.
        char* const codes[] = {edrpou, drfo, nbu, spfm, orgCode, unitCode, userCode};
        // The reader fills value only on FNX_OK and returns the model code unchanged, leaving
        // putDirectoryCodes to decide how an absent attribute or a failure counts.
        const bool read = putDirectoryCodes(f, codes, [&](int32_t which, std::u16string& value) {
            std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
            int32_t length = FNX_NAME_TEXT_UNITS;
            const int32_t rc = cert->ops->GetDirectoryAttribute(cert, which, text.data(), &length);
            if (rc == FNX_OK) {
                value.assign(text.begin(), text.begin() + length);
            }
            return rc;
        });
        return read ? 1 : 0;
    });
}

// Fills each requested output (issuer name text, serial and authority key identifier) and returns
// 0 as soon as one requested read fails.
int32_t GetCertificateIssuerAndSerial(
    SFennixObject* self, FnxCertificate* cert, char* issuer, uint8_t* serial, uint8_t* authorityKeyId)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        certificate(cert);
        if (issuer) {
            std::u16string name;
            if (readWide(cert, cert->ops->GetIssuer, name) != FNX_OK) {
                return 0;
            }
            putIdentity(f, name, issuer, SFNX_NAME_TEXT_SIZE);
        }
        if (serial && cert->ops->GetSerial(cert, serial) != FNX_OK) {
            return 0;
        }
        if (authorityKeyId && !keyIdOf(cert, true, authorityKeyId)) {
            return 0;
        }
        return 1;
    });
}

// Copies the DSTU 4145 public key into key, and its size into bits when bits is given. The
// parameter object the call also returns is discarded.
int32_t GetCertificateDSTUPublicKey(SFennixObject* self, FnxCertificate* cert, uint8_t* key, int32_t* bits)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        Ref<FnxParameters> params;
        int32_t length = 0;
        if (cert->ops->GetDSTUPublicKey(cert, key, &length, params.out()) != FNX_OK) {
            return 0;
        }
        if (bits) {
            *bits = length;
        }
        return 1;
    });
}

// Passes key and bits straight to the model's RSA key read and reports 1 only on FNX_OK.
int32_t GetCertificateRSAPublicKey(SFennixObject* self, FnxCertificate* cert, uint8_t* key, int32_t* bits)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        return cert->ops->GetRSAPublicKey(cert, key, bits) == FNX_OK ? 1 : 0;
    });
}

// usage receives the raw key usage bits; CertificateHasKeyUsage tests specific bits instead.
int32_t GetCertificateKeyUsage(SFennixObject* self, FnxCertificate* cert, int32_t* usage)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        return cert->ops->GetKeyUsage(cert, usage) == FNX_OK ? 1 : 0;
    });
}

// The bits come before the certificate here. The certificate is checked first, and a usage read
// failure gives 0.
int32_t CertificateHasKeyUsage(SFennixObject* self, int32_t bits, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return hasKeyUsage(bits, certificate(cert));
    });
}

// index selects one extended key usage entry, whose OID text is written to oid within
// SFNX_OID_SIZE. Any result other than FNX_OK gives 0.
int32_t GetCertificateExtKeyUsage(SFennixObject* self, FnxCertificate* cert, int32_t index, char* oid)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        return cert->ops->GetExtKeyUsage(cert, index, oid, SFNX_OID_SIZE) == FNX_OK ? 1 : 0;
    });
}

// index selects one policy entry, whose OID text is written to oid within SFNX_OID_SIZE. Any
// result other than FNX_OK gives 0.
int32_t GetCertificatePolicy(SFennixObject* self, FnxCertificate* cert, int32_t index, char* oid)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        return cert->ops->GetPolicy(cert, index, oid, SFNX_OID_SIZE) == FNX_OK ? 1 : 0;
    });
}

int32_t GetCertificateBasicConstraints(SFennixObject* self, FnxCertificate* cert, int32_t* isCA, int32_t* pathLength)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        int32_t ca = 0, hasLength = 0, length = 0;
        if (cert->ops->GetBasicConstraints(cert, &ca, &hasLength, &length) != FNX_OK) {
            return 0;
        }
        if (isCA) {
            *isCA = ca;
        }
        // pathLength is the stated length only for a CA that states one. For example, ca 1,
        // hasLength 1 and length 2 give 2, while both a non-CA certificate and a CA without a
        // length give 0.
        if (pathLength) {
            *pathLength = (ca && hasLength) ? length : 0;
        }
        return 1;
    });
}

int32_t GetCertificateCRLPoint(SFennixObject* self, FnxCertificate* cert, int32_t kind, char* url)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        certificate(cert);
        if (url == nullptr) {
            return 0;
        }
        // url is emptied first, so every failure after this point leaves an empty string.
        url[0] = 0;
        int32_t list = 0;
        int32_t index = 0;
        // Kind 0 reads the first entry of list 0. Kind 1 reads the first entry of list 1 when the
        // certificate has that list, and otherwise entry 1 of list 0. Any other kind is refused.
        if (kind == 0) {
            list = 0;
        } else if (kind == 1) {
            int32_t count = 0;
            const int32_t rc = cert->ops->GetCRLPointCount(cert, 1, &count);
            if (rc == FNX_NOT_PRESENT) {
                index = 1; // no freshest-CRL extension: the second distribution point
            } else if (rc == FNX_OK) {
                list = 1;
            } else {
                return 0;
            }
        } else {
            return 0;
        }
        std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
        int32_t length = FNX_NAME_TEXT_UNITS;
        if (cert->ops->GetCRLPoint(cert, list, index, text.data(), &length) != FNX_OK) {
            return 0;
        }
        // The point text is formatted into url within SFNX_URL_SIZE.
        putIdentity(f, std::u16string(text.begin(), text.begin() + length), url, SFNX_URL_SIZE);
        return 1;
    });
}

// Each output is optional. hasLimit reports whether a monetary limit is stated; the limit value
// and currency follow only when that is so.
int32_t GetCertificateQCStatements(
    SFennixObject* self, FnxCertificate* cert, int32_t* compliance, int32_t* hasLimit, int32_t* limit, char* currency)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(cert);
        int32_t isCompliant = 0, limited = 0, amount = 0, exponent = 0;
        char code[SFNX_CURRENCY_SIZE] = {};
        if (cert->ops->GetQCStatements(cert, &isCompliant, &limited, &amount, &exponent, code) != FNX_OK) {
            return 0;
        }
        if (compliance) {
            *compliance = isCompliant;
        }
        if (hasLimit) {
            *hasLimit = limited;
        }
        // The limit and currency are written only when a limit is stated and both outputs are
        // given.
        if (limited && limit && currency) {
            // amount x 10^exponent by repeated multiplication; a value beyond 32 bits is a failure, not a wrap.
            int64_t value = amount;
            // For amount 25 and exponent 3, the value runs 250, 2500, 25000 and 25000 is written.
            // An exponent of 0 or less leaves the amount as is, and amount 3 with exponent 10
            // passes INT32_MAX at the ninth step and returns 0.
            for (int32_t i = 0; i < exponent; ++i) {
                value *= 10;
                if (value > INT32_MAX || value < INT32_MIN) {
                    return 0;
                }
            }
            *limit = static_cast<int32_t>(value);
            // code starts zeroed, and the currency text is copied through putNarrowIdentity within
            // SFNX_CURRENCY_SIZE.
            putNarrowIdentity(code, currency, SFNX_CURRENCY_SIZE);
        }
        return 1;
    });
}

int32_t GetCertificateAccessPoints(SFennixObject* self, FnxCertificate* cert, char* ocsp, char* caIssuers, char* tsp)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        certificate(cert);
        // All three outputs are cleared first, so an output whose access method is absent ends up
        // empty.
        clear(ocsp);
        clear(caIssuers);
        clear(tsp);
        struct Point
        {
            char* out;
            int32_t where;
            const char* method;
        };
        // Each entry pairs an output with an access-method OID and the selector passed to
        // GetAccessPoint: 0 for the first two methods and 1 for the time-stamp method.
        const Point points[] = {
            {ocsp, 0, "1.3.6.1.5.5.7.48.1"}, {caIssuers, 0, "1.3.6.1.5.5.7.48.2"}, {tsp, 1, "1.3.6.1.5.5.7.48.3"}};
        for (const Point& p : points) {
            if (p.out == nullptr) {
                continue;
            }
            std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
            int32_t length = FNX_NAME_TEXT_UNITS;
            const int32_t rc = cert->ops->GetAccessPoint(cert, p.where, p.method, text.data(), &length);
            // An absent method is skipped. Any other error stops with 0, though earlier outputs
            // may already be filled.
            if (rc == FNX_NOT_PRESENT) {
                continue;
            }
            if (rc != FNX_OK) {
                return 0;
            }
            putIdentity(f, std::u16string(text.begin(), text.begin() + length), p.out, SFNX_URL_SIZE);
        }
        return 1;
    });
}

} // namespace nostrel::sfennix
