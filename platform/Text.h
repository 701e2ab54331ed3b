#pragma once

// The "ANSI"/"narrow" text of the system is windows-1251 everywhere. Characters that the code page
// cannot hold become '?'; malformed UTF-8 or UTF-16 (stray bytes, lone surrogates) also becomes '?'
// on the way to windows-1251 and U+FFFD on the way between the Unicode forms.

#include "platform/Export.h"

#include <string>
#include <string_view>

namespace platform {

PLATFORM_API std::string cp1251ToUtf8(std::string_view text);
PLATFORM_API std::string utf8ToCp1251(std::string_view text);

PLATFORM_API std::u16string cp1251ToUtf16(std::string_view text);
PLATFORM_API std::string utf16ToCp1251(std::u16string_view text);

PLATFORM_API std::u16string utf8ToUtf16(std::string_view text);
PLATFORM_API std::string utf16ToUtf8(std::u16string_view text);

// The Unicode code point of one windows-1251 byte (the unassigned byte 0x98 maps to U+0098, as the
// system's own converter does, so every byte survives a round trip).
PLATFORM_API char32_t cp1251ToCodePoint(unsigned char byte);
// The windows-1251 byte of a code point, or '?' when the code page has none.
PLATFORM_API char codePointToCp1251(char32_t codePoint);

// Whether `text` is well-formed UTF-8.
PLATFORM_API bool isValidUtf8(std::string_view text);

} // namespace platform
