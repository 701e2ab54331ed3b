// The facade's request-record readers on arbitrary bytes: every entry and every field, without the model.
#include "provider/formats/SFennix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads a request record's fields and up to four entries through one static facade built with null
// pointers, working on a copy of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static nostrel::SFennix facade(nullptr, nullptr, nullptr);
    SFennixObject* s = &facade;
    std::vector<uint8_t> copy(data, data + size);
    const DataBlob record{static_cast<int32_t>(copy.size()), copy.data()};
    // The 2194-byte block is handed to GetRequestRecordFields as a writable buffer.
    std::vector<uint8_t> block(2194);
    // The four time pointers start null, and their addresses go to the call.
    const SYSTEMTIME* times[4] = {};
    const char* eku = nullptr;
    (void)s->ops->GetRequestRecordFields(s, &record, block.data(), &times[0], &times[1], &times[2], &times[3], &eku);
    for (int32_t n = 0; n < 4; ++n) {
        DataBlob request{0, nullptr};
        int32_t type = 0, subtype = 0, keyType = 0, usage = 0;
        const char* crl = nullptr;
        const char* delta = nullptr;
        // The loop ends at the first index the reader refuses, and after index 3 at the latest.
        if (!s->ops->GetRequestRecordEntry(s, &record, n, &request, &type, &subtype, &keyType, &usage, &crl, &delta)) {
            break;
        }
    }
    return 0;
}
