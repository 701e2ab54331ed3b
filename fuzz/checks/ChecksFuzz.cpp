// The checks that need the algorithm adapters, on outside input: the test PKI's national adapter and the
// provider's international adapter are installed once, so a certificate's, a signed data's and an OCSP
// answer's signature are really verified, an envelope is really opened and a key container really derived
// and checked. The first byte picks the reading; the rest is the object. The last reading signs and
// envelopes the bytes as content and checks that they come back unchanged.
#include "tests/support/SenderAndAuthority.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace pki_test;

// The test PKI, the international adapter and the facade, made once.
using Setting = SenderAndAuthority;

Setting& setting()
{
    static Setting* once = new Setting();
    return *once;
}

void checkCertificate(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    FnxCertificate* cert = nullptr;
    if (s->ops->DecodeCertificate(s, &in, &cert) != 1) {
        return;
    }
    (void)s->ops->VerifyCertificateSignature(s, cert, w.senderCert);
    (void)s->ops->VerifyCertificateSignature(s, w.senderCert, cert);
    (void)s->ops->VerifySelfSignedCertificate(s, cert);
    cert->ops->Release(cert);
}

void checkSignedData(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    for (int32_t bare : {0, 1}) {
        FnxSignedData* sd = nullptr;
        if (s->ops->DecodeSignedData(s, bare, &in, &sd, nullptr, nullptr) != 1) {
            continue;
        }
        (void)s->ops->VerifySignedDataDSTU(s, sd, nullptr, w.senderCert, nullptr);
        (void)s->ops->VerifySignedDataDSTU(s, sd, &in, w.senderCert, nullptr);
        (void)s->ops->VerifySignedDataByKeyType(s, w.senderCert, sd);
        sd->ops->Release(sd);
    }
}

void checkOcspResponse(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    FnxOCSPResponse* response = nullptr;
    if (s->ops->DecodeOCSPResponse(s, &in, &response) == 1) {
        (void)s->ops->VerifyOCSPResponse(s, w.senderCert, response);
        response->ops->Release(response);
    }
}

// The opened content, or an empty blob.
Bytes openEnvelope(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    FnxEnvelopedData* env = nullptr;
    if (s->ops->DecodeEnvelopedData(s, &in, &env) != 1) {
        return {};
    }
    TestPrivateKey key(nullptr, w.authority.get());
    int32_t kind = -1;
    DataBlob out{0, nullptr};
    Bytes content;
    if (s->ops->DecryptEnvelopedData(s, env, key.get(), w.authorityCert, w.senderCert, &kind, &out) == 1) {
        content.assign(out.data, out.data + out.length);
        s->ops->FreeBlob(s, &out);
    }
    env->ops->Release(env);
    return content;
}

void openContainer(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    FnxPrivateKey* key = nullptr;
    if (s->ops->OpenPrivateKeyContainer(s, &in, "password", &key) == 1) {
        key->ops->Release(key);
    }
}

// Signed and enveloped for the authority, then opened and verified: the content comes back byte for byte.
void roundTrip(Setting& w, const DataBlob& in)
{
    SFennixObject* s = w.s;
    if (in.length == 0) {
        return;
    }
    FnxSignedData* sd = nullptr;
    if (s->ops->MakeDataSignedData(s, &in, 0, w.signingKey, w.senderCert, &sd, nullptr) != 1) {
        __builtin_trap();
    }
    DataBlob signedBlob{0, nullptr};
    const bool signedOk = s->ops->SignSignedDataToBlob(s, sd, w.signingKey, w.senderCert, &signedBlob) == 1;
    sd->ops->Release(sd);
    if (!signedOk) {
        __builtin_trap();
    }
    TestPrivateKey sending(w.sender.get(), nullptr);
    FnxEnvelopedData* env = nullptr;
    DataBlob sealed{0, nullptr};
    if (s->ops->MakeEnvelopedData(s, &signedBlob, 1, sending.get(), w.senderCert, &env) != 1
        || s->ops->AddEnvelopeRecipient(s, env, w.authorityCert) != 1
        || s->ops->EncodeEnvelopedData(s, env, &sealed) != 1) {
        __builtin_trap();
    }
    env->ops->Release(env);
    const Bytes opened = openEnvelope(w, sealed);
    s->ops->FreeBlob(s, &sealed);
    const bool same = opened.size() == static_cast<size_t>(signedBlob.length)
                      && std::memcmp(opened.data(), signedBlob.data, opened.size()) == 0;
    s->ops->FreeBlob(s, &signedBlob);
    if (!same) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    Setting& w = setting();
    const DataBlob in{static_cast<int32_t>(size - 1), const_cast<uint8_t*>(data + 1)};
    switch (data[0] % 6) {
    case 0:
        checkCertificate(w, in);
        break;
    case 1:
        checkSignedData(w, in);
        break;
    case 2:
        checkOcspResponse(w, in);
        break;
    case 3:
        (void)openEnvelope(w, in);
        break;
    case 4:
        openContainer(w, in);
        break;
    default:
        roundTrip(w, in);
        break;
    }
    return 0;
}
