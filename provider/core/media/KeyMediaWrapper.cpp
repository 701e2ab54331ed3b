/*
 * Implements the C wrapper object handed to the dialog library. A static operations table routes
 * each call either to static password and key-type helpers or, once from() has recovered the
 * wrapper, to Load and Unload of the media library. The wrapper embeds that C object alongside a
 * magic word, so a pointer coming back from C is accepted only when it carries this table and the
 * magic. A process-wide counter owns the single wrapper: the first start creates and loads it,
 * later starts only count, and the last stop unloads and deletes it. Texts are written out as
 * CP1251, converted from the UTF-8 tables.
 */
#include "provider/core/media/KeyMediaWrapper.h"

#include "provider/core/settings/RegistryFunctions.h"

#include "platform/Library.h"
#include "platform/Text.h"
#include "qax/Boundary.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace nostrel {
namespace {

constexpr uint32_t kMagic = 0x4f42574b; // "OBWK"

// Rows scanned for runs, each forwards and backwards; passwords are upper-cased before the scan,
// so the letter rows match either case.
const char* const kKeyboardRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM", "1234567890-+"};
// The accepted characters after upper-casing, which is how lower-case letters pass.
constexpr const char* kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-+";

// Texts of the policy flags, in the order they are joined.
struct PolicyText
{
    int32_t flag;
    const char* text; // UTF-8
};

// Joined with a full stop and a line break between them, in this table's order whatever the bit
// order of the flags.
const PolicyText kPolicyTexts[] = {
    {OBEL_POLICY_TOO_SHORT, "Пароль занадто короткий (меньше 8 символів)"},
    {OBEL_POLICY_TOO_LONG, "Пароль занадто довгий (більше 42 символів)"},
    {OBEL_POLICY_REPEATED, "Пароль містить однакові символи"},
    {OBEL_POLICY_KEYBOARD_RUN, "Пароль містить підряд більше ніж 2 символи з розкладинки клавіатури"},
    {OBEL_POLICY_BAD_CHARACTER, "Пароль містить недозволені символи (дозволені - 'a-z', 'A-Z', '0-9', '+', '-')"},
};

struct KeyType
{
    const char* capital; // UTF-8
    const char* lower;
    const char* code;
};

const KeyType kUnknown = {"Невідомий ключ", "невідомий ключ", ""};
// Indexed by key type: entry 0, and any index past these seven entries, gives the unknown key.
const KeyType kKeyTypes[] = {
    kUnknown,
    {"Особистий ключ ЦСК", "особистий ключ ЦСК", "CA"},
    {"Особистий ключ CMP-сервера", "особистий ключ CMP-сервера", "CACMPServer"},
    {"Особистий ключ TSP-сервера", "особистий ключ TSP-сервера", "CATSPServer"},
    {"Особистий ключ OCSP-сервера", "особистий ключ OCSP-сервера", "CAOCSPServer"},
    {"Особистий ключ адміністратора реєстрації ЦСК", "особистий ключ адміністратора реєстрації ЦСК", "RAAdministrator"},
    {"Особистий ключ користувача ЦСК", "особистий ключ користувача ЦСК", "EU"},
};

// Copies at most room - 1 bytes and always terminates, cutting longer texts; room must be at least
// 1.
void writeOut(char* out, std::size_t room, const std::string& narrow)
{
    const std::size_t n = std::min(narrow.size(), room - 1);
    std::memcpy(out, narrow.data(), n);
    out[n] = '\0';
}

// Throws for any object not made by this file's wrapper, so the operations reach members only of a
// recognised wrapper.
KeyMediaWrapper* self(ObelWrapper* o)
{
    KeyMediaWrapper* w = KeyMediaWrapper::from(o);
    if (w == nullptr) {
        throw std::invalid_argument("not a key-media wrapper");
    }
    return w;
}

// Aggregate-initialised in declaration order, so the lambdas must stay in the order of the
// operations structure's fields.
const ObelWrapperOperations kOperations = {
    [](ObelWrapper*, const char* password, const char* row, uint32_t runLength) {
        return qax::slotGuard<int32_t>(1,
                                       [&] { return KeyMediaWrapper::ContainsKeyboardRun(password, row, runLength); });
    },
    [](ObelWrapper* o) { return qax::slotGuard<int32_t>(0, [&] { return self(o)->Load(); }); },
    [](ObelWrapper* o) { qax::slotGuardVoid([&] { self(o)->Unload(); }); },
    [](ObelWrapper*, const char* password, uint32_t minLength, uint32_t maxLength, uint32_t runLength) {
        return qax::slotGuard<int32_t>(OBEL_POLICY_TOO_SHORT, [&] {
            return KeyMediaWrapper::CheckPassword(password, minLength, maxLength, runLength);
        });
    },
    [](ObelWrapper*, uint32_t index, char* out, int32_t lowerCase, int32_t code) {
        qax::slotGuardVoid([&] { KeyMediaWrapper::KeyTypeName(index, out, lowerCase, code); });
    },
    [](ObelWrapper*, int32_t flags, char* out) {
        return qax::slotGuard<int32_t>(0, [&] { return KeyMediaWrapper::PasswordPolicyText(flags, out); });
    },
};

struct KeyMediaState
{
    int starts = 0;
    KeyMediaWrapper* wrapper = nullptr;
};

KeyMediaState gKeyMedia;

} // namespace

// The object starts with only the operations table; the module and both entry points stay null
// until Load.
KeyMediaWrapper::KeyMediaWrapper()
    : object_{&kOperations, nullptr, nullptr, nullptr}
    , magic_(kMagic)
{}

KeyMediaWrapper::~KeyMediaWrapper()
{
    Unload();
    // Clearing the magic means from() no longer matches this memory by its magic.
    magic_ = 0;
}

KeyMediaWrapper* KeyMediaWrapper::from(ObelWrapper* object)
{
    if (object == nullptr || object->ops != &kOperations) {
        return nullptr;
    }
    // Steps back from the embedded object to its enclosing wrapper; the magic is read only after
    // the operations pointer has matched.
    auto* w = reinterpret_cast<KeyMediaWrapper*>(reinterpret_cast<char*>(object) - offsetof(KeyMediaWrapper, object_));
    return w->magic_ == kMagic ? w : nullptr;
}

int32_t KeyMediaWrapper::ContainsKeyboardRun(const char* password, const char* row, uint32_t runLength)
{
    if (password == nullptr || row == nullptr) {
        return 1;
    }
    const std::string_view text(password);
    std::string forwards(row);
    std::string backwards(forwards.rbegin(), forwards.rend());
    // Example: row QWERTYUIOP, run 3, password xxPOIxx; the backwards copy starts with POI, so 0
    // is answered. A run longer than the row finds nothing and gives 1.
    for (const std::string& r : {forwards, backwards}) {
        for (std::size_t start = 0; start + runLength <= r.size(); ++start) {
            if (text.find(std::string_view(r).substr(start, runLength)) != std::string_view::npos) {
                return 0;
            }
        }
    }
    return 1;
}

int32_t KeyMediaWrapper::Load()
{
    // A second Load is a no-op that answers 1; nothing is counted, so a single Unload releases the
    // library.
    if (object_.module != nullptr) {
        return 1;
    }
    void* handle = platform::loadLibraryFrom(providerFolder(), platform::sharedLibraryFileName("Obel.dll"));
    if (handle == nullptr) {
        return 0;
    }
    auto enumTypes = reinterpret_cast<ObelEnumDeviceTypesFn>(platform::librarySymbol(handle, "ObelEnumDeviceTypes"));
    auto getInterface = reinterpret_cast<ObelGetInterfaceFn>(platform::librarySymbol(handle, "ObelGetInterface"));
    // Both entry points are required; a library missing either one is unloaded and nothing is
    // recorded.
    if (enumTypes == nullptr || getInterface == nullptr) {
        platform::unloadLibrary(handle);
        return 0;
    }
    object_.module = handle;
    object_.ObelEnumDeviceTypes = enumTypes;
    object_.ObelGetInterface = getInterface;
    return 1;
}

void KeyMediaWrapper::Unload()
{
    if (object_.module != nullptr) {
        platform::unloadLibrary(object_.module);
        object_.module = nullptr;
        object_.ObelEnumDeviceTypes = nullptr;
        object_.ObelGetInterface = nullptr;
    }
}

int32_t KeyMediaWrapper::CheckPassword(const char* password, uint32_t minLength, uint32_t maxLength, uint32_t runLength)
{
    const std::string text = password == nullptr ? std::string() : std::string(password);
    // Length is counted in bytes of the text as given; a text that is too short or too long
    // answers that single flag, without the other checks.
    if (text.size() < minLength) {
        return OBEL_POLICY_TOO_SHORT;
    }
    if (text.size() > maxLength) {
        return OBEL_POLICY_TOO_LONG;
    }
    int32_t flags = 0;
    // Only ASCII a-z are raised. Any other byte stays as it is and, unless it is a capital, a
    // digit, '-' or '+', sets the bad-character flag.
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper.find_first_not_of(kAllowed) != std::string::npos) {
        flags |= OBEL_POLICY_BAD_CHARACTER;
    }
    // A character occurring twice anywhere, not only side by side, sets the repeated flag; this
    // check uses the original case, so a and A differ.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text.find(text[i], i + 1) != std::string::npos) {
            flags |= OBEL_POLICY_REPEATED;
            break;
        }
    }
    // Runs are sought in the upper-cased text, so qwe matches as QWE; the first row that matches
    // is enough.
    for (const char* row : kKeyboardRows) {
        if (ContainsKeyboardRun(upper.c_str(), row, runLength) == 0) {
            flags |= OBEL_POLICY_KEYBOARD_RUN;
            break;
        }
    }
    return flags;
}

void KeyMediaWrapper::KeyTypeName(uint32_t index, char* out, int32_t lowerCase, int32_t code)
{
    if (out == nullptr) {
        return;
    }
    // Indices from 16 up always give the capitalised unknown name, whatever lowerCase and code ask
    // for.
    if (index >= 16) {
        writeOut(out, OBEL_KEY_TYPE_NAME_SIZE, platform::utf8ToCp1251(kUnknown.capital));
        return;
    }
    const KeyType& t = index < sizeof kKeyTypes / sizeof kKeyTypes[0] ? kKeyTypes[index] : kUnknown;
    // lowerCase outranks code, and with both zero the capitalised name is used; the unknown key's
    // code is empty.
    const char* text = lowerCase != 0 ? t.lower : code != 0 ? t.code : t.capital;
    writeOut(out, OBEL_KEY_TYPE_NAME_SIZE, platform::utf8ToCp1251(text));
}

int32_t KeyMediaWrapper::PasswordPolicyText(int32_t flags, char* out)
{
    if (out == nullptr) {
        return 0;
    }
    std::string text;
    for (const PolicyText& p : kPolicyTexts) {
        if ((flags & p.flag) != 0) {
            if (!text.empty()) {
                text += ".\n";
            }
            text += platform::utf8ToCp1251(p.text);
        }
    }
    // The output is cut at OBEL_POLICY_TEXT_SIZE; the result is always 0, with an empty text when
    // none of the flags is known.
    writeOut(out, OBEL_POLICY_TEXT_SIZE, text);
    return 0;
}

int32_t InitializeKeyMedia()
{
    // Later starts only count, since the wrapper is already loaded.
    if (gKeyMedia.starts > 0) {
        ++gKeyMedia.starts;
        return 0;
    }
    auto* wrapper = new (std::nothrow) KeyMediaWrapper();
    if (wrapper == nullptr) {
        return 6;
    }
    // A load failure deletes the wrapper and leaves the counter at 0, so the next start retries.
    if (wrapper->Load() == 0) {
        delete wrapper;
        return 3;
    }
    gKeyMedia.wrapper = wrapper;
    gKeyMedia.starts = 1;
    return 0;
}

void FinalizeKeyMedia()
{
    if (gKeyMedia.starts == 0) {
        return;
    }
    // Only the last stop unloads and deletes the wrapper; surplus stops at 0 are ignored.
    if (--gKeyMedia.starts == 0) {
        gKeyMedia.wrapper->Unload();
        delete gKeyMedia.wrapper;
        gKeyMedia.wrapper = nullptr;
    }
}

ObelWrapper* keyMediaWrapper()
{
    // Null before the first start and after the last stop.
    return gKeyMedia.wrapper != nullptr ? gKeyMedia.wrapper->object() : nullptr;
}

} // namespace nostrel
