/*
 * Answers a DER OCSP request through the facade's ops table. It decodes the request and reads its
 * nonce and entries, then builds a response that names the script's signer. It adds single
 * responses and extra certificates as the script sets, signs the response, and releases each
 * object and blob the facade handed out.
 */
#include "OcspResponder.h"

#include "tests/support/FacadeTestSupport.h"

namespace pki_test {

namespace {

// Points at der's own bytes without copying, so the blob is valid only while der lives.
DataBlob view(const Bytes& der)
{
    return DataBlob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
}

} // namespace

std::string ocspAnswer(SFennixObject* s, const OcspScript& script, const std::string& request)
{
    // Without a signer there is no certificate to name and no key to sign with.
    if (script.signer == nullptr) {
        return "";
    }
    DataBlob in{static_cast<int32_t>(request.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(request.data()))};
    FnxOCSPRequest* req = nullptr;
    if (s->ops->DecodeOCSPRequest(s, &in, &req) != 1) {
        return "";
    }
    int32_t hasNonce = 0;
    int32_t count = 0;
    DataBlob nonce{0, nullptr};
    // Fills the nonce blob and the entry count; the nonce bytes come from the facade and are freed
    // at the end.
    s->ops->GetOCSPRequestInfo(s, req, &hasNonce, &nonce, nullptr, nullptr, &count);
    // Changed flips every bit of the nonce's first byte in place; an empty nonce is left alone.
    if (script.nonce == OcspScript::Nonce::Changed && nonce.length > 0) {
        nonce.data[0] ^= 0xFF;
    }
    const DataBlob noNonce{0, nullptr};
    FnxCertificate* signerCert = nullptr;
    DataBlob signerDer = view(script.signer->der);
    s->ops->DecodeCertificate(s, &signerDer, &signerCert);
    FnxOCSPResponse* made = nullptr;
    // Dropped passes an empty blob instead of the request's nonce.
    s->ops->MakeOCSPResponse(
        s, signerCert, script.responseStatus, script.nonce == OcspScript::Nonce::Dropped ? &noNonce : &nonce, 0, &made);
    std::string answer;
    if (made != nullptr) {
        // Single responses and extra certificates are added only to a successful (status 0)
        // answer.
        if (script.responseStatus == 0) {
            for (int32_t i = 0; i < count; ++i) {
                FnxCertID* id = nullptr;
                s->ops->GetOCSPRequestEntry(s, req, i, nullptr, nullptr, nullptr, nullptr, nullptr, &id);
                // Adds repeat single responses for each certificate asked about, so repeat 2 over
                // a request of 3 entries gives 6; only the first of each carries script.carried.
                for (int r = 0; r < script.repeat; ++r) {
                    DataBlob carried{0, nullptr};
                    if (script.carried != nullptr && r == 0) {
                        carried = view(script.carried->der);
                    }
                    s->ops->AddOCSPResponseEntry(s,
                                                 made,
                                                 id,
                                                 script.status,
                                                 carried.data != nullptr ? &carried : nullptr,
                                                 &script.revokedAt,
                                                 script.status == 2 ? 2 : 0,
                                                 0);
                }
                if (id != nullptr) {
                    id->ops->Release(id);
                }
            }
            for (const DstuIdentity* extra : script.extra) {
                FnxCertificate* c = nullptr;
                DataBlob der = view(extra->der);
                if (s->ops->DecodeCertificate(s, &der, &c) == 1) {
                    made->ops->AddCertificate(made, c);
                    c->ops->Release(c);
                }
            }
        }
        // signingKey, when set, signs the response while signer stays the named responder.
        TestPrivateKey key(script.signingKey != nullptr ? script.signingKey : script.signer, nullptr);
        DataBlob out{0, nullptr};
        if (s->ops->SignOCSPResponse(s, made, key.get(), 1, &out) == 1) {
            answer.assign(reinterpret_cast<const char*>(out.data), static_cast<std::size_t>(out.length));
        }
        s->ops->FreeBlob(s, &out);
        made->ops->Release(made);
    }
    if (signerCert != nullptr) {
        signerCert->ops->Release(signerCert);
    }
    s->ops->FreeBlob(s, &nonce);
    req->ops->Release(req);
    return answer;
}

} // namespace pki_test
