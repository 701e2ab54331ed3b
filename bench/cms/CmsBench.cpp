// CMS through the formats facade with one DSTU 4145 party at m = 257: signed data built and verified, and
// enveloped data encrypted and decrypted for one recipient, over a 100 KB document.
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"
#include "tests/support/FacadeTestSupport.h"
#include "tests/support/TestPki.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using pki_test::Bytes;
using pki_test::DstuIdentity;
using pki_test::TestPki;
using pki_test::TestPrivateKey;

// The facade over the test PKI's national adapter with a signer-sender and a recipient.
struct Parties
{
    // Declared first because members initialize in declaration order, and the identities and the
    // facade below all draw on pki.
    TestPki pki;
    // The sender may both sign and agree keys. The recipient only agrees, which is all that
    // opening an envelope needs.
    DstuIdentity sender = pki.make("Sender", pki_test::kSign | pki_test::kAgree);
    DstuIdentity recipient = pki.make("Recipient", pki_test::kAgree);
    nostrel::SFennix facade{pki.csp(), nullptr, fennix::Library::instance().interface()};
    // The facade seen through its C-style object, whose ops table every call in this file goes
    // through.
    SFennixObject* s = &facade;
    // Decoded through s, so s and facade must stay declared above these two certificate members.
    FnxCertificate* senderCert = decode(sender.der);
    FnxCertificate* recipientCert = decode(recipient.der);
    // 102400 bytes cycling through the alphabet: byte i is 'A' + i % 26, so byte 27 is 'B'.
    Bytes document = [] {
        Bytes d(100 * 1024);
        for (size_t i = 0; i < d.size(); ++i) {
            d[i] = static_cast<uint8_t>('A' + i % 26);
        }
        return d;
    }();

    // Releases only the two certificates decoded through the facade.
    ~Parties()
    {
        senderCert->ops->Release(senderCert);
        recipientCert->ops->Release(recipientCert);
    }

    FnxCertificate* decode(const Bytes& der)
    {
        // DataBlob takes a non-const pointer, hence the const_cast. Its length is int32_t, so the
        // size is narrowed here.
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* cert = nullptr;
        s->ops->DecodeCertificate(s, &in, &cert);
        return cert;
    }

    // The blob points into document without copying, so it is only usable while these Parties
    // exist.
    DataBlob content() { return DataBlob{static_cast<int32_t>(document.size()), document.data()}; }
};

Parties& parties()
{
    // Built on the heap on first use and never deleted. Both benchmarks share one PKI, one key
    // pair each and the same certificates, and the destructor does not run at exit.
    static Parties* p = new Parties();
    return *p;
}

// Reports iterations as a rate, and bytes as iterations times the 100 KB document built in
// Parties.
void perSecond(benchmark::State& state)
{
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * 1024);
}

// Builds attached signed data for the document, encodes it, decodes it and verifies the signer.
void BM_SignedDataSignVerify(benchmark::State& state)
{
    Parties& p = parties();
    SFennixObject* s = p.s;
    // A private-key object of the facade's own, as the provider builds it from a key container.
    fennix::DstuKeyMaterial material = pki_test::keyMaterial(p.sender);
    FnxPrivateKey* made = nullptr;
    // Output buffer that AddDSTUKeyToPrivateKey fills. Its contents are not read here.
    uint8_t keyId[32] = {};
    // Each facade call reports success as 1. Any other result ends the benchmark before timing
    // starts.
    if (s->ops->CreatePrivateKey(s, &made) != 1
        || s->ops->AddDSTUKeyToPrivateKey(s,
                                          made,
                                          material.privateKey.data(),
                                          material.publicKey.data(),
                                          material.curve.data(),
                                          material.params.data(),
                                          material.sbox.data(),
                                          keyId)
               != 1) {
        state.SkipWithError("private key not made");
        return;
    }
    // Releases the key through its own ops table on every return path after this line.
    std::unique_ptr<FnxPrivateKey, void (*)(FnxPrivateKey*)> key(made, [](FnxPrivateKey* k) { k->ops->Release(k); });
    DataBlob content = p.content();
    for (auto _ : state) {
        FnxSignedData* sd = nullptr;
        DataBlob encoded{0, nullptr};
        FnxSignedData* back = nullptr;
        // The && chain stops at the first failing step. The cleanup below still runs on whatever
        // sd, back and encoded hold at that point.
        const bool ok = s->ops->MakeDataSignedData(s, &content, 0, key.get(), p.senderCert, &sd, nullptr) == 1
                        && s->ops->SignSignedDataToBlob(s, sd, key.get(), p.senderCert, &encoded) == 1
                        && s->ops->DecodeSignedData(s, 0, &encoded, &back, nullptr, nullptr) == 1
                        && s->ops->VerifySignedDataDSTU(s, back, nullptr, p.senderCert, nullptr) == 1;
        if (sd) {
            sd->ops->Release(sd);
        }
        if (back) {
            back->ops->Release(back);
        }
        // Called on every pass, including when encoding failed and the blob is still in its zero
        // initial state.
        s->ops->FreeBlob(s, &encoded);
        if (!ok) {
            state.SkipWithError("signed data not built or not verified");
            break;
        }
    }
    // Overwrites the copied private key with zeros once timing is over.
    material.privateKey.assign(material.privateKey.size(), 0);
    perSecond(state);
}

// Encrypts the document for one recipient, encodes, decodes and decrypts it with the recipient's key.
void BM_EnvelopedDataEncryptDecrypt(benchmark::State& state)
{
    Parties& p = parties();
    SFennixObject* s = p.s;
    TestPrivateKey senderKey(&p.sender, &p.sender);
    TestPrivateKey recipientKey(nullptr, &p.recipient);
    DataBlob content = p.content();
    for (auto _ : state) {
        FnxEnvelopedData* env = nullptr;
        FnxEnvelopedData* back = nullptr;
        DataBlob encoded{0, nullptr};
        DataBlob plain{0, nullptr};
        // Filled in by decryption, but only the length of plain is checked.
        int32_t kind = -1;
        // Success also requires the decrypted length to equal the document's. The bytes themselves
        // are not compared.
        const bool ok =
            s->ops->MakeEnvelopedData(s, &content, 0, senderKey.get(), p.senderCert, &env) == 1
            && s->ops->AddEnvelopeRecipient(s, env, p.recipientCert) == 1
            && s->ops->EncodeEnvelopedData(s, env, &encoded) == 1
            && s->ops->DecodeEnvelopedData(s, &encoded, &back) == 1
            && s->ops->DecryptEnvelopedData(s, back, recipientKey.get(), p.recipientCert, p.senderCert, &kind, &plain)
                   == 1
            && plain.length == content.length;
        if (env) {
            env->ops->Release(env);
        }
        if (back) {
            back->ops->Release(back);
        }
        s->ops->FreeBlob(s, &encoded);
        // Both output blobs are freed on every pass, whether or not the chain reached the step
        // that fills them.
        s->ops->FreeBlob(s, &plain);
        if (!ok) {
            state.SkipWithError("enveloped data not made or not opened");
            break;
        }
    }
    perSecond(state);
}

BENCHMARK(BM_SignedDataSignVerify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopedDataEncryptDecrypt)->Unit(benchmark::kMicrosecond);

} // namespace
