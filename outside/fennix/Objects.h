#pragma once

// The model's objects behind their C tables.

#include "CertificateDraft.h"
#include "DstuParameters.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "RecordValues.h"
#include "Signing.h"
#include "X509Certificate.h"

#include <atomic>
#include <memory>
#include <optional>

namespace fennix {

// Creates an object of a class with one reference (FnxInterface::CreateObject).
int32_t createObject(int32_t classId, int32_t iid, void** out);

struct CertificateObject : ObjectFrame<CertificateObject, FnxCertificate, 0x43455254, FNX_IID_CERTIFICATE> // "CERT"
{
    static const FnxCertificateOps kOps;
    std::optional<X509Certificate> cert;
    FnxCertificate* agreement = nullptr;
    FnxCertificate* rsa = nullptr;
    std::unique_ptr<CertificateDraft> draft; // while the certificate is being built

    CertificateObject() = default;
    ~CertificateObject(); // releases the linked certificates
    CertificateObject(const CertificateObject&) = delete;
    CertificateObject& operator=(const CertificateObject&) = delete;
    // The decoded certificate; FNX_E_STATE when nothing was decoded yet.
    const X509Certificate& model() const;
};

struct KeyIdObject : ObjectFrame<KeyIdObject, FnxKeyId, 0x4B455949, FNX_IID_KEY_ID> // "KEYI"
{
    static const FnxKeyIdOps kOps;
    Bytes value;
};

struct ParametersObject : ObjectFrame<ParametersObject, FnxParameters, 0x50415241, FNX_IID_KEY_PARAMETERS> // "PARA"
{
    static constexpr int32_t kIidAlso = FNX_IID_DSTU_PARAMETERS;
    static const FnxParametersOps kOps;
    std::optional<DstuParameters> params;
};

struct NameObject : ObjectFrame<NameObject, FnxName, 0x4E414D45, FNX_IID_NAME> // "NAME"
{
    static const FnxNameOps kOps;
    std::optional<Name> name;
};

// A new key-identifier object holding id into out (null first); FNX_NOT_PRESENT when id is absent,
// FNX_E_FORMAT when it is empty or longer than 32 bytes.
int32_t newKeyIdObject(const std::optional<Bytes>& id, FnxKeyId** out);

// The outputs of GetDSTUPublicKey: the point of keyBits on dp's curve into key and, where asked for, the
// field degree into bits and a new parameters object holding dp into params.
void putDstuPublicKey(
    const DstuParameters& dp, ByteView keyBits, uint8_t key[76], int32_t* bits, FnxParameters** params);

// The outputs of GetRSAPublicKey: modulus and exponent little-endian in the two 600-byte halves of key (zero
// filled) and, where asked for, the modulus length in bits into bits; FNX_E_BUFFER when either does not fit.
int32_t putRsaPublicKey(const RsaPublicKey& k, uint8_t key[1200], int32_t* bits);

// The public-key slots of the kinds that carry a subject public key (certificates and requests); model() gives
// the held model. Object outputs are cleared before the model is asked for, so a failing call leaves none stale.
template <typename ModelOf> int32_t putKeyType(ModelOf&& model, int32_t* keyType)
{
    need(keyType);
    *keyType = keyTypeOfAlgorithm(model().publicKeyAlgorithm().oid);
    return FNX_OK;
}

template <typename ModelOf>
int32_t putDstuPublicKeyOf(ModelOf&& model, uint8_t key[76], int32_t* bits, FnxParameters** params)
{
    if (params) {
        *params = nullptr;
    }
    need(key);
    const auto& m = model();
    putDstuPublicKey(dstuParametersOf(m.publicKeyAlgorithm()), m.publicKeyBits(), key, bits, params);
    return FNX_OK;
}

// Identifiers of the directory attributes, in FNX_DIRATTR_* order.
extern const char* const kDirectoryAttributes[7];

// GetDirectoryAttribute of certificates and requests: attributes() gives the held model's attribute list.
template <typename AttributesOf>
int32_t putDirectoryAttribute(AttributesOf&& attributes, int32_t which, uint16_t* text, int32_t* length)
{
    if (which < 0 || which > 6) {
        return FNX_E_ARGUMENT;
    }
    const auto attrs = attributes();
    if (!attrs) {
        return FNX_NOT_PRESENT;
    }
    for (const auto& [oid, value] : *attrs) {
        if (oid == kDirectoryAttributes[which]) {
            return copyWide(value, text, length);
        }
    }
    return FNX_NOT_PRESENT;
}

template <typename ModelOf> int32_t putRsaPublicKeyOf(ModelOf&& model, uint8_t key[1200], int32_t* bits)
{
    need(key);
    const auto& m = model();
    return putRsaPublicKey(rsaPublicKeyOf(m.publicKeyAlgorithm(), m.publicKeyBits()), key, bits);
}

// The name record of ParseName/BuildName from and to a name text.
int32_t parseNameRecord(const uint16_t* text, FnxNameRecord* record);
int32_t buildNameRecord(const FnxNameRecord* record, uint16_t* text, int32_t* length);

// The decoded certificate behind a certificate object; FNX_E_ARGUMENT for another object, FNX_E_STATE when
// nothing was decoded yet.
const X509Certificate& certModel(FnxCertificate* cert);

} // namespace fennix
