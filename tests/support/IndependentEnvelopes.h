#pragma once

// Enveloped data made by an independent DSTU 4145 CMS implementation (tests/shared/fixtures/jkurwa): per curve
// the sender's certificate, the recipient's certificate and key, an envelope of the shared content and an
// envelope of signed data over it.

#include "outside/fennix/Enveloped.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "outside/fennix/Signing.h"
#include "outside/fennix/X509Certificate.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pki_test {

struct IndependentEnvelopes
{
    std::string curve;    // the fixture folder: m257, m431
    bool shortenedSecret; // the shared secret starts with a zero byte the sender derived without
    fennix::Bytes senderCertificate;
    fennix::Bytes recipientCertificate;
    fennix::DstuKeyMaterial recipientKey;
    fennix::Bytes enveloped;       // content type data: the shared content
    fennix::Bytes signedEnveloped; // content type data: signed data (a ContentInfo) over the shared content
};

inline fennix::Bytes readIndependentFixture(const std::string& name)
{
    std::ifstream in(std::string(QAX_SHARED_DIR) + "/fixtures/jkurwa/" + name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing fixture " + name);
    }
    return fennix::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes every envelope carries.
inline fennix::Bytes independentContent()
{
    return readIndependentFixture("content.txt");
}

inline IndependentEnvelopes independentEnvelopes(const std::string& curve, bool shortenedSecret)
{
    IndependentEnvelopes f{curve, shortenedSecret, {}, {}, {}, {}, {}};
    f.senderCertificate = readIndependentFixture(curve + "/sender.cer");
    f.recipientCertificate = readIndependentFixture(curve + "/recipient.cer");
    f.enveloped = readIndependentFixture(curve + "/enveloped.p7m");
    f.signedEnveloped = readIndependentFixture(curve + "/signed-enveloped.p7m");
    // The key file holds d little-endian; the key block is 76 bytes.
    const fennix::Bytes d = readIndependentFixture(curve + "/recipient.key");
    const auto cert = fennix::X509Certificate::decode(f.recipientCertificate);
    const fennix::DstuParameters params = fennix::dstuParametersOf(cert);
    f.recipientKey.curve = params.curve();
    f.recipientKey.params = params.params();
    f.recipientKey.sbox = params.sbox();
    f.recipientKey.publicKey = params.publicKey(cert.publicKeyBits());
    f.recipientKey.privateKey.assign(76, 0);
    std::copy(d.begin(), d.end(), f.recipientKey.privateKey.begin());
    const auto keyId = cert.subjectKeyId();
    if (keyId && keyId->size() == 32) {
        std::copy(keyId->begin(), keyId->end(), f.recipientKey.keyId.begin());
    }
    return f;
}

// Both curves: m = 257 with a shortened shared secret, m = 431 with a full-length one.
inline std::vector<IndependentEnvelopes> allIndependentEnvelopes()
{
    return {independentEnvelopes("m257", true), independentEnvelopes("m431", false)};
}

// The envelope with one byte of its (only) wrapped key changed in place; nothing else moves.
inline fennix::Bytes withChangedWrappedKey(const fennix::Bytes& envelope)
{
    const auto env = fennix::EnvelopedData::decodeContentInfo(envelope);
    const fennix::Bytes& wrapped = env.groups.at(0).recipients.at(0).wrappedKey;
    fennix::Bytes changed = envelope;
    const auto at = std::search(changed.begin(), changed.end(), wrapped.begin(), wrapped.end());
    if (at == changed.end()) {
        throw std::runtime_error("wrapped key not found");
    }
    at[10] = static_cast<uint8_t>(at[10] ^ 0x01);
    return changed;
}

} // namespace pki_test
