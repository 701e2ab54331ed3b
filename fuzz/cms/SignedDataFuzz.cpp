// Signed data on arbitrary bytes: decoded as a ContentInfo and bare, every signer's facts read and
// re-encoded. Nothing may crash; malformed input ends in a model error.
#include "Attempt.h"
#include "outside/fennix/Cms.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace fennix;

using fennix_fuzz::attempt;

void walk(const SignedData& sd)
{
    for (const SignerInfo& s : sd.signers) {
        attempt([&] { (void)s.messageDigest(); });
        attempt([&] { (void)s.signingTime(); });
        attempt([&] { (void)s.signingCertificates(); });
        attempt([&] { (void)s.timeStampToken(); });
        attempt([&] { (void)s.contentType(); });
        attempt([&] { (void)s.signedAttributesForSignature(); });
        attempt([&] { (void)s.encode(); });
    }
    for (const Bytes& c : sd.certificates) {
        attempt([&] { (void)X509Certificate::decode(c); });
    }
    attempt([&] { (void)SignedData::decode(sd.encode()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView in(data, size);
    attempt([&] { walk(SignedData::decodeContentInfo(in)); });
    attempt([&] { walk(SignedData::decode(in)); });
    return 0;
}
