/*
 * Keeps the provider's settings groups as values in a registry file served by the Ulva table. Each
 * group is described by a static table of Field entries, so one generic reader and one generic
 * writer serve every group. The constructor binds the library and makes a private temporary
 * folder. Open then picks a hive root and may replace the file behind it with a caller's image,
 * and SaveToBlob reads that file back. Each public Get or Set goes through get or set, which hold
 * a FolderScope and call readGroup or writeGroup; these open the base key of one layout and read
 * or write one value per field.
 */
#include "HSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace tarvel {

namespace {

// Access masks passed to the table's key calls: the first wherever keys are only read, the second
// where values are written.
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
// Value type codes compared with what RegQueryValueEx reports and passed to RegSetValueEx;
// readDword and readString refuse a value of any other type.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;
// Room for the file name RegGetRegFile writes, terminator included; every caller zero-fills a
// buffer of this size.
constexpr uint32_t kFileNameRoom = 1044;
// INT_MAX, 2147483647, has ten digits, so any value leadingSeconds accepts fits in this many
// characters.
constexpr uint32_t kExpireTimeChars = 10;
// Marks "no gate" and "no closing flag" in Field; no record offset can equal it.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Open takes these .DEFAULT paths when the hive is 0 or kHiveUsers, and the plain pair below for
// the other two hives.
constexpr const char* kCurrentUsers = ".DEFAULT\\SOFTWARE\\Velmora\\Holvard-1.3\\End User\\";
constexpr const char* kOldUsers = ".DEFAULT\\SOFTWARE\\Velmora\\Holvard-1\\End User\\";
constexpr const char* kCurrent = "SOFTWARE\\Velmora\\Holvard-1.3\\End User\\";
constexpr const char* kOld = "SOFTWARE\\Velmora\\Holvard-1\\End User\\";

} // namespace

// One value of a group: its kind, where it lives in each layout (scheme 1 empty: current layout only), where it
// sits in the record, and when it is read.
struct HSettings::Field
{
    enum Kind
    {
        Flag,
        Text,
        Seconds // a decimal text holding a non-negative int
    };

    Kind kind;
    // Index 0 names the current layout and index 1 the older one; readGroup and writeGroup pick by
    // the scheme they are given.
    const char* subkey[2];
    const char* name[2];
    // Byte offset in the record, from offsetof; Flag and Seconds keep a 32-bit int there, Text a
    // char array of max + 1 bytes.
    std::size_t offset;
    uint32_t max = 0;           // texts: longest accepted, without the NUL
    std::size_t gate = kNone;   // read only while this flag of the record is nonzero
    std::size_t closed = kNone; // ... and this one is zero
    int32_t missing = -1;       // a flag that reads as this value when it is missing or unreadable
};

struct HSettings::Group
{
    // One static Field table; count comes from the array through group(), and size is the record's
    // byte size, which readGroup zeroes before reading.
    const Field* fields;
    std::size_t count;
    std::size_t size;
};

namespace {

using F = HSettings::Field;

// clang-format off
const F kFileStore[] = {
    {F::Text, {"FileStore", "CertificateCRLFolders"}, {"Path", "Certificates"}, offsetof(FileStoreSettings, Path), 1040},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"CheckCRLs", "CheckCRLsFlag"}, offsetof(FileStoreSettings, CheckCRLs)},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"AutoRefresh", "AutoRefreshFlag"}, offsetof(FileStoreSettings, AutoRefresh)},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"OnlyOwnCRLs", "UseOnlyOwnCACRLsFlag"}, offsetof(FileStoreSettings, OnlyOwnCRLs), 0, offsetof(FileStoreSettings, CheckCRLs)},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"FullAndDeltaCRLs", "CheckFullAndDeltaValidCRLsFlag"}, offsetof(FileStoreSettings, FullAndDeltaCRLs), 0, offsetof(FileStoreSettings, CheckCRLs)},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"AutoDownloadCRLs", "AutoDownloadCRLsFlag"}, offsetof(FileStoreSettings, AutoDownloadCRLs), 0, offsetof(FileStoreSettings, CheckCRLs), kNone, 1},
    {F::Flag, {"FileStore", "CertificateCRLFolders"}, {"SaveLoadedCerts", "SaveCFromOCSPLDAPFlag"}, offsetof(FileStoreSettings, SaveLoadedCerts)},
    {F::Seconds, {"FileStore", "CertificateCRLFolders"}, {"ExpireTime", "CheckedStateExpirationPeriod"}, offsetof(FileStoreSettings, ExpireTime), kExpireTimeChars},
};

// Entries are positional: kind, subkey pair, name pair, offset, then max, gate, closed and
// missing. A gate or closed flag must come earlier in its table than the fields it governs,
// because readGroup reads in table order on a zeroed record. With Use read as 0, every later Proxy
// field is skipped and stays 0. With Use 1 and Anonymous 1, only Address and Port are read. A
// missing Anonymous reads as 0.
const F kProxy[] = {
    {F::Flag, {"Proxy", "ProxyServer"}, {"Use", "ProxyUsingFlag"}, offsetof(ProxySettings, Use)},
    {F::Flag, {"Proxy", "ProxyServer"}, {"Anonymous", "ProxyAnonymousAccessFlag"}, offsetof(ProxySettings, Anonymous), 0, offsetof(ProxySettings, Use), kNone, 0},
    {F::Text, {"Proxy", "ProxyServer"}, {"Address", "ProxyNameOrIPAddress"}, offsetof(ProxySettings, Address), 256, offsetof(ProxySettings, Use)},
    {F::Text, {"Proxy", "ProxyServer"}, {"Port", "ProxyPort"}, offsetof(ProxySettings, Port), 5, offsetof(ProxySettings, Use)},
    {F::Text, {"Proxy", "ProxyServer"}, {"User", "ProxyUserLogin"}, offsetof(ProxySettings, User), 64, offsetof(ProxySettings, Use), offsetof(ProxySettings, Anonymous)},
    {F::Text, {"Proxy", "ProxyServer"}, {"Password", "ProxyPassword"}, offsetof(ProxySettings, Password), 64, offsetof(ProxySettings, Use), offsetof(ProxySettings, Anonymous)},
    {F::Flag, {"Proxy", "ProxyServer"}, {"SavePassword", "ProxySavePasswordFlag"}, offsetof(ProxySettings, SavePassword), 0, offsetof(ProxySettings, Use), offsetof(ProxySettings, Anonymous)},
};

// In the older layout the flag sits under TSPServer but the address and port under HTTPRequestor1;
// the gate still works because it is checked in the record, not in the key.
const F kTsp[] = {
    {F::Flag, {"TSP", "TSPServer"}, {"GetStamps", "GetTSFlag"}, offsetof(TSPSettings, GetStamps)},
    {F::Text, {"TSP", "HTTPRequestor1"}, {"Address", "HTTPServerNameOrIPAddress"}, offsetof(TSPSettings, Address), 256, offsetof(TSPSettings, GetStamps)},
    {F::Text, {"TSP", "HTTPRequestor1"}, {"Port", "HTTPServerPort"}, offsetof(TSPSettings, Port), 5, offsetof(TSPSettings, GetStamps)},
};

const F kOcsp[] = {
    {F::Flag, {"OCSP", "OCSPServer"}, {"Use", "ProcessOCSPFlag"}, offsetof(OCSPSettings, Use)},
    {F::Flag, {"OCSP", "OCSPServer"}, {"BeforeFStore", "ProcessOCSPBeforeFSFlag"}, offsetof(OCSPSettings, BeforeFStore), 0, offsetof(OCSPSettings, Use)},
    {F::Text, {"OCSP", "HTTPRequestor2"}, {"Address", "HTTPServerNameOrIPAddress"}, offsetof(OCSPSettings, Address), 256, offsetof(OCSPSettings, Use)},
    {F::Text, {"OCSP", "HTTPRequestor2"}, {"Port", "HTTPServerPort"}, offsetof(OCSPSettings, Port), 5, offsetof(OCSPSettings, Use)},
};

// Unlike Proxy, Anonimous has no missing value here, so while Use is nonzero a missing Anonimous
// makes the whole group fail to read.
const F kLdap[] = {
    {F::Flag, {"LDAP", "LDAPServer"}, {"Use", "UseLDAPServerFlag"}, offsetof(LDAPSettings, Use)},
    {F::Text, {"LDAP", "LDAPServer"}, {"Address", "LDAPServerName"}, offsetof(LDAPSettings, Address), 256, offsetof(LDAPSettings, Use)},
    {F::Text, {"LDAP", "LDAPServer"}, {"Port", "LDAPServerTCPPort"}, offsetof(LDAPSettings, Port), 5, offsetof(LDAPSettings, Use)},
    {F::Flag, {"LDAP", "LDAPServer"}, {"Anonimous", "LDAPServerAnonimousAccessFlag"}, offsetof(LDAPSettings, Anonimous), 0, offsetof(LDAPSettings, Use)},
    {F::Text, {"LDAP", "LDAPServer"}, {"User", "LDAPServerUser"}, offsetof(LDAPSettings, User), 64, offsetof(LDAPSettings, Use), offsetof(LDAPSettings, Anonimous)},
    {F::Text, {"LDAP", "LDAPServer"}, {"Password", "LDAPServerPassword"}, offsetof(LDAPSettings, Password), 64, offsetof(LDAPSettings, Use), offsetof(LDAPSettings, Anonimous)},
    {F::Flag, {"LDAP", "LDAPServer"}, {"LookupCert", "LookupCertificateInLDAPFlag"}, offsetof(LDAPSettings, LookupCert), 0, offsetof(LDAPSettings, Use)},
};

const F kMode[] = {
    {F::Flag, {"Mode", "Mode"}, {"Offline", "OfflineModeFlag"}, offsetof(ModeSettings, Offline)},
};

// No older names: get never falls back for CMP and set writes only the current layout, both
// decided by the first field's subkey[1].
const F kCmp[] = {
    {F::Flag, {"CMP", nullptr}, {"Use", nullptr}, offsetof(CMPSettings, Use)},
    {F::Text, {"CMP", nullptr}, {"Address", nullptr}, offsetof(CMPSettings, Address), 256, offsetof(CMPSettings, Use)},
    {F::Text, {"CMP", nullptr}, {"Port", nullptr}, offsetof(CMPSettings, Port), 5, offsetof(CMPSettings, Use)},
    {F::Text, {"CMP", nullptr}, {"CommonName", nullptr}, offsetof(CMPSettings, CommonName), 64, offsetof(CMPSettings, Use)},
};

// clang-format on

template <std::size_t N> constexpr HSettings::Group group(const F (&fields)[N], std::size_t size)
{
    // N is deduced from the array, so a table and its count cannot drift apart.
    return HSettings::Group{fields, N, size};
}

const HSettings::Group gFileStore = group(kFileStore, sizeof(FileStoreSettings));
const HSettings::Group gProxy = group(kProxy, sizeof(ProxySettings));
const HSettings::Group gTsp = group(kTsp, sizeof(TSPSettings));
const HSettings::Group gOcsp = group(kOcsp, sizeof(OCSPSettings));
const HSettings::Group gLdap = group(kLdap, sizeof(LDAPSettings));
const HSettings::Group gMode = group(kMode, sizeof(ModeSettings));
const HSettings::Group gCmp = group(kCmp, sizeof(CMPSettings));

// The records are packed: their 32-bit fields may sit at any alignment.
int32_t flagAt(const void* record, std::size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
    return v;
}

void putFlag(void* record, std::size_t offset, int32_t v)
{
    std::memcpy(static_cast<char*>(record) + offset, &v, sizeof v);
}

// The text's leading decimal number, as the C library reads one; false for a negative number or one beyond int.
bool leadingSeconds(const char* text, int32_t& out)
{
    // errno is cleared first because strtoll sets it only on overflow. Examples: "3600" gives
    // 3600; "-5" and "9999999999" (above INT_MAX) give false; "42s" gives 42, as trailing text is
    // ignored.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || v < 0 || v > INT_MAX) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// The length of a text field of room bytes, never past its end.
std::size_t fieldLength(const char* text, std::size_t room)
{
    // room - 1 keeps the last byte for a terminator: for Port, with max 5 and room 6, a full
    // unterminated field counts as 5.
    return strnlen(text, room - 1);
}

std::size_t roomOf(const F& field)
{
    // A Text field's array holds max characters and a NUL.
    return field.max + 1;
}

} // namespace

// Points Ulva at the object's folder for the length of one operation, and back at its default folder.
class HSettings::FolderScope
{
public:
    // A null table, left when the library did not bind, makes the scope do nothing.
    explicit FolderScope(HSettings& owner)
        : table_(owner.table_)
    {
        if (table_ != nullptr) {
            table_->SetFolder(owner.folder_.c_str());
        }
    }

    // Runs on every exit path, early returns included, so the default folder is restored however
    // the operation ends.
    ~FolderScope()
    {
        if (table_ != nullptr) {
            table_->SetFolder(nullptr);
        }
    }

    // Not copyable: a copy would restore the default folder a second time.
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

private:
    UlvaTable* table_;
};

// Every failure leaves table_ null, so isOpen is false and every operation returns 0; the library
// is unloaded again only when it had loaded.
HSettings::HSettings(const DataBlob* image, uint32_t hive, const char* pathOverride)
{
    if (!LoadRegistryFileLibrary()) {
        return;
    }
    UlvaTable* table = nullptr;
    std::error_code ec;
    // mkdtemp replaces the six X's in place, so pattern becomes the created folder's name; mkdtemp
    // already creates it with mode 0700, and the chmod below sets the same.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "qax-hsettings-XXXXXX").string();
    if (!GetRegistryFileTable(&table) || ec || ::mkdtemp(pattern.data()) == nullptr) {
        UnloadRegistryFileLibrary();
        return;
    }
    ::chmod(pattern.c_str(), 0700);
    // folder_ and table_ are set only after everything succeeded, right before Open, which needs
    // both.
    folder_ = pattern;
    table_ = table;
    // The result is dropped; a failed Open leaves root_ null, so the object exists but is not open
    // until a later Open succeeds.
    Open(image, hive, pathOverride);
}

HSettings::~HSettings()
{
    // A null table means the constructor failed: no folder, file or library to release.
    if (table_ == nullptr) {
        return;
    }
    // The file is deleted while root_ is still set, since deleteFile needs root_ to ask for the
    // name; remove_all then removes the folder and anything left in it, with errors ignored.
    deleteFile();
    root_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    UnloadRegistryFileLibrary();
    table_ = nullptr;
}

void HSettings::deleteFile()
{
    if (root_ == nullptr) {
        return;
    }
    FolderScope scope(*this);
    char fileName[kFileNameRoom] = {};
    // Zero means a name was written; on any other result nothing is deleted.
    if (table_->RegGetRegFile(root_, fileName, sizeof fileName) == 0) {
        ::unlink(fileName);
    }
}

std::filesystem::path HSettings::registryFile()
{
    if (!isOpen()) {
        return {};
    }
    FolderScope scope(*this);
    char fileName[kFileNameRoom] = {};
    // Any nonzero result gives the same empty path as a closed object.
    if (table_->RegGetRegFile(root_, fileName, sizeof fileName) != 0) {
        return {};
    }
    return fileName;
}

int HSettings::Open(const DataBlob* image, uint32_t hive, const char* pathOverride)
{
    if (table_ == nullptr) {
        return 0;
    }
    // The file behind the old root goes first, and root_ is cleared so every return of 0 below
    // leaves the object not open.
    deleteFile();
    root_ = nullptr;

    UlvaHKEY root = nullptr;
    const char* current = kCurrent;
    const char* old = kOld;
    // Hive 0 and kHiveUsers take HKEY_USERS with the .DEFAULT paths; the other two accepted hives
    // keep the plain paths, and any other value is refused.
    if (hive == 0 || hive == kHiveUsers) {
        root = table_->HKEY_USERS_;
        current = kCurrentUsers;
        old = kOldUsers;
    } else if (hive == kHiveCurrentUser) {
        root = table_->HKEY_CURRENT_USER_;
    } else if (hive == kHiveLocalMachine) {
        root = table_->HKEY_LOCAL_MACHINE_;
    } else {
        return 0;
    }
    // The override replaces only the current path, and the older path keeps its default. The
    // length check keeps strcpy within currentPath_'s CAS_PATH_SIZE bytes.
    if (pathOverride != nullptr) {
        if (std::strlen(pathOverride) > kPathChars) {
            return 0;
        }
        current = pathOverride;
    }
    std::strcpy(currentPath_, current);
    std::strcpy(oldPath_, old);
    // Without an image, the file already behind the root is used as it is.
    if (image == nullptr) {
        root_ = root;
        return 1;
    }
    // A negative length is refused, and so is null data with a positive length; a zero length
    // gives an empty file.
    if (image->length < 0 || (image->length > 0 && image->data == nullptr)) {
        return 0;
    }

    FolderScope scope(*this);
    char fileName[kFileNameRoom] = {};
    // The file to overwrite is the one the table reports for this root while the folder scope is
    // in force.
    if (table_->RegGetRegFile(root, fileName, sizeof fileName) != 0) {
        return 0;
    }
    // O_NOFOLLOW refuses a symbolic link as the last path part. Mode 0600 applies only on creation
    // and is cut by the umask, so fchmod sets it again.
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return 0;
    }
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(image->length);
    bool ok = true;
    // Writes may be partial, so the loop continues from done; EINTR retries, and any other error
    // or a zero-byte write fails.
    while (ok && done < total) {
        const ssize_t n = ::write(fd, image->data + done, total - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close is always called, and its failure also fails Open.
    ok = (::close(fd) == 0) && ok;
    // A partly written file is removed and root_ stays null.
    if (!ok) {
        ::unlink(fileName);
        return 0;
    }
    root_ = root;
    return 1;
}

UlvaHKEY HSettings::openBaseKey(int scheme)
{
    // Scheme 0 is the current layout; any other value is the older one.
    const char* path = scheme == 0 ? currentPath_ : oldPath_;
    UlvaHKEY key = nullptr;
    // A missing base key is created, so even a file without settings yields a key; the caller must
    // close it.
    if (table_->RegOpenKeyEx(root_, path, 0, kKeyRead, &key) == 0) {
        return key;
    }
    key = nullptr;
    if (table_->RegCreateKeyEx(root_, path, 0, nullptr, 0, kKeyRead, nullptr, &key, nullptr) == 0) {
        return key;
    }
    return nullptr;
}

bool HSettings::readDword(const char* subkey, const char* name, int32_t* out, int scheme)
{
    UlvaHKEY base = openBaseKey(scheme);
    if (base == nullptr) {
        return false;
    }
    bool ok = false;
    UlvaHKEY key = nullptr;
    if (table_->RegOpenKeyEx(base, subkey, 0, kKeyRead, &key) == 0) {
        uint32_t type = 0;
        uint32_t size = 0;
        // The first query passes no buffer and only reports type and size; anything but kRegDword
        // of exactly four bytes is refused before reading.
        if (table_->RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == 0 && type == kRegDword
            && size == sizeof(int32_t)) {
            uint8_t bytes[4] = {};
            size = sizeof bytes;
            if (table_->RegQueryValueEx(key, name, nullptr, &type, bytes, &size) == 0 && size == sizeof bytes) {
                std::memcpy(out, bytes, sizeof bytes);
                ok = true;
            }
        }
        table_->RegCloseKey(key);
    }
    table_->RegCloseKey(base);
    return ok;
}

bool HSettings::readString(const char* subkey, const char* name, char* buffer, uint32_t max, int scheme)
{
    UlvaHKEY base = openBaseKey(scheme);
    if (base == nullptr) {
        return false;
    }
    bool ok = false;
    UlvaHKEY key = nullptr;
    if (table_->RegOpenKeyEx(base, subkey, 0, kKeyRead, &key) == 0) {
        uint32_t type = 0;
        uint32_t size = 0;
        // The probed size includes the terminator, so at most max + 1 bytes pass. For max 5,
        // "8080" with its NUL is 5 bytes and passes, while "123456" at 7 bytes is refused.
        if (table_->RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == 0 && type == kRegSz
            && size <= max + 1) {
            // A separate buffer receives the value, so an overlong or unterminated value never
            // reaches the caller's field.
            std::string bytes(max + 1, '\0');
            size = max + 1;
            if (table_->RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(bytes.data()), &size) == 0
                && type == kRegSz) {
                // strnlen is bounded by the size actually returned, so a value without a NUL still
                // ends here, and buffer is always terminated.
                const std::size_t length = strnlen(bytes.data(), size);
                if (length <= max) {
                    std::memcpy(buffer, bytes.data(), length);
                    buffer[length] = '\0';
                    ok = true;
                }
            }
        }
        table_->RegCloseKey(key);
    }
    table_->RegCloseKey(base);
    return ok;
}

bool HSettings::writeDword(const char* subkey, const char* name, uint32_t value, int scheme)
{
    UlvaHKEY base = openBaseKey(scheme);
    if (base == nullptr) {
        return false;
    }
    bool ok = false;
    UlvaHKEY key = nullptr;
    // The subkey is opened for writing or created, then the value is set.
    if (table_->RegOpenKeyEx(base, subkey, 0, kKeyWrite, &key) == 0
        || table_->RegCreateKeyEx(base, subkey, 0, nullptr, 0, kKeyWrite, nullptr, &key, nullptr) == 0) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, sizeof bytes);
        ok = table_->RegSetValueEx(key, name, 0, kRegDword, bytes, sizeof bytes) == 0;
        table_->RegCloseKey(key);
    }
    table_->RegCloseKey(base);
    return ok;
}

bool HSettings::writeString(const char* subkey, const char* name, const char* text, int scheme)
{
    UlvaHKEY base = openBaseKey(scheme);
    if (base == nullptr) {
        return false;
    }
    bool ok = false;
    UlvaHKEY key = nullptr;
    if (table_->RegOpenKeyEx(base, subkey, 0, kKeyWrite, &key) == 0
        || table_->RegCreateKeyEx(base, subkey, 0, nullptr, 0, kKeyWrite, nullptr, &key, nullptr) == 0) {
        // The size includes the NUL, which readString's size check counts.
        const auto size = static_cast<uint32_t>(std::strlen(text) + 1);
        ok = table_->RegSetValueEx(key, name, 0, kRegSz, reinterpret_cast<const uint8_t*>(text), size) == 0;
        table_->RegCloseKey(key);
    }
    table_->RegCloseKey(base);
    return ok;
}

bool HSettings::readGroup(const Group& g, void* record, int scheme)
{
    // Zeroing first leaves every skipped field at 0, and makes gate and closed checks on flags not
    // yet read see 0.
    std::memset(record, 0, g.size);
    auto* bytes = static_cast<char*>(record);
    for (std::size_t i = 0; i < g.count; ++i) {
        const Field& f = g.fields[i];
        if (f.gate != kNone && flagAt(record, f.gate) == 0) {
            continue;
        }
        if (f.closed != kNone && flagAt(record, f.closed) != 0) {
            continue;
        }
        const char* subkey = f.subkey[scheme];
        const char* name = f.name[scheme];
        switch (f.kind) {
        case Field::Flag: {
            int32_t v = 0;
            if (!readDword(subkey, name, &v, scheme)) {
                // A field without a missing value fails the whole group; one with it takes that
                // value, so a missing AutoDownloadCRLs becomes 1.
                if (f.missing < 0) {
                    return false;
                }
                v = f.missing;
            }
            putFlag(record, f.offset, v);
            break;
        }
        case Field::Text:
            // An absent, overlong or wrong-type text fails the group, and fields read before stay
            // in the record.
            if (!readString(subkey, name, bytes + f.offset, f.max, scheme)) {
                return false;
            }
            break;
        case Field::Seconds: {
            // Room for f.max digits plus a NUL; the one Seconds entry sets max to
            // kExpireTimeChars.
            char text[kExpireTimeChars + 1] = {};
            int32_t seconds = 0;
            if (!readString(subkey, name, text, f.max, scheme) || !leadingSeconds(text, seconds)) {
                return false;
            }
            putFlag(record, f.offset, seconds);
            break;
        }
        }
    }
    return true;
}

bool HSettings::writeGroup(const Group& g, const void* record, int scheme)
{
    const auto* bytes = static_cast<const char*>(record);
    bool ok = true;
    for (std::size_t i = 0; i < g.count; ++i) {
        const Field& f = g.fields[i];
        const char* subkey = f.subkey[scheme];
        const char* name = f.name[scheme];
        switch (f.kind) {
        case Field::Flag:
            // The call comes before && ok, so every field is written even after a failure; flags
            // are stored as 0 or 1.
            ok = writeDword(subkey, name, flagAt(record, f.offset) != 0 ? 1 : 0, scheme) && ok;
            break;
        case Field::Text: {
            // At most the field's room is taken, so an unterminated field is cut at max
            // characters.
            const std::string text(bytes + f.offset, fieldLength(bytes + f.offset, roomOf(f)));
            ok = writeString(subkey, name, text.c_str(), scheme) && ok;
            break;
        }
        case Field::Seconds:
            // Written back as decimal text, the form leadingSeconds reads.
            ok = writeString(subkey, name, std::to_string(flagAt(record, f.offset)).c_str(), scheme) && ok;
            break;
        }
    }
    return ok;
}

int HSettings::get(const Group& g, void* record)
{
    // A closed object or a null record returns 0 without touching the record.
    if (!isOpen() || record == nullptr) {
        return 0;
    }
    FolderScope scope(*this);
    // The current layout is used when it reads completely. Otherwise, for groups with an older
    // layout, the record is read from that layout, written into the current one and read again
    // from there, so the caller gets what the current layout now holds.
    if (readGroup(g, record, 0)) {
        return 1;
    }
    // In every table here either all entries or none have an older subkey, so the first field
    // stands for the group.
    if (g.fields[0].subkey[1] == nullptr || !readGroup(g, record, 1)) {
        return 0;
    }
    if (!writeGroup(g, record, 0)) {
        return 0;
    }
    return readGroup(g, record, 0) ? 1 : 0;
}

int HSettings::set(const Group& g, const void* record)
{
    if (!isOpen() || record == nullptr) {
        return 0;
    }
    FolderScope scope(*this);
    // The current layout decides the result; a failure writing the older one is ignored.
    if (!writeGroup(g, record, 0)) {
        return 0;
    }
    if (g.fields[0].subkey[1] != nullptr) {
        writeGroup(g, record, 1);
    }
    return 1;
}

int HSettings::GetFileStore(FileStoreSettings* out)
{
    return get(gFileStore, out);
}

int HSettings::SetFileStore(const FileStoreSettings* in)
{
    return set(gFileStore, in);
}

int HSettings::GetProxy(ProxySettings* out)
{
    return get(gProxy, out);
}

int HSettings::SetProxy(const ProxySettings* in)
{
    return set(gProxy, in);
}

int HSettings::GetTSP(TSPSettings* out)
{
    return get(gTsp, out);
}

int HSettings::SetTSP(const TSPSettings* in)
{
    return set(gTsp, in);
}

int HSettings::GetOCSP(OCSPSettings* out)
{
    return get(gOcsp, out);
}

int HSettings::SetOCSP(const OCSPSettings* in)
{
    return set(gOcsp, in);
}

int HSettings::GetLDAP(LDAPSettings* out)
{
    return get(gLdap, out);
}

int HSettings::SetLDAP(const LDAPSettings* in)
{
    return set(gLdap, in);
}

int HSettings::GetMode(int32_t* offline)
{
    return get(gMode, offline);
}

int HSettings::SetMode(const int32_t* offline)
{
    return set(gMode, offline);
}

int HSettings::GetCMP(CMPSettings* out)
{
    return get(gCmp, out);
}

int HSettings::SetCMP(const CMPSettings* in)
{
    return set(gCmp, in);
}

int HSettings::SaveToBlob(DataBlob* out)
{
    if (!isOpen() || out == nullptr) {
        return 0;
    }
    FolderScope scope(*this);
    char fileName[kFileNameRoom] = {};
    if (table_->RegGetRegFile(root_, fileName, sizeof fileName) != 0) {
        return 0;
    }
    // The file is read directly from the file system, not through the table.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st = {};
    // Sizes above INT32_MAX are refused because the blob's length is stored as a 32-bit int.
    if (::fstat(fd, &st) != 0 || st.st_size > INT32_MAX) {
        ::close(fd);
        return 0;
    }
    const auto total = static_cast<std::size_t>(st.st_size);
    // malloc(1) for an empty file keeps data non-null, so FreeBlob releases it like any other.
    auto* data = static_cast<uint8_t*>(std::malloc(total == 0 ? 1 : total));
    std::size_t done = 0;
    bool ok = data != nullptr;
    while (ok && done < total) {
        const ssize_t n = ::read(fd, data + done, total - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero read before total means the file got shorter, and counts as failure.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        std::free(data);
        return 0;
    }
    // The caller owns data and releases it with FreeBlob.
    out->data = data;
    out->length = static_cast<int32_t>(total);
    return 1;
}

void HSettings::FreeBlob(DataBlob* blob)
{
    // Meant for blobs whose data came from malloc, as SaveToBlob's do; a blob already released has
    // null data and is ignored.
    if (blob == nullptr || blob->data == nullptr) {
        return;
    }
    std::free(blob->data);
    blob->data = nullptr;
    blob->length = 0;
}

} // namespace tarvel
