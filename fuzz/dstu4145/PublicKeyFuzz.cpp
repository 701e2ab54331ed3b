// A compressed public key, a signature and a hash from outside, on a recommended curve the first byte picks:
// the key is checked and decompressed, and the signature verified. Whatever the bytes, each call ends with a
// status; a key that passes the check decompresses onto the curve.
#include "outside/dstu4145/Dstu4145.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace dstu4145;
    if (size < 1) {
        return 0;
    }
    const Basis basis = (data[0] & 0x80) != 0 ? Basis::OptimalNormal : Basis::Polynomial;
    const unsigned count = standardCurveCount(basis);
    if (count == 0) {
        return 0;
    }
    const auto curve = Curve::standard(basis, (data[0] & 0x7F) % count);
    if (!curve) {
        return 0;
    }
    std::span<const uint8_t> rest(data + 1, size - 1);
    const auto take = [&rest](std::size_t n) {
        const std::size_t k = std::min(n, rest.size());
        std::span<const uint8_t> part = rest.first(k);
        rest = rest.subspan(k);
        return part;
    };
    const auto key = take(curve->fieldBytes());
    const auto signature = take(curve->signatureBytes());
    const auto hash = take(32);

    Point point;
    const Status decompressed = curve->decompress(key, point);
    if (decompressed == Status::Ok && !curve->isOnCurve(point)) {
        __builtin_trap();
    }
    if (curve->checkPublicKey(key) == Status::Ok && decompressed != Status::Ok) {
        __builtin_trap();
    }
    (void)curve->verify(hash, key, signature);
    // What is left is a second reading of the key at whatever length it has.
    (void)curve->checkPublicKey(rest);
    (void)curve->verify(hash, rest, signature);
    return 0;
}
