// Time-stamp responses, requests and token information on arbitrary bytes.
#include "outside/fennix/Cms.h"
#include "outside/fennix/Tsp.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace fennix;

template <typename F> void attempt(F&& f)
{
    try {
        f();
    } catch (const FormatError&) {
    } catch (const ResultError&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView in(data, size);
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
    attempt([&] { (void)TimeStampRequest::decode(in).encode(); });
    attempt([&] { (void)TstInfo::decode(in).encode(); });
    return 0;
}
