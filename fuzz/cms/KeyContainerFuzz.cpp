// Key containers and decrypted private keys on arbitrary bytes. Without adapters a well-formed container
// stops at the key derivation; the structure before it and the key inside are what is read from outside.
#include "Attempt.h"
#include "outside/fennix/Library.h"
#include "outside/fennix/PrivateKeyModel.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace fennix;

using fennix_fuzz::attempt;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView in(data, size);
    attempt([&] { (void)openPrivateKey(in, "password"); });
    attempt([&] {
        PrivateKeyModel key = PrivateKeyModel::decode(in);
        (void)PrivateKeyModel::decode(key.encode());
        key.wipe();
    });
    return 0;
}
