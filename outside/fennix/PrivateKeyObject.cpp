// The private-key and key-container objects behind their C tables.
#include "CmsObjectTypes.h"
#include "CmsObjects.h"
#include "Cp1251.h"
#include "DstuParameters.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "RecordValues.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {

// --- private key ---------------------------------------------------------------------------------------------

namespace privatekeyslots {

FNX_OBJECT_SLOTS(PrivateKeyObject, pk)

int32_t Encode(FnxPrivateKey* p, DataBlob* out)
{
    return guard([&] {
        // The temporary encoding holds the private key and is wiped after the copy, whether or not
        // the copy succeeded.
        Bytes encoded = pk(p).key.encode();
        const int32_t rc = copyToBlock(encoded, out);
        wipe(encoded.data(), encoded.size());
        return rc;
    });
}

int32_t Decode(FnxPrivateKey* p, const DataBlob* in)
{
    return guard([&] {
        PrivateKeyObject& o = pk(p);
        // The new key is decoded before the old one is wiped, so a failed decode leaves the
        // existing key intact.
        PrivateKeyModel decoded = PrivateKeyModel::decode(blobView(in));
        o.key.wipe();
        o.key = std::move(decoded);
        return FNX_OK;
    });
}

int32_t GetKeyKinds(FnxPrivateKey* p, int32_t* first, int32_t* second)
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        // first is 1 when a signing key is present and second is 2 when an RSA key is present; the
        // agreement key is not reported here.
        if (first) {
            *first = o.key.signing ? 1 : 0;
        }
        if (second) {
            *second = o.key.rsa ? 2 : 0;
        }
        return FNX_OK;
    });
}

int32_t SetDSTUKey(FnxPrivateKey* p,
                   int32_t which,
                   const uint8_t* privateKey,
                   const uint8_t* publicKey,
                   const uint8_t* curve,
                   const uint8_t* params,
                   const uint8_t* sbox,
                   const uint8_t* keyId,
                   int32_t agreement1,
                   int32_t agreement2)
{
    return guard([&] {
        // The pointer checks run before the which check, so a null input fails even when which is
        // out of range.
        need(publicKey);
        need(curve);
        need(params);
        need(sbox);
        need(keyId);
        if (which != 0 && which != 1) {
            return FNX_E_ARGUMENT;
        }
        DstuKeyMaterial k;
        std::memcpy(k.curve.data(), curve, 100);
        std::memcpy(k.params.data(), params, 156);
        std::memcpy(k.sbox.data(), sbox, 64);
        std::memcpy(k.publicKey.data(), publicKey, 76);
        std::memcpy(k.keyId.data(), keyId, 32);
        // A null private key leaves the field empty: the public half is stored without secret
        // bytes.
        if (privateKey) {
            k.privateKey.assign(privateKey, privateKey + 76);
        }
        k.agreement1 = agreement1;
        k.agreement2 = agreement2;
        auto& slot = which == 0 ? pk(p).key.signing : pk(p).key.agreement;
        if (slot) {
            // The previous private bytes are wiped before the slot is replaced.
            wipe(slot->privateKey.data(), slot->privateKey.size());
        }
        slot = std::move(k);
        return FNX_OK;
    });
}

int32_t GetDSTUKey(FnxPrivateKey* p,
                   int32_t which,
                   int32_t* bits,
                   uint8_t* publicKey,
                   uint8_t* curve,
                   uint8_t* params,
                   uint8_t* sbox,
                   uint8_t* keyId)
{
    return guard([&] {
        // 0 selects the signing key and any other value the agreement key.
        const auto& slot = which == 0 ? pk(p).key.signing : pk(p).key.agreement;
        if (!slot) {
            return FNX_NOT_PRESENT;
        }
        if (bits) {
            *bits = slot->privateKey.empty() ? 0 : slot->orderBits() - 1;
        }
        if (publicKey) {
            std::memcpy(publicKey, slot->publicKey.data(), 76);
        }
        if (curve) {
            std::memcpy(curve, slot->curve.data(), 100);
        }
        if (params) {
            std::memcpy(params, slot->params.data(), 156);
        }
        if (sbox) {
            std::memcpy(sbox, slot->sbox.data(), 64);
        }
        if (keyId) {
            std::memcpy(keyId, slot->keyId.data(), 32);
        }
        return FNX_OK;
    });
}

// RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, dp, dq, qinv }
int32_t SetRSAKey(FnxPrivateKey* p,
                  const uint8_t* publicKey,
                  const uint8_t* privateKey,
                  int32_t privateLength,
                  const uint8_t keyId[20])
{
    return guard([&] {
        need(publicKey);
        need(keyId);
        RsaKeyMaterial k;
        // Turns a 600-byte little-endian field into a big-endian magnitude with leading zeros
        // removed. For example, {0x01, 0x00, 0x01, 0, ...} gives {0x01, 0x00, 0x01}, and an
        // all-zero field gives an empty value.
        auto magnitude = [](const uint8_t* le) {
            Bytes be(le, le + 600);
            std::reverse(be.begin(), be.end());
            size_t i = 0;
            while (i < be.size() && be[i] == 0) {
                ++i;
            }
            return Bytes(be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
        };
        k.modulus = magnitude(publicKey);
        k.publicExponent = magnitude(publicKey + 600);
        // An all-zero modulus or exponent is rejected.
        if (k.modulus.empty() || k.publicExponent.empty()) {
            return FNX_E_ARGUMENT;
        }
        if (privateKey != nullptr && privateLength > 0) {
            const der::Element top =
                der::parseSingle(ByteView(privateKey, static_cast<size_t>(privateLength)), der::Mode::Der);
            der::Reader r = der::Reader::inside(top);
            // The version is read and dropped. Then the modulus must equal the one from publicKey,
            // and the public exponent after it is read and dropped.
            der::readSmallInteger(r.next());
            if (der::readUnsignedInteger(r.next()) != k.modulus) {
                return FNX_E_ARGUMENT;
            }
            der::readUnsignedInteger(r.next());
            k.privateExponent = der::readUnsignedInteger(r.next());
            k.prime1 = der::readUnsignedInteger(r.next());
            k.prime2 = der::readUnsignedInteger(r.next());
            k.exponent1 = der::readUnsignedInteger(r.next());
            k.exponent2 = der::readUnsignedInteger(r.next());
            k.coefficient = der::readUnsignedInteger(r.next());
        }
        std::memcpy(k.keyId.data(), keyId, 20);
        PrivateKeyObject& o = pk(p);
        if (o.key.rsa) {
            // The old RSA material is moved into a temporary model so that its wipe clears the old
            // private numbers.
            PrivateKeyModel old;
            old.rsa = std::move(o.key.rsa);
            old.wipe();
        }
        o.key.rsa = std::move(k);
        return FNX_OK;
    });
}

int32_t GetRSAKey(FnxPrivateKey* p, uint8_t* publicKey, int32_t* bits, DataBlob* privateKey, uint8_t keyId[20])
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        if (!o.key.rsa) {
            return FNX_NOT_PRESENT;
        }
        const RsaKeyMaterial& k = *o.key.rsa;
        if (publicKey) {
            // The buffer is zeroed before the size check, so on FNX_E_BUFFER the caller gets 1200
            // zero bytes.
            std::memset(publicKey, 0, 1200);
            if (k.modulus.size() > 600 || k.publicExponent.size() > 600) {
                return FNX_E_BUFFER;
            }
            std::reverse_copy(k.modulus.begin(), k.modulus.end(), publicKey);
            std::reverse_copy(k.publicExponent.begin(), k.publicExponent.end(), publicKey + 600);
        }
        if (bits) {
            *bits = k.privateExponent.empty() ? 0 : k.modulusBits();
        }
        if (keyId) {
            std::memcpy(keyId, k.keyId.data(), 20);
        }
        if (privateKey) {
            // Without a private exponent the blob is set to zero length and a null pointer.
            if (k.privateExponent.empty()) {
                *privateKey = DataBlob{0, nullptr};
            } else {
                // Rebuilt in the layout SetRSAKey reads, with version 0. The temporary DER is
                // wiped after it is copied to the caller.
                Bytes der = der::sequence({der::integer(0),
                                           der::unsignedInteger(k.modulus),
                                           der::unsignedInteger(k.publicExponent),
                                           der::unsignedInteger(k.privateExponent),
                                           der::unsignedInteger(k.prime1),
                                           der::unsignedInteger(k.prime2),
                                           der::unsignedInteger(k.exponent1),
                                           der::unsignedInteger(k.exponent2),
                                           der::unsignedInteger(k.coefficient)});
                const int32_t rc = copyToBlock(der, privateKey);
                wipe(der.data(), der.size());
                return rc;
            }
        }
        return FNX_OK;
    });
}

int32_t GetHashParameters(FnxPrivateKey* p, uint8_t sbox[64])
{
    return guard([&] {
        need(sbox);
        const PrivateKeyObject& o = pk(p);
        if (!o.key.signing) {
            return FNX_NOT_PRESENT;
        }
        // The S-box is always taken from the signing key, never from the agreement key.
        std::memcpy(sbox, o.key.signing->sbox.data(), 64);
        return FNX_OK;
    });
}

int32_t CheckKeyPairs(FnxPrivateKey* p, int32_t which)
{
    return guard([&] {
        const PrivateKeyObject& o = pk(p);
        switch (which) {
        case 0:
        case 1: {
            const auto& slot = which == 0 ? o.key.signing : o.key.agreement;
            if (!slot) {
                return FNX_NOT_PRESENT;
            }
            // The agreement key is checked with the flag set to true and the signing key with it
            // set to false.
            return crypto::dstuCheckKeyPair(*slot, which == 1);
        }
        case 2:
            if (!o.key.rsa) {
                return FNX_NOT_PRESENT;
            }
            return crypto::rsaCheckKey(*o.key.rsa);
        default:
            // Any which other than 0, 1 or 2 gives FNX_E_ARGUMENT.
            return FNX_E_ARGUMENT;
        }
    });
}

// --- key container ------------------------------------------------------------------------------------------

} // namespace privatekeyslots

namespace keycontainerslots {

FNX_OBJECT_SLOTS(KeyContainerObject, kc)

int32_t Encode(FnxKeyContainer* p, DataBlob* out)
{
    return guard([&] {
        const KeyContainerObject& o = kc(p);
        // An empty container means nothing has been decoded or protected yet.
        if (o.container.empty()) {
            return FNX_E_STATE;
        }
        return copyToBlock(o.container, out);
    });
}

int32_t Decode(FnxKeyContainer* p, const DataBlob* in)
{
    return guard([&] {
        const ByteView v = blobView(in);
        const der::Element top = der::parseSingle(v, der::Mode::Der);
        // Only the outer SEQUENCE is checked here. The full structure, the MAC and the password
        // are checked by Open.
        if (!top.isUniversal(der::Sequence)) {
            return FNX_E_FORMAT;
        }
        kc(p).container.assign(v.begin(), v.end());
        return FNX_OK;
    });
}

int32_t Protect(FnxKeyContainer* p, FnxPrivateKey* key, const char* password)
{
    return guard([&] {
        need(password);
        // protectPrivateKey's default iteration count is used, and the new container replaces any
        // old one only after protection succeeds.
        kc(p).container = protectPrivateKey(privateKeyModel(key), password);
        return FNX_OK;
    });
}

int32_t Open(FnxKeyContainer* p, const char* password, FnxPrivateKey** out)
{
    return guard([&] {
        need(password);
        need(out);
        *out = nullptr;
        const KeyContainerObject& o = kc(p);
        if (o.container.empty()) {
            return FNX_E_STATE;
        }
        // The unique_ptr frees the new object if openPrivateKey throws. Ownership passes to the
        // caller only on success.
        auto key = std::make_unique<PrivateKeyObject>();
        key->key = openPrivateKey(o.container, password);
        *out = key.release();
        return FNX_OK;
    });
}

} // namespace keycontainerslots

} // namespace

FNX_DEFINE_OPS(PrivateKeyObject, FNX_PRIVATE_KEY_OPS, privatekeyslots);
FNX_DEFINE_OPS(KeyContainerObject, FNX_KEY_CONTAINER_OPS, keycontainerslots);

} // namespace fennix
