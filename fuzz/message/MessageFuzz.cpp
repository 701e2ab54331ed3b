// Protected messages on arbitrary bytes: parsed by the facade, then opened and read as far as no key is
// needed. Nothing may crash; malformed input ends in a failure result.
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static nostrel::SFennix facade(nullptr, nullptr, fennix::Library::instance().interface());
    SFennixObject* s = &facade;
    std::vector<uint8_t> copy(data, data + size);
    const DataBlob in{static_cast<int32_t>(copy.size()), copy.data()};
    int32_t originForm = -1, keyType = -1, form = -1, keyLength = 0;
    char issuer[1025] = {};
    uint8_t serial[20] = {}, originatorKey[76] = {};
    FnxMessage* message = nullptr;
    if (s->ops->ParseMessage(s, &in, &originForm, issuer, serial, originatorKey, &keyLength, &keyType, &form, &message)
        != 1) {
        return 0;
    }
    FnxSignedData* sd = nullptr;
    int32_t opened = -1;
    if (s->ops->DecryptMessage(s, message, nullptr, nullptr, nullptr, nullptr, 0, &opened, nullptr, nullptr, &sd)
        == 1) {
        int32_t word1 = 0, word2 = 0;
        DataBlob payload{0, nullptr};
        if (s->ops->VerifyMessage(s, message, 0, nullptr, nullptr, &word1, &word2, &payload) == 1) {
            s->ops->FreeBlob(s, &payload);
        }
        if (sd) {
            DataBlob content{0, nullptr};
            if (s->ops->GetSignedDataContent(s, sd, &content) == 1) {
                s->ops->FreeBlob(s, &content);
            }
            sd->ops->Release(sd);
        }
    }
    message->ops->Release(message);
    return 0;
}
