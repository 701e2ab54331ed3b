// The key-identifier object behind its C table.
#include "CmsObjects.h"
#include "Objects.h"
#include "Signing.h"
#include "StatusObjects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace fennix {

namespace {
namespace keyidslots {

// --- key identifier slots --------------------------------------------------------------------------------

FNX_OBJECT_SLOTS(KeyIdObject, keyId)

int32_t GetValue(FnxKeyId* self, uint8_t id[32])
{
    // The 32-byte output is cleared first, so a shorter identifier leaves trailing zeros: a
    // 20-byte value fills bytes 0 to 19 and bytes 20 to 31 stay 0. An empty value is FNX_E_STATE.
    return guard([&] {
        const KeyIdObject& k = keyId(self);
        need(id);
        if (k.value.empty()) {
            return FNX_E_STATE;
        }
        std::memset(id, 0, 32);
        std::memcpy(id, k.value.data(), std::min<size_t>(k.value.size(), 32));
        return FNX_OK;
    });
}

int32_t SetValue(FnxKeyId* self, const uint8_t* id, int32_t length)
{
    return guard([&] {
        KeyIdObject& k = keyId(self);
        need(id);
        // Only 1 to 32 bytes are accepted, matching the buffer GetValue fills; on rejection the
        // previous value stays.
        if (length < 1 || length > 32) {
            return FNX_E_ARGUMENT;
        }
        k.value.assign(id, id + length);
        return FNX_OK;
    });
}

int32_t GetLength(FnxKeyId* self, int32_t* length)
{
    return guard([&] {
        need(length);
        *length = static_cast<int32_t>(keyId(self).value.size());
        return FNX_OK;
    });
}

} // namespace keyidslots

} // namespace

FNX_DEFINE_OPS(KeyIdObject, FNX_KEY_ID_OPS, keyidslots);

// *out is cleared before the checks, so it is null on every result but FNX_OK. An absent id means
// FNX_NOT_PRESENT, while an empty id or one over 32 bytes is a format error.
int32_t newKeyIdObject(const std::optional<Bytes>& id, FnxKeyId** out)
{
    need(out);
    *out = nullptr;
    if (!id) {
        return FNX_NOT_PRESENT;
    }
    if (id->empty() || id->size() > 32) {
        return FNX_E_FORMAT;
    }
    auto* obj = new KeyIdObject();
    obj->value = *id;
    *out = obj;
    return FNX_OK;
}

} // namespace fennix
