// The settings object's record operations: one group of values per record, read and written value by value.
#include "provider/core/settings/CASettings.h"

#include "platform/Registry.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

namespace nostrel {
namespace {

constexpr uint32_t kWow64 = 0x200;
constexpr uint32_t kKeyRead = 0x20019 | kWow64;
constexpr uint32_t kKeyWrite = 0x20006 | kWow64;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;

// Most characters a text value may have: addresses 256, ports 5, and user names, passwords and
// common names 64; each field holds one more byte for the NUL.
constexpr std::size_t kAddressLimit = 256;
constexpr std::size_t kPortLimit = 5;
constexpr std::size_t kNameLimit = 64;

// The folder Ulva was last pointed at by a settings object (empty: its default).
std::string gUlvaFolder;

} // namespace

// One record operation: the settings key open for reading or writing, and while Ulva is in use its files
// taken from the object's working directory (the process's current directory is never changed).
class CASettings::Session
{
public:
    // Under Ulva, the global folder is saved and pointed at this object's working directory for
    // the session's lifetime; an empty directory passes null, which gives Ulva's default. The
    // settings key is opened with read access, plus write access for a write session, and is
    // created when opening fails. When both fail, key_ stays null and open() is false.
    Session(CASettings& owner, bool write)
        : reg_(*owner.registry_)
        , ulva_(owner.usesUlva())
    {
        if (ulva_) {
            saved_ = gUlvaFolder;
            gUlvaFolder = owner.workDir_;
            setUlvaFolder(gUlvaFolder.empty() ? nullptr : gUlvaFolder.c_str());
        }
        const uint32_t mask = write ? (kKeyRead | kKeyWrite) : kKeyRead;
        if (reg_.OpenKeyEx(owner.root_, owner.path_, 0, mask, &key_) != 0) {
            key_ = nullptr;
            if (reg_.CreateKeyEx(owner.root_, owner.path_, 0, nullptr, 0, mask, nullptr, &key_, nullptr) != 0) {
                key_ = nullptr;
            }
        }
    }

    // Closes the key, then puts back the folder that was current before this session, so nested
    // sessions unwind in order.
    ~Session()
    {
        if (key_ != nullptr) {
            reg_.CloseKey(key_);
        }
        if (ulva_) {
            gUlvaFolder = saved_;
            setUlvaFolder(gUlvaFolder.empty() ? nullptr : gUlvaFolder.c_str());
        }
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open() const { return key_ != nullptr; }

    // The value into a 32-bit field that may sit at any alignment (the records are packed).
    bool readDword(const char* group, const char* name, void* out)
    {
        // The first query only checks the stored value, which must be a DWORD of exactly 4 bytes.
        // The second reads it into a local buffer that is copied out byte-wise; on any failure out
        // is left as it was.
        return withGroup(group, false, [&](RegHKEY g) {
            uint32_t type = 0;
            uint32_t size = 0;
            if (reg_.QueryValueEx(g, name, nullptr, &type, nullptr, &size) != 0 || type != kRegDword || size != 4) {
                return false;
            }
            uint8_t bytes[4] = {};
            if (reg_.QueryValueEx(g, name, nullptr, &type, bytes, &size) != 0 || size != 4) {
                return false;
            }
            std::memcpy(out, bytes, 4);
            return true;
        });
    }

    // A text of at most `limit` characters into field (limit + 1 bytes, already zero); a longer one fails.
    bool readText(const char* group, const char* name, char* field, std::size_t limit)
    {
        return withGroup(group, false, [&](RegHKEY g) {
            uint32_t type = 0;
            uint32_t size = 0;
            // Refused unless the value is a string whose stored size, NUL included, is at most
            // limit + 1 bytes.
            if (reg_.QueryValueEx(g, name, nullptr, &type, nullptr, &size) != 0 || type != kRegSz || size > limit + 1) {
                return false;
            }
            // room starts as the field's full size; the read may shrink it to the bytes it wrote.
            uint32_t room = static_cast<uint32_t>(limit + 1);
            if (reg_.QueryValueEx(g, name, nullptr, &type, reinterpret_cast<uint8_t*>(field), &room) != 0) {
                std::memset(field, 0, limit + 1);
                return false;
            }
            // With limit 5, a stored 6-byte "123456" fills the field with no NUL and is refused
            // here.
            if (room == limit + 1 && field[limit] != '\0') {
                // Stored without its NUL and one character too long.
                std::memset(field, 0, limit + 1);
                return false;
            }
            return true;
        });
    }

    bool writeDword(const char* group, const char* name, int32_t value)
    {
        return withGroup(group, true, [&](RegHKEY g) {
            // Written from a byte copy, so value's bytes go out in the machine's order.
            uint8_t bytes[4];
            std::memcpy(bytes, &value, 4);
            return reg_.SetValueEx(g, name, 0, kRegDword, bytes, 4) == 0;
        });
    }

    bool writeFlag(const char* group, const char* name, int32_t value)
    {
        // Any nonzero flag is stored as 1.
        return writeDword(group, name, value != 0 ? 1 : 0);
    }

    // A text from a fixed field of `room` bytes (taken up to its NUL or the end of the field).
    bool writeText(const char* group, const char* name, const char* field, std::size_t room)
    {
        // The text ends at the first NUL or after room bytes and is written with one NUL added, so
        // an empty field stores a single NUL byte.
        const std::string text(field, strnlen(field, room));
        return withGroup(group, true, [&](RegHKEY g) {
            return reg_.SetValueEx(g,
                                   name,
                                   0,
                                   kRegSz,
                                   reinterpret_cast<const uint8_t*>(text.c_str()),
                                   static_cast<uint32_t>(text.size() + 1))
                   == 0;
        });
    }

    // Address and port; the other addresses behind the address, joined by ';', when they fit.
    bool readAddress(const char* group, char* address, char* port)
    {
        // Both reads must succeed; only then is OtherAddresses looked at.
        const bool ok = readText(group, "Address", address, kAddressLimit) && readText(group, "Port", port, kPortLimit);
        if (!ok) {
            return false;
        }
        const std::size_t length = std::strlen(address);
        // The other addresses are read into the bytes just after the first address's NUL, limited
        // so the whole stays within the limit + 1 bytes the Address read may use. With "h1"
        // (length 2) they get up to 253 characters, and "h2;h3" turns the NUL at 2 into ';',
        // giving "h1;h2;h3". A missing or empty value leaves the first address alone.
        char* others = address + length + 1;
        // length + 1 < 256 keeps room for at least one character of the other addresses.
        if (length + 1 < kAddressLimit && readText(group, "OtherAddresses", others, kAddressLimit - 1 - length)
            && others[0] != '\0') {
            address[length] = ';';
        }
        return true;
    }

    bool writeAddress(const char* group, const char* address, const char* port)
    {
        // The inverse of readAddress: the field is split at its first ';', so "h1;h2;h3" gives
        // Address "h1" and OtherAddresses "h2;h3"; with no ';', OtherAddresses is written empty.
        const std::string field(address, strnlen(address, CAS_ADDRESS_SIZE));
        const auto cut = field.find(';');
        const std::string first = field.substr(0, cut);
        const std::string others = cut == std::string::npos ? std::string() : field.substr(cut + 1);
        const bool addressWritten = writeText(group, "Address", first.c_str(), first.size() + 1);
        const bool portWritten = writeText(group, "Port", port, CAS_PORT_SIZE);
        // Address and Port are both attempted; OtherAddresses is written only when both succeeded.
        if (!addressWritten || !portWritten) {
            return false;
        }
        return writeText(group, "OtherAddresses", others.c_str(), others.size() + 1);
    }

private:
    // Runs use on the group subkey of the session key and closes that subkey afterwards. A write
    // opens the group with write access and creates it when missing; a read never creates it, so
    // an absent group fails every read in it.
    template <typename Use> bool withGroup(const char* group, bool write, Use&& use)
    {
        if (key_ == nullptr) {
            return false;
        }
        RegHKEY g = nullptr;
        if (write) {
            if (reg_.OpenKeyEx(key_, group, 0, kKeyWrite, &g) != 0
                && reg_.CreateKeyEx(key_, group, 0, nullptr, 0, kKeyWrite, nullptr, &g, nullptr) != 0) {
                return false;
            }
        } else if (reg_.OpenKeyEx(key_, group, 0, kKeyRead, &g) != 0) {
            return false;
        }
        const bool ok = use(g);
        reg_.CloseKey(g);
        return ok;
    }

    const RegistryFunctions& reg_;
    bool ulva_;
    std::string saved_;
    RegHKEY key_ = nullptr;
};

namespace {

// ExpireTime's text: leading white space, an optional sign, the decimal digits that follow (none: 0).
// A negative number, or one past the 32-bit range, is refused.
bool parseSeconds(const char* text, int32_t& out)
{
    // Examples: "  +42s" gives 42, and "" or "abc" gives 0.
    const char* p = text;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    // Digits stop at the first non-digit, so trailing text is ignored; the check after each digit
    // refuses a value above INT_MAX, such as "2147483648", before it grows further.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            return false;
        }
    }
    // A minus sign is allowed only on zero: "-0" gives 0 and "-5" is refused.
    if (negative && value != 0) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

// The record is zeroed first, so any value that fails to read stays 0. Each read comes before &&
// ok, so every value is still read after a failure; ok only records that one failed, and the
// result is 1 only when all of them succeeded.
int32_t CASettings::GetFileStore(FileStoreSettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    const char* g = "FileStore";
    bool ok = s.readText(g, "Path", out->Path, CAS_PATH_SIZE - 1);
    ok = s.readDword(g, "CheckCRLs", &out->CheckCRLs) && ok;
    ok = s.readDword(g, "AutoRefresh", &out->AutoRefresh) && ok;
    // The CRL values are read only when CheckCRLs is set; AutoDownloadCRLs falls back to 1 when
    // missing, without counting as a failure.
    if (out->CheckCRLs != 0) {
        ok = s.readDword(g, "OnlyOwnCRLs", &out->OnlyOwnCRLs) && ok;
        ok = s.readDword(g, "FullAndDeltaCRLs", &out->FullAndDeltaCRLs) && ok;
        if (!s.readDword(g, "AutoDownloadCRLs", &out->AutoDownloadCRLs)) {
            out->AutoDownloadCRLs = 1;
        }
    }
    ok = s.readDword(g, "SaveLoadedCerts", &out->SaveLoadedCerts) && ok;
    // ExpireTime is stored as text of up to 10 characters and parsed by parseSeconds; a refused
    // number leaves the field 0 and fails the record.
    char seconds[11] = {};
    if (s.readText(g, "ExpireTime", seconds, 10)) {
        int32_t value = 0;
        if (parseSeconds(seconds, value)) {
            out->ExpireTime = value;
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    return ok ? 1 : 0;
}

// Every value is written whatever the flags say, and each write is attempted even after an earlier
// failure; flags are stored as 0 or 1.
int32_t CASettings::SetFileStore(const FileStoreSettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    const char* g = "FileStore";
    bool ok = s.writeText(g, "Path", in->Path, sizeof in->Path);
    ok = s.writeFlag(g, "CheckCRLs", in->CheckCRLs) && ok;
    ok = s.writeFlag(g, "AutoRefresh", in->AutoRefresh) && ok;
    ok = s.writeFlag(g, "OnlyOwnCRLs", in->OnlyOwnCRLs) && ok;
    ok = s.writeFlag(g, "FullAndDeltaCRLs", in->FullAndDeltaCRLs) && ok;
    ok = s.writeFlag(g, "AutoDownloadCRLs", in->AutoDownloadCRLs) && ok;
    ok = s.writeFlag(g, "SaveLoadedCerts", in->SaveLoadedCerts) && ok;
    // ExpireTime goes out as decimal text: 86400 becomes "86400", 6 bytes with its NUL.
    const std::string seconds = std::to_string(in->ExpireTime);
    ok = s.writeText(g, "ExpireTime", seconds.c_str(), seconds.size() + 1) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetProxy(ProxySettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    const char* g = "Proxy";
    // Without Use the other values aren't read and the record fails. A missing Anonymous falls
    // back to 0, which then calls for the user, password and SavePassword.
    bool ok = s.readDword(g, "Use", &out->Use);
    if (out->Use != 0) {
        if (!s.readDword(g, "Anonymous", &out->Anonymous)) {
            out->Anonymous = 0;
        }
        ok = s.readText(g, "Address", out->Address, kAddressLimit) && ok;
        ok = s.readText(g, "Port", out->Port, kPortLimit) && ok;
        if (out->Anonymous == 0) {
            ok = s.readText(g, "User", out->User, kNameLimit) && ok;
            ok = s.readText(g, "Password", out->Password, kNameLimit) && ok;
            ok = s.readDword(g, "SavePassword", &out->SavePassword) && ok;
        }
    }
    return ok ? 1 : 0;
}

// As in SetFileStore, every value is written, the user and password even for an anonymous proxy.
int32_t CASettings::SetProxy(const ProxySettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    const char* g = "Proxy";
    bool ok = s.writeFlag(g, "Use", in->Use);
    ok = s.writeText(g, "Address", in->Address, sizeof in->Address) && ok;
    ok = s.writeText(g, "Port", in->Port, sizeof in->Port) && ok;
    ok = s.writeFlag(g, "Anonymous", in->Anonymous) && ok;
    ok = s.writeText(g, "User", in->User, sizeof in->User) && ok;
    ok = s.writeText(g, "Password", in->Password, sizeof in->Password) && ok;
    ok = s.writeFlag(g, "SavePassword", in->SavePassword) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetTSP(TSPSettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    // The address and port, with any other addresses joined by ';', are read only when GetStamps
    // is set.
    bool ok = s.readDword("TSP", "GetStamps", &out->GetStamps);
    if (out->GetStamps != 0) {
        ok = s.readAddress("TSP", out->Address, out->Port) && ok;
    }
    return ok ? 1 : 0;
}

int32_t CASettings::SetTSP(const TSPSettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    bool ok = s.writeFlag("TSP", "GetStamps", in->GetStamps);
    // The address is written even when GetStamps is 0.
    ok = s.writeAddress("TSP", in->Address, in->Port) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetOCSP(OCSPSettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    // BeforeFStore and the address are read only when Use is set.
    bool ok = s.readDword("OCSP", "Use", &out->Use);
    if (out->Use != 0) {
        ok = s.readDword("OCSP", "BeforeFStore", &out->BeforeFStore) && ok;
        ok = s.readAddress("OCSP", out->Address, out->Port) && ok;
    }
    return ok ? 1 : 0;
}

int32_t CASettings::SetOCSP(const OCSPSettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    bool ok = s.writeFlag("OCSP", "Use", in->Use);
    ok = s.writeFlag("OCSP", "BeforeFStore", in->BeforeFStore) && ok;
    ok = s.writeAddress("OCSP", in->Address, in->Port) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetLDAP(LDAPSettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    const char* g = "LDAP";
    // Only with Use set are the server values read; user and password are read only when Anonimous
    // is 0, while LookupCert is read either way.
    bool ok = s.readDword(g, "Use", &out->Use);
    if (out->Use != 0) {
        ok = s.readText(g, "Address", out->Address, kAddressLimit) && ok;
        ok = s.readText(g, "Port", out->Port, kPortLimit) && ok;
        ok = s.readDword(g, "Anonimous", &out->Anonimous) && ok;
        if (out->Anonimous == 0) {
            ok = s.readText(g, "User", out->User, kNameLimit) && ok;
            ok = s.readText(g, "Password", out->Password, kNameLimit) && ok;
        }
        ok = s.readDword(g, "LookupCert", &out->LookupCert) && ok;
    }
    return ok ? 1 : 0;
}

int32_t CASettings::SetLDAP(const LDAPSettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    const char* g = "LDAP";
    bool ok = s.writeFlag(g, "Use", in->Use);
    ok = s.writeText(g, "Address", in->Address, sizeof in->Address) && ok;
    ok = s.writeText(g, "Port", in->Port, sizeof in->Port) && ok;
    ok = s.writeFlag(g, "Anonimous", in->Anonimous) && ok;
    ok = s.writeText(g, "User", in->User, sizeof in->User) && ok;
    ok = s.writeText(g, "Password", in->Password, sizeof in->Password) && ok;
    ok = s.writeFlag(g, "LookupCert", in->LookupCert) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetMode(int32_t* offline)
{
    // The caller's flag may be a field of a packed record: written byte-wise.
    const int32_t none = 0;
    std::memcpy(offline, &none, sizeof none);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    int32_t value = 0;
    // A missing or non-DWORD Offline fails and leaves the caller's flag 0.
    if (!s.readDword("Mode", "Offline", &value)) {
        return 0;
    }
    std::memcpy(offline, &value, sizeof value);
    return 1;
}

int32_t CASettings::SetMode(const int32_t* offline)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    int32_t value = 0;
    // Read byte-wise for the same packed-field reason, then stored as 0 or 1.
    std::memcpy(&value, offline, sizeof value);
    return s.writeFlag("Mode", "Offline", value) ? 1 : 0;
}

int32_t CASettings::SetKeyMedia(const KeyMediaSelection* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    // Type and Device are stored as given, not reduced to 0 or 1; both writes are attempted.
    bool ok = s.writeDword("KeyMedia", "Type", in->typeIndex);
    ok = s.writeDword("KeyMedia", "Device", in->deviceIndex) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetKeyMedia(KeyMediaSelection* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    // Both values are read regardless of each other.
    bool ok = s.readDword("KeyMedia", "Type", &out->typeIndex);
    ok = s.readDword("KeyMedia", "Device", &out->deviceIndex) && ok;
    return ok ? 1 : 0;
}

int32_t CASettings::GetCMP(CMPSettings* out)
{
    std::memset(out, 0, sizeof *out);
    Session s(*this, false);
    if (!s.open()) {
        return 0;
    }
    // The address and CommonName are read only when Use is set.
    bool ok = s.readDword("CMP", "Use", &out->Use);
    if (out->Use != 0) {
        ok = s.readAddress("CMP", out->Address, out->Port) && ok;
        ok = s.readText("CMP", "CommonName", out->CommonName, kNameLimit) && ok;
    }
    return ok ? 1 : 0;
}

int32_t CASettings::SetCMP(const CMPSettings* in)
{
    Session s(*this, true);
    if (!s.open()) {
        return 0;
    }
    // All three values are written whatever Use says.
    bool ok = s.writeFlag("CMP", "Use", in->Use);
    ok = s.writeAddress("CMP", in->Address, in->Port) && ok;
    ok = s.writeText("CMP", "CommonName", in->CommonName, sizeof in->CommonName) && ok;
    return ok ? 1 : 0;
}

} // namespace nostrel
