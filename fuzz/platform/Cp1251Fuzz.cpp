// Conversions between windows-1251, UTF-8 and UTF-16 on arbitrary bytes, read both as windows-1251 and as
// UTF-8. Every windows-1251 text survives the trip through UTF-16 and back unchanged in length.
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = platform::cp1251ToUtf16(bytes);
    if (platform::utf16ToCp1251(wide).size() != size) {
        __builtin_trap();
    }
    (void)platform::utf8ToCp1251(platform::cp1251ToUtf8(bytes));
    (void)platform::isValidUtf8(bytes);
    (void)platform::utf8ToCp1251(bytes);
    (void)platform::utf16ToUtf8(platform::utf8ToUtf16(bytes));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    (void)platform::utf16ToCp1251(units);
    (void)platform::utf16ToUtf8(units);
    return 0;
}
