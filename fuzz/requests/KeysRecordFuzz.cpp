// The facade's keys-record readers and writer on arbitrary bytes, without the model.
#include "provider/formats/SFennix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Drives the facade's keys-record operations on a copy of the input; one static facade, built with
// all three pointers null, serves every run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static nostrel::SFennix facade(nullptr, nullptr, nullptr);
    SFennixObject* s = &facade;
    std::vector<uint8_t> copy(data, data + size);
    DataBlob record{static_cast<int32_t>(copy.size()), copy.data()};
    int32_t status = 0, info = 0;
    (void)s->ops->GetKeysRecordInfo(s, &record, &status, &info);
    // Enumerates at most four entries and stops at the first index that EnumKeysRecord refuses.
    for (int32_t n = 0; n < 4; ++n) {
        DataBlob key{0, nullptr};
        int32_t keyType = 0, usage = 0;
        if (!s->ops->EnumKeysRecord(s, &record, n, &key, &keyType, &usage)) {
            break;
        }
    }
    DataBlob out{0, nullptr};
    // The blob that comes back is freed through the facade, and only when the call succeeds.
    if (s->ops->GetKeyFromKeysRecord(s, &record, 1, 0x01, &out)) {
        s->ops->FreeBlob(s, &out);
    }
    // A fixed three-byte key is added, so the writer runs on whatever record was read.
    const uint8_t key[3] = {1, 2, 3};
    const DataBlob k{3, const_cast<uint8_t*>(key)};
    (void)s->ops->AddKeyToKeysRecord(s, &record, 2, 0, &k);
    return 0;
}
