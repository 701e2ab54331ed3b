// The certificate decoder and every reading operation of the certificate object on arbitrary bytes.
#include "outside/fennix/Objects.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* created = nullptr;
    // A run whose object cannot be created ends here, with nothing to release.
    if (fennix::createObject(FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &created) != FNX_OK) {
        return 0;
    }
    auto* c = static_cast<FnxCertificate*>(created);
    // The blob points at the input bytes. Its const is cast away to fit the blob's pointer field.
    DataBlob in{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    if (c->ops->Decode(c, &in) == FNX_OK) {
        uint8_t serial[20], key[1200], id[32];
        uint16_t text[FNX_NAME_TEXT_UNITS];
        char oid[260], currency[4];
        // a, b, d and e are scratch outputs shared by many getters, and their values are never
        // checked. The text getters take the buffer capacity in length, which is set again before
        // each call.
        int32_t a = 0, b = 0, d = 0, e = 0, length = 0;
        SYSTEMTIME t1{}, t2{};
        c->ops->GetSerial(c, serial);
        length = FNX_NAME_TEXT_UNITS;
        c->ops->GetIssuer(c, text, &length);
        length = FNX_NAME_TEXT_UNITS;
        c->ops->GetSubject(c, text, &length);
        // t1 and t2 receive the validity period first and are then overwritten by the private-key
        // usage period.
        c->ops->GetValidity(c, &t1, &t2);
        c->ops->GetPrivateKeyUsagePeriod(c, &t1, &t2);
        c->ops->GetKeyUsage(c, &a);
        c->ops->GetBasicConstraints(c, &a, &b, &d);
        c->ops->GetQCStatements(c, &a, &b, &d, &e, currency);
        c->ops->GetRSAPublicKey(c, key, &a);
        FnxParameters* params = nullptr;
        // The parameters object is read and released only when the getter succeeds and also hands
        // back an object.
        if (c->ops->GetDSTUPublicKey(c, key, &a, &params) == FNX_OK && params) {
            uint8_t curve[100], block[156], sbox[64];
            params->ops->GetValues(params, curve, block, sbox, &a);
            params->ops->Release(params);
        }
        // Indices 0 to 3 probe the first entries of each list. For the revocation points, i % 2
        // and i / 2 give the pairs (0,0), (1,0), (0,1) and (1,1).
        for (int32_t i = 0; i < 4; ++i) {
            c->ops->GetExtKeyUsage(c, i, oid, sizeof oid);
            c->ops->GetPolicy(c, i, oid, sizeof oid);
            length = FNX_NAME_TEXT_UNITS;
            c->ops->GetAltName(c, i, &a, text, &length);
            length = FNX_NAME_TEXT_UNITS;
            c->ops->GetCRLPoint(c, i % 2, i / 2, text, &length);
            length = FNX_NAME_TEXT_UNITS;
            c->ops->GetDirectoryAttribute(c, i, text, &length);
        }
        length = FNX_NAME_TEXT_UNITS;
        c->ops->GetAccessPoint(c, 0, "1.3.6.1.5.5.7.48.1", text, &length);
        FnxKeyId* keyId = nullptr;
        // Both key-identifier objects share the keyId pointer and the id buffer, and each is
        // released right after its value is read.
        if (c->ops->GetKeyIdObject(c, &keyId) == FNX_OK) {
            keyId->ops->GetValue(keyId, id);
            keyId->ops->Release(keyId);
        }
        if (c->ops->GetAuthorityKeyIdObject(c, &keyId) == FNX_OK) {
            keyId->ops->GetValue(keyId, id);
            keyId->ops->Release(keyId);
        }
        c->ops->VerifySignature(c, nullptr); // no adapters: refused without computing
    }
    // Once created, the certificate object is released on every path, whether it decoded or not.
    c->ops->Release(c);
    return 0;
}
