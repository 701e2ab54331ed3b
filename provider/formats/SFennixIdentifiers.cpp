// Identifiers as hexadecimal text and back; display names of key usages, extended key usages and policies.
#include "SFennix.h"
#include "SFennixOperations.h"

#include "platform/Registry.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// Each byte becomes two upper-case hex digits. With separated set, a space follows every pair,
// including the last: {0x0A, 0xFF} gives "0AFF", or "0A FF " when separated. A length of zero or
// less gives an empty string.
std::string hexText(const uint8_t* data, int32_t length, bool separated)
{
    std::string out;
    // Holds two digits and the terminator, with one byte to spare.
    char pair[4];
    for (int32_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        out += pair;
        if (separated) {
            out.push_back(' ');
        }
    }
    return out;
}

// Maps one hex digit of either case to 0..15. Any other character counts as 0, so bad text never
// fails; it just yields zero nibbles.
int hexValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// The first argument is the low digit and the second the high one: pairToByte('F', '3') is 16 * 3
// + 15 = 0x3F.
uint8_t pairToByte(int low, int high)
{
    return static_cast<uint8_t>(16 * hexValue(high) + hexValue(low));
}

// Pairs are read from the end of the text, right-aligned into the output; one space before each pair is
// skipped; a single digit left at the front makes no pair.
void textToBytes(const char* text, uint8_t* out, int32_t size)
{
    // The whole output is cleared first. Bytes the text does not reach stay zero, and a null text
    // yields all zeros.
    std::memset(out, 0, static_cast<size_t>(size));
    if (text == nullptr) {
        return;
    }
    // pos starts at the last character. For an empty string it is -1, and the loop ends at once.
    int64_t pos = static_cast<int64_t>(std::strlen(text)) - 1;
    int32_t written = 0;
    // Stopping at size keeps only the rightmost pairs: "ABCDEF" into 2 bytes gives CD EF, and AB
    // is dropped.
    while (written < size) {
        // Only one space is skipped per pair, matching the single separator hexText writes.
        if (pos >= 0 && text[pos] == ' ') {
            --pos;
        }
        // Fewer than two characters remain. Trace of "1 AB CD" with size 4: CD goes to out[3], the
        // space is skipped, AB goes to out[2], then the space and the lone '1' end the loop,
        // giving 00 00 AB CD.
        if (pos < 1) {
            break;
        }
        out[size - 1 - written] =
            pairToByte(static_cast<unsigned char>(text[pos]), static_cast<unsigned char>(text[pos - 1]));
        ++written;
        pos -= 2;
    }
}

// Pairs a dotted identifier with its display name, kept here as UTF-8 and converted when written
// out.
struct NamedOid
{
    const char* oid;
    const char* name;
};

// Built-in names, consulted before the registry lists. Matching compares the whole identifier
// string exactly.
const NamedOid kExtKeyUsageNames[] = {
    {"1.3.6.1.5.5.7.3.8", "Формування позначок часу"},
    {"1.3.6.1.5.5.7.3.9", "Підпис OCSP-відповідей"},
    {"1.3.6.1.5.5.7.3.10", "Підпис DVCS-відповідей"},
    {"1.3.6.1.4.1.19398.1.1.8.1", "Обробка CMP-повідомлень"},
    {"1.3.6.1.4.1.19398.1.1.8.2", "Адміністратор реєстрації"},
    {"1.3.6.1.4.1.19398.1.1.8.11", "Сервер безпеки"},
    {"1.3.6.1.4.1.19398.1.1.8.12", "Сервер"},
    {"1.3.6.1.4.1.19398.1.1.8.13", "Користувач"},
    {"1.2.804.2.1.1.1.3.9", "Цифрова печатка"},
    {"1.3.6.1.5.5.7.3.1", "SSL-сервер"},
    {"1.3.6.1.5.5.7.3.2", "SSL-клієнт"},
    {"1.3.6.1.4.1.311.20.2.2", "Автентифікація за смарт-картою"},
};

// Indexed by bit number of the key-usage mask: entry 0 names bit 0, and so on up to bit 6.
const char* const kKeyUsageNames[] = {
    "ЕЦП",
    "Неспростовність",
    "Шифрування ключів",
    "Шифрування даних",
    "Протоколи розподілу ключів",
    "Підпис сертифікатів",
    "Підпис СВС",
};

// Only lists 1 and 4 have a registry key. Any other number yields null, which every caller treats
// as failure.
const char* listKey(int32_t list)
{
    if (list == 1) {
        return "SOFTWARE\\Velmora\\Holvard-1.3\\Common\\OIDs\\ExtKeyUsages\\CA";
    }
    if (list == 4) {
        return "SOFTWARE\\Velmora\\Holvard-1.3\\Common\\OIDs\\ExtKeyUsages\\EUser";
    }
    return nullptr;
}

// Opens a list's key under the machine hive, else under the user's; closes it when done.
struct ListKey
{
    // Stays null when neither hive opens; callers test it before use, and the destructor skips it.
    platform::HKEY key = nullptr;

    explicit ListKey(int32_t list)
    {
        const char* path = listKey(list);
        if (path == nullptr) {
            return;
        }
        // The machine hive is tried first, so a list present there is used even if the user's hive
        // has one too.
        for (platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
            if (platform::RegOpenKeyExA(root, path, 0, platform::KEY_READ, &key) == platform::ERROR_SUCCESS) {
                return;
            }
            // Reset after a failed attempt, so a failed open leaves no stale handle for the
            // destructor.
            key = nullptr;
        }
    }

    ~ListKey()
    {
        if (key) {
            platform::RegCloseKey(key);
        }
    }

    // Copying is removed so that exactly one destructor closes the handle.
    ListKey(const ListKey&) = delete;
    ListKey& operator=(const ListKey&) = delete;
};

// Room for a name in bytes. Buffers get one more byte, zeroed, so a value that fills all the room
// still ends in a terminator.
constexpr platform::DWORD kNameRoom = 257;

// Looks the identifier up as a value name in the list's key. An unknown list, a missing key, a
// null identifier or a non-string value yields false and leaves name untouched.
bool registryName(int32_t list, const char* oid, std::string& name)
{
    ListKey key(list);
    if (key.key == nullptr || oid == nullptr) {
        return false;
    }
    platform::DWORD type = 0;
    char data[kNameRoom + 1] = {};
    platform::DWORD size = kNameRoom;
    if (platform::RegQueryValueExA(key.key, oid, nullptr, &type, reinterpret_cast<platform::BYTE*>(data), &size)
            != platform::ERROR_SUCCESS
        || type != platform::REG_SZ) {
        return false;
    }
    // size comes back as the number of bytes stored. strnlen trims it to the text before any
    // terminator.
    name.assign(data, strnlen(data, size));
    return true;
}

} // namespace

// Reads exactly 32 bytes from id. A null id returns 0 and writes nothing.
int32_t KeyIdToText(SFennixObject* self, const uint8_t* id, int32_t separated, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (id == nullptr) {
            return 0;
        }
        putNarrowIdentity(hexText(id, 32, separated != 0), out, SFNX_KEY_ID_TEXT_SIZE);
        return 1;
    });
}

int32_t SerialToText(SFennixObject* self, const uint8_t* serial, int32_t separated, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (serial == nullptr) {
            return 0;
        }
        int32_t skip = 0;
        // Leading zero bytes are dropped, but at least one byte is kept: an all-zero serial prints
        // as "00", and 00 00 12 … prints from 12.
        while (skip < 19 && serial[skip] == 0) {
            ++skip;
        }
        putNarrowIdentity(hexText(serial + skip, 20 - skip, separated != 0), out, SFNX_SERIAL_TEXT_SIZE);
        return 1;
    });
}

// The output's room follows from the caller's own length: two or three characters a byte.
int32_t
BytesToText(SFennixObject* self, const uint8_t* data, int32_t length, int32_t bits, int32_t separated, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        if (length == 0) {
            // With no byte count, bits are rounded up to whole bytes: 12 bits gives 2 bytes, 0
            // bits gives 0.
            length = static_cast<int32_t>((static_cast<int64_t>(bits) + 7) / 8);
        }
        // Having nothing to print still succeeds, leaving an empty string in out.
        if (length <= 0 || data == nullptr) {
            out[0] = 0;
            return 1;
        }
        const std::string text = hexText(data, length, separated != 0);
        std::memcpy(out, text.c_str(), text.size() + 1);
        return 1;
    });
}

int32_t TextToKeyId(SFennixObject* self, const char* text, uint8_t* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        // Clears all 32 bytes and fills them from the right, as textToBytes does. Malformed text
        // gives zero nibbles rather than a failure.
        textToBytes(text, out, 32);
        return 1;
    });
}

int32_t TextToSerial(SFennixObject* self, const char* text, uint8_t* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        textToBytes(text, out, 20);
        return 1;
    });
}

uint8_t HexPairToByte(SFennixObject* self, int32_t lowDigit, int32_t highDigit)
{
    return guard([&]() -> uint8_t {
        SFennix::from(self);
        return pairToByte(lowDigit, highDigit);
    });
}

int32_t KeyUsageToText(SFennixObject* self, int32_t usage, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        std::string text;
        // Only bits 0 to 6 have names, and higher bits are ignored. A mask of 5 gives the names of
        // bits 0 and 2, joined by a comma and a space.
        for (int bit = 0; bit < 7; ++bit) {
            if (usage & (1 << bit)) {
                if (!text.empty()) {
                    text += ", ";
                }
                text += kKeyUsageNames[bit];
            }
        }
        putNarrowDisplay(platform::utf8ToCp1251(text), out, SFNX_DISPLAY_SIZE);
        // The text is written even when empty; the return value says whether any named bit was
        // set.
        return text.empty() ? 0 : 1;
    });
}

void ExtKeyUsageToText(SFennixObject* self, const char* oid, char* out)
{
    guard([&] {
        SFennix::from(self);
        if (oid == nullptr) {
            return;
        }
        // Lookup order is the built-in table, then list 1 in the registry, then list 4, then the
        // identifier itself. So something is written whenever oid is non-null.
        for (const NamedOid& n : kExtKeyUsageNames) {
            if (std::strcmp(oid, n.oid) == 0) {
                putNarrowDisplay(platform::utf8ToCp1251(n.name), out, SFNX_DISPLAY_SIZE);
                return;
            }
        }
        std::string name;
        if (registryName(1, oid, name) || registryName(4, oid, name)) {
            // Registry names are written as stored, without the UTF-8 conversion the built-in
            // names get.
            putNarrowDisplay(name, out, SFNX_DISPLAY_SIZE);
            return;
        }
        putNarrowDisplay(oid, out, SFNX_DISPLAY_SIZE);
    });
}

int32_t PolicyToText(SFennixObject* self, const char* oid, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (oid == nullptr) {
            return 0;
        }
        // Only this one policy identifier has a name; any other is shown as itself.
        if (std::strcmp(oid, "1.2.804.2.1.1.1.2.2") == 0) {
            putNarrowDisplay(platform::utf8ToCp1251("Правила посиленої сертифікації"), out, SFNX_DISPLAY_SIZE);
        } else {
            putNarrowDisplay(oid, out, SFNX_DISPLAY_SIZE);
        }
        return 1;
    });
}

// Writes the names of the list's string values, each ending in NUL, then one extra NUL. Values
// "1.2" and "3.4" give 9 bytes.
int32_t EnumExtKeyUsageNames(SFennixObject* self, int32_t list, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // An unknown list number fails before any registry access.
        if (out == nullptr || listKey(list) == nullptr) {
            return 0;
        }
        ListKey key(list);
        if (key.key == nullptr) {
            return 0;
        }
        std::string names;
        for (platform::DWORD index = 0;; ++index) {
            char name[kNameRoom + 1] = {};
            platform::DWORD nameLength = kNameRoom;
            platform::DWORD type = 0;
            const platform::LONG rc =
                platform::RegEnumValueA(key.key, index, name, &nameLength, nullptr, &type, nullptr, nullptr);
            // Enumeration runs from index 0 until no more items remain. Any other error fails the
            // whole call.
            if (rc == platform::ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (rc != platform::ERROR_SUCCESS) {
                return 0;
            }
            // Values of other types are skipped, matching registryName, which accepts only
            // strings.
            if (type == platform::REG_SZ) {
                names.append(name, nameLength);
                names.push_back('\0');
            }
        }
        names.push_back('\0');
        // The names identify the values: a list that does not fit fails rather than lose some.
        if (names.size() > SFNX_EKU_LIST_SIZE) {
            return 0;
        }
        std::memcpy(out, names.data(), names.size());
        return 1;
    });
}

// Consults only the given list: no built-in names and no fallback to the identifier. On failure
// out is not written.
int32_t GetExtKeyUsageName(SFennixObject* self, int32_t list, const char* oid, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        std::string name;
        if (!registryName(list, oid, name)) {
            return 0;
        }
        putNarrowDisplay(name, out, SFNX_DISPLAY_SIZE);
        return 1;
    });
}

} // namespace nostrel::sfennix
