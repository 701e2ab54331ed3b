// Time-stamp responses, requests and token information on arbitrary bytes.
#include "Attempt.h"
#include "outside/fennix/Cms.h"
#include "outside/fennix/Tsp.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace fennix;

using fennix_fuzz::attempt;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView in(data, size);
    // The response is decoded and encoded again. If it carries a token, that token is decoded as a
    // ContentInfo and its content as token information. A model error at any step ends the whole
    // chain, so each later step only runs on what the earlier ones accepted.
    attempt([&] {
        const TimeStampResponse resp = TimeStampResponse::decode(in);
        (void)resp.encode();
        if (resp.token) {
            const SignedData token = SignedData::decodeContentInfo(*resp.token);
            if (token.content) {
                (void)TstInfo::decode(*token.content).encode();
            }
        }
    });
    // Requests and token information are also tried directly on the raw bytes. Each sits in its
    // own attempt, so a refusal of one does not skip the other.
    attempt([&] { (void)TimeStampRequest::decode(in).encode(); });
    attempt([&] { (void)TstInfo::decode(in).encode(); });
    return 0;
}
