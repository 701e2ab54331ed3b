/*
 * Implements the process-wide interface table that PKIGetInterface hands out: reference counting
 * on one static counter, version, adapter registration, buffer and text conversion, object
 * creation, name records, and hashes of names and public keys. GOST 34.311 hashes go through the
 * CSP adapter and SHA hashes through the CSPI adapter. Each hash returns FNX_E_NO_ADAPTER until
 * SetCSP or SetCSPI has registered an adapter, and again after PKIFinalize clears them. The slot
 * functions enter kInterfaceOps in the order FNX_INTERFACE_OPS lists them.
 */
#include "Cp1251.h"
#include "Library.h"
#include "Objects.h"

#include <iterator>

namespace fennix {

namespace {
namespace interfaceslots {

// The interface object lives as long as the process; its reference count is kept only for form.
std::atomic<int32_t> gInterfaceRefs{1};

int32_t AddRef(FnxInterface*)
{
    return ++gInterfaceRefs;
}

int32_t Release(FnxInterface*)
{
    // The count never drops below 1: releasing more than was taken resets it and returns 1,
    // because the object is never freed.
    const int32_t left = --gInterfaceRefs;
    if (left < 1) {
        gInterfaceRefs = 1;
        return 1;
    }
    return left;
}

int32_t QueryInterface(FnxInterface* self, int32_t iid, void** out)
{
    return guard([&] {
        if (out == nullptr) {
            return FNX_E_ARGUMENT;
        }
        *out = nullptr;
        if (iid != FNX_IID_INTERFACE && iid != FNX_IID_OBJECT) {
            return FNX_E_UNSUPPORTED;
        }
        // A successful query adds a reference for the returned pointer.
        ++gInterfaceRefs;
        *out = self;
        return FNX_OK;
    });
}

int32_t GetVersion(FnxInterface*, int32_t* version)
{
    if (version == nullptr) {
        return FNX_E_ARGUMENT;
    }
    *version = 0x00010000;
    return FNX_OK;
}

int32_t SetCSP(FnxInterface*, void* csp)
{
    // The pointer is stored as given, without ownership or checks; nullptr unregisters the
    // adapter.
    Library::instance().setCsp(static_cast<CSPObject*>(csp));
    return FNX_OK;
}

int32_t SetCSPI(FnxInterface*, void* cspi)
{
    Library::instance().setCspi(static_cast<CSPIObject*>(cspi));
    return FNX_OK;
}

int32_t AllocateBuffer(FnxInterface*, DataBlob* out, int32_t size)
{
    return guard([&] { return allocateBlock(out, size); });
}

int32_t FreeBuffer(FnxInterface*, DataBlob* block)
{
    return guard([&] { return freeBlock(block); });
}

int32_t TextToWide(FnxInterface*, const char* text, uint16_t* wide, int32_t* length)
{
    return guard([&] {
        if (text == nullptr) {
            return FNX_E_ARGUMENT;
        }
        return copyWide(cp1251ToWide(text), wide, length);
    });
}

int32_t WideToText(FnxInterface*, const uint16_t* wide, char* text, int32_t* size)
{
    return guard([&] {
        if (wide == nullptr || size == nullptr) {
            return FNX_E_ARGUMENT;
        }
        std::u16string w;
        for (const uint16_t* p = wide; *p != 0; ++p) {
            w.push_back(static_cast<char16_t>(*p));
        }
        const std::string narrow = wideToCp1251(w);
        // *size is the buffer capacity on entry and becomes the text length only when copyText
        // succeeds.
        const int32_t rc = copyText(narrow, text, *size);
        if (rc == FNX_OK) {
            *size = static_cast<int32_t>(narrow.size());
        }
        return rc;
    });
}

int32_t CreateObject(FnxInterface*, int32_t classId, int32_t iid, void** out)
{
    return createObject(classId, iid, out);
}

FNX_DEFINE_RESERVED(FnxInterface, 11)
FNX_DEFINE_RESERVED(FnxInterface, 12)

int32_t ParseName(FnxInterface*, const uint16_t* name, uint16_t* record)
{
    return parseNameRecord(name, reinterpret_cast<FnxNameRecord*>(record));
}

int32_t BuildName(FnxInterface*, const uint16_t* record, uint16_t* name, int32_t* length)
{
    return buildNameRecord(reinterpret_cast<const FnxNameRecord*>(record), name, length);
}

std::u16string wideOf(const uint16_t* text)
{
    std::u16string out;
    // Callers have already checked text for null; the result stops at the first zero unit.
    for (; *text; ++text) {
        out.push_back(static_cast<char16_t>(*text));
    }
    return out;
}

int32_t gostHash(ByteView data, const uint8_t* sbox, uint8_t* hash)
{
    CSPObject* csp = Library::instance().csp();
    if (csp == nullptr) {
        return FNX_E_NO_ADAPTER;
    }
    if (csp->ops->GOST34311Hash(csp, data.data(), static_cast<uint32_t>(data.size()), sbox, nullptr, hash) != CSP_OK) {
        return FNX_E_ADAPTER;
    }
    return FNX_OK;
}

int32_t shaHash(ByteView data, int32_t bits, uint8_t* hash)
{
    // Sizes are checked before the adapter, so 200 bits fails with FNX_E_ARGUMENT even when no
    // CSPI is registered.
    if (bits != 160 && bits != 224 && bits != 256 && bits != 384 && bits != 512) {
        return FNX_E_ARGUMENT;
    }
    CSPIObject* cspi = Library::instance().cspi();
    if (cspi == nullptr) {
        return FNX_E_NO_ADAPTER;
    }
    if (cspi->ops->SHAHash(cspi, data.data(), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(bits), hash)
        != CSPI_OK) {
        return FNX_E_ADAPTER;
    }
    return FNX_OK;
}

int32_t HashNameDSTU(FnxInterface*, const uint16_t* name, uint8_t* hash)
{
    return guard([&] {
        if (name == nullptr || hash == nullptr) {
            return FNX_E_ARGUMENT;
        }
        // The name text is parsed into a Name, and its DER encoding is hashed with the default
        // S-box.
        return gostHash(Name::fromText(wideOf(name)).encoded(), defaultSbox().data(), hash);
    });
}

int32_t HashName(FnxInterface*, const uint16_t* name, int32_t bits, uint8_t* hash)
{
    return guard([&] {
        if (name == nullptr || hash == nullptr) {
            return FNX_E_ARGUMENT;
        }
        return shaHash(Name::fromText(wideOf(name)).encoded(), bits, hash);
    });
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, hashed as RFC 5280 4.2.1.2 (1) does.
int32_t MakeRSAKeyIdentifier(FnxInterface*, const uint8_t* publicKey, uint8_t* id)
{
    return guard([&] {
        if (publicKey == nullptr || id == nullptr) {
            return FNX_E_ARGUMENT;
        }
        // publicKey is read as two 600-byte fields, modulus then exponent, each least significant
        // byte first; reversing turns them into the big-endian form unsignedInteger takes.
        const Bytes modulus(std::make_reverse_iterator(publicKey + 600), std::make_reverse_iterator(publicKey));
        const Bytes exponent(std::make_reverse_iterator(publicKey + 1200), std::make_reverse_iterator(publicKey + 600));
        const Bytes encoded = der::sequence({der::unsignedInteger(modulus), der::unsignedInteger(exponent)});
        return shaHash(encoded, 160, id);
    });
}

int32_t MakeDSTUKeyIdentifier(FnxInterface*, const uint8_t* publicKey, int32_t length, const uint8_t* sbox, uint8_t* id)
{
    return guard([&] {
        // The key length must be 1 to FNX_DSTU_PUBLIC_KEY_SIZE bytes. The key is wrapped as an
        // OCTET STRING and hashed, with the default S-box when sbox is null.
        if (publicKey == nullptr || id == nullptr || length < 1 || length > FNX_DSTU_PUBLIC_KEY_SIZE) {
            return FNX_E_ARGUMENT;
        }
        const Bytes encoded = der::octetString(ByteView(publicKey, static_cast<size_t>(length)));
        return gostHash(encoded, sbox ? sbox : defaultSbox().data(), id);
    });
}

} // namespace interfaceslots

#define FNX_IF_ENTRY(slot, name, result, params) &interfaceslots::name,
// Each X-macro entry expands to the slot function's address.
const FnxInterfaceOps kInterfaceOps = {FNX_INTERFACE_OPS(FNX_IF_ENTRY)};
#undef FNX_IF_ENTRY

FnxInterface gInterface{&kInterfaceOps};

} // namespace

FnxInterface* Library::interface()
{
    return &gInterface;
}

} // namespace fennix
