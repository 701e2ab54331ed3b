#pragma once

// The model's objects behind their C tables.

#include "DstuParameters.h"
#include "Library.h"
#include "X509Certificate.h"

#include <atomic>
#include <optional>

namespace fennix {

// Creates an object of a class with one reference (FnxInterface::CreateObject).
int32_t createObject(int32_t classId, int32_t iid, void** out);

struct CertificateObject : FnxCertificate
{
    static constexpr uint32_t kMagic = 0x43455254; // "CERT"
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};
    std::optional<X509Certificate> cert;
    FnxCertificate* agreement = nullptr;
    FnxCertificate* rsa = nullptr;

    CertificateObject();
    // The decoded certificate; FNX_E_STATE when nothing was decoded yet.
    const X509Certificate& model() const;
    static CertificateObject* from(FnxCertificate* p);
};

struct KeyIdObject : FnxKeyId
{
    static constexpr uint32_t kMagic = 0x4B455949; // "KEYI"
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};
    Bytes value;

    KeyIdObject();
    static KeyIdObject* from(FnxKeyId* p);
};

struct ParametersObject : FnxParameters
{
    static constexpr uint32_t kMagic = 0x50415241; // "PARA"
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};
    std::optional<DstuParameters> params;

    ParametersObject();
    static ParametersObject* from(FnxParameters* p);
};

struct NameObject : FnxName
{
    static constexpr uint32_t kMagic = 0x4E414D45; // "NAME"
    uint32_t magic = kMagic;
    std::atomic<int32_t> refs{1};
    std::optional<Name> name;

    NameObject();
    static NameObject* from(FnxName* p);
};

// The name record of ParseName/BuildName from and to a name text.
int32_t parseNameRecord(const uint16_t* text, FnxNameRecord* record);
int32_t buildNameRecord(const FnxNameRecord* record, uint16_t* text, int32_t* length);

// Decodes the DSTU 4145 parameters of a certificate's public key.
DstuParameters dstuParametersOf(const X509Certificate& cert);

// Verifies cert's signature with issuer's public key through the adapters; FNX_OK or a failure code.
int32_t verifyCertificateSignature(const X509Certificate& cert, const X509Certificate& issuer);

} // namespace fennix
