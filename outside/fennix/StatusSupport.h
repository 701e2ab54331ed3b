#pragma once

// What the revocation-list, OCSP and enveloped-data objects share: arguments and outputs of their slots, the
// certificates they hand out, the private keys they sign with, and their reserved slots.

#include "CmsCrypto.h"
#include "Library.h"
#include "Name.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "Signing.h"

#include "ext/FennixStatus.h"

#include <cstring>
#include <string>

namespace fennix::status {

inline void putKeyId(const Bytes& id, uint8_t out[32])
{
    need(out);
    if (id.size() > 32) {
        failWith(FNX_E_BUFFER);
    }
    std::memset(out, 0, 32);
    if (!id.empty()) {
        std::memcpy(out, id.data(), id.size());
    }
}

inline std::u16string wideArg(const uint16_t* text)
{
    need(text);
    std::u16string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (i > 65536) {
            failWith(FNX_E_ARGUMENT);
        }
        out.push_back(static_cast<char16_t>(text[i]));
    }
    return out;
}

inline std::u16string nameText(const Bytes& encoded)
{
    return Name::decode(der::parseSingle(encoded, der::Mode::Der)).text();
}

inline FnxCertificate* newCertificate(const Bytes& der)
{
    void* created = nullptr;
    const int32_t rc = createObject(FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, &created);
    if (rc != FNX_OK) {
        failWith(rc);
    }
    auto* cert = static_cast<FnxCertificate*>(created);
    const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    const int32_t decoded = cert->ops->Decode(cert, &in);
    if (decoded != FNX_OK) {
        cert->ops->Release(cert);
        failWith(decoded);
    }
    return cert;
}

// The keys of a private-key object, read through its table (its unprotected encoding) and wiped when the
// holder goes.
class KeyHolder
{
public:
    explicit KeyHolder(FnxPrivateKey* key)
    {
        need(key);
        DataBlob encoded{0, nullptr};
        const int32_t rc = key->ops->Encode(key, &encoded);
        if (rc != FNX_OK) {
            failWith(rc);
        }
        try {
            model_ = PrivateKeyModel::decode(ByteView(encoded.data, static_cast<size_t>(encoded.length)));
        } catch (...) {
            freeBlock(&encoded);
            throw;
        }
        freeBlock(&encoded);
    }

    ~KeyHolder() { model_.wipe(); }

    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    const PrivateKeyModel& operator*() const { return model_; }

private:
    PrivateKeyModel model_;
};

inline AlgorithmIdentifier signatureAlgorithmFor(const PrivateKeyModel& k, int32_t keyType)
{
    if (keyType == FNX_KEY_DSTU4145) {
        if (!k.signing) {
            failWith(FNX_NOT_PRESENT);
        }
        return dstuSignatureAlgorithm();
    }
    if (keyType == FNX_KEY_RSA) {
        if (!k.rsa) {
            failWith(FNX_NOT_PRESENT);
        }
        return rsaSignatureAlgorithm();
    }
    failWith(FNX_E_UNSUPPORTED);
}

inline Bytes signWith(const PrivateKeyModel& k, int32_t keyType, const Bytes& tbs)
{
    if (keyType == FNX_KEY_DSTU4145) {
        const auto hash = crypto::gostHash(tbs, k.signing->sbox.data());
        return der::octetString(crypto::dstuSign(*k.signing, hash));
    }
    const Bytes hash = crypto::sha(tbs, CSPI_SHA256);
    return crypto::rsaSign(*k.rsa, hash, CSPI_SHA256);
}

// A signed model's encoding into out; FNX_E_STATE while it is not signed.
template <typename M> int32_t copySigned(const M& m, DataBlob* out)
{
    if (!m.isSigned()) {
        return FNX_E_STATE;
    }
    return copyToBlock(m.encoded(), out);
}

// Signs a model with the key of keyType: the algorithm, the to-be-signed encoding (which some models write
// with the algorithm) and the signature go into the model.
template <typename M> void signModel(M& m, FnxPrivateKey* key, int32_t keyType)
{
    const KeyHolder k(key);
    const AlgorithmIdentifier alg = signatureAlgorithmFor(*k, keyType);
    Bytes tbs;
    if constexpr (requires { m.encodeToBeSigned(alg); }) {
        tbs = m.encodeToBeSigned(alg);
    } else {
        tbs = m.encodeToBeSigned();
    }
    m.setSignature(alg, tbs, signWith(*k, keyType, tbs));
}

// Checks a signed model's signature with the public key of signer's certificate.
template <typename M> int32_t verifyModel(const M& m, FnxCertificate* signer)
{
    return verifyWith(m.toBeSigned(), m.signatureAlgorithm(), m.signatureValue(), certModel(signer));
}

} // namespace fennix::status
