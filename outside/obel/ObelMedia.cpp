/*
 * Implements the device-type list and the per-type device interfaces behind the exported entry
 * points. getInterface allocates a Device whose operations table routes each call here. folderOf
 * turns a device name into a folder, and opOpen records the name in the Device's opened set;
 * reads, writes, deletes, clears and password changes all require that record. Items are
 * Key-<n>.dat files in the folder, written atomically. File-system devices come from registered
 * folders; in the test build, protected devices live under a directory named by an environment
 * variable.
 */
#include "outside/obel/ObelMedia.h"

#ifdef OBEL_TEST_MEDIA
#include "outside/obel/ObelKeyModule.h"
#endif

#include "platform/Registry.h"
#include "platform/Text.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace obel {
namespace {

namespace fs = std::filesystem;

// Every device operation returns 0 for success and 1 for failure.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = 1;
constexpr const char* kFoldersKey = "Software\\Velmora\\Key Medias\\File System\\Folders";

enum class Kind
{
    Listed,     // a type without devices here
    FileSystem, // type 4
    Protected   // test build only
};

struct TypeInfo
{
    const char* name; // UTF-8
    Kind kind;
    uint32_t typeFlags;
    uint32_t deviceFlags;
};

// The order of entries gives the indexes that enumDeviceTypes reports; getInterface matches the
// names after converting them to CP1251.
const TypeInfo kTypes[] = {
    {"Гнучкий диск", Kind::Listed, OBEL_TYPE_CAN_DELETE, OBEL_DEVICE_CAN_DELETE},
    {"Електронний ключ", Kind::Listed, OBEL_TYPE_CAN_DELETE, OBEL_DEVICE_CAN_DELETE},
    {"Смарт-карта", Kind::Listed, OBEL_TYPE_CAN_DELETE, OBEL_DEVICE_CAN_DELETE},
    {"Флеш-диск", Kind::Listed, OBEL_TYPE_CAN_DELETE, OBEL_DEVICE_CAN_DELETE},
    {"Файлова система (каталоги системи)",
     Kind::FileSystem,
     OBEL_TYPE_CAN_DELETE | OBEL_TYPE_NO_PASSWORD,
     OBEL_DEVICE_CAN_DELETE},
#ifdef OBEL_TEST_MEDIA
    {"Захищений носій (перевірочний)",
     Kind::Protected,
     OBEL_TYPE_CAN_DELETE | OBEL_TYPE_OWN_PASSWORD,
     OBEL_DEVICE_CAN_DELETE | OBEL_DEVICE_CLEARS_WHOLE},
    {"Апаратний носій (перевірочний)",
     Kind::Protected,
     OBEL_TYPE_CAN_DELETE | OBEL_TYPE_OWN_PASSWORD | OBEL_TYPE_HARDWARE,
     OBEL_DEVICE_CAN_DELETE | OBEL_DEVICE_CLEARS_WHOLE},
#endif
};

constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// Rejects names that leave no room for the terminator in an OBEL_NAME_SIZE buffer, then copies the
// terminator too.
bool copyName(const std::string& narrow, char* out)
{
    if (out == nullptr || narrow.size() >= OBEL_NAME_SIZE) {
        return false;
    }
    std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    return true;
}

bool writeFileAtomically(const fs::path& target, const uint8_t* data, std::size_t length)
{
    std::string tmpl = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // Loops until every byte is written: a partial write continues from where it stopped, EINTR
    // retries, and a zero or failed write ends in failure.
    while (ok && done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // Data is flushed before the rename so the target is replaced only by a complete file; on any
    // failure the temporary file is removed and the old target stays.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file yields an empty vector, which is distinct from the nullopt returned for a file
    // that cannot be opened.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One device interface object: the type it serves and the devices opened through it.
struct Device
{
    // base must stay first, because self casts the ObelDevice pointer back to its Device.
    ObelDevice base;
    const TypeInfo* type;
    // A set ignores repeats, so a name opened twice needs only one close.
    std::set<std::string> opened;
    void* keyModule = nullptr; // hardware medium only, made on request
};

Device* self(ObelDevice* d)
{
    return reinterpret_cast<Device*>(d);
}

// The folder of device `index` of the file-system medium (UTF-8), from the registered list.
std::optional<std::string> registeredFolder(int32_t index)
{
    // Negative indexes and a missing list both fail. Otherwise the first subkey with a matching
    // OrderNumber and a non-empty Path wins, so when numbers repeat, the subkey order decides.
    platform::RegistryKey list;
    if (index < 0 || !list.open(platform::HKEY_CURRENT_USER, kFoldersKey)) {
        return std::nullopt;
    }
    for (const std::string& sub : list.subKeyNames()) {
        platform::RegistryKey entry;
        if (!entry.open(platform::HKEY_CURRENT_USER, std::string(kFoldersKey) + "\\" + sub)) {
            continue;
        }
        const auto order = entry.readDword("OrderNumber");
        const auto path = entry.readString("Path");
        if (order && path && static_cast<int64_t>(*order) == index && !path->empty()) {
            return *path;
        }
    }
    return std::nullopt;
}

fs::path protectedFolder(const TypeInfo& type)
{
    const char* dir = std::getenv("QAX_OBEL_TEST_MEDIA");
    if (dir == nullptr || *dir == '\0') {
        return {};
    }
    // The hardware type uses a subfolder of the same directory, so the two protected types keep
    // separate items, keys and passwords.
    return (type.typeFlags & OBEL_TYPE_HARDWARE) != 0 ? fs::path(dir) / "hardware" : fs::path(dir);
}

constexpr const char* kProtectedName = "Protected-0";

// The folder behind a device name of this type; empty when the name is none of the type's devices.
fs::path folderOf(const Device& d, const char* name)
{
    if (name == nullptr || *name == '\0') {
        return {};
    }
    if (d.type->kind == Kind::FileSystem) {
        // A file-system device's name is its folder path in CP1251, the same form that opSelect
        // hands out.
        return fs::path(platform::cp1251ToUtf8(name));
    }
    // A protected type has exactly one device name, and that name resolves only while the variable
    // is set.
    if (d.type->kind == Kind::Protected && std::strcmp(name, kProtectedName) == 0) {
        return protectedFolder(*d.type);
    }
    return {};
}

std::string protectedPassword(const TypeInfo& type)
{
    const auto stored = readFile(protectedFolder(type) / "device-password");
    // Without a stored password file, the device accepts a built-in default.
    return stored ? std::string(stored->begin(), stored->end()) : std::string("12345678");
}

// Every write fails while the variable is set; with the value "items" the device password still changes.
bool writesFail(const Device& d, bool passwordChange = false)
{
    const char* fail = std::getenv("QAX_OBEL_TEST_FAIL_WRITE");
    if (d.type->kind != Kind::Protected || fail == nullptr) {
        return false;
    }
    return !(passwordChange && std::strcmp(fail, "items") == 0);
}

fs::path itemFile(const fs::path& folder, int32_t item)
{
    return folder / ("Key-" + std::to_string(item) + ".dat");
}

bool isOpen(const Device& d, const char* name)
{
    return name != nullptr && d.opened.count(name) != 0;
}

template <typename F> int32_t guarded(F&& body) noexcept
{
    try {
        // Maps true to kOk and false or any exception to kFail, so no exception crosses into the
        // caller.
        return body() ? kOk : kFail;
    } catch (...) {
        return kFail;
    }
}

int32_t opRelease(ObelDevice* d)
{
#ifdef OBEL_TEST_MEDIA
    // The key module belongs to this Device and is freed together with it.
    if (self(d)->keyModule != nullptr) {
        deleteKeyModule(static_cast<CSPKeyModule*>(self(d)->keyModule));
    }
#endif
    delete self(d);
    return kOk;
}

int32_t opSelect(ObelDevice* d, int32_t index, char* name, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        if (dev.type->kind == Kind::FileSystem) {
            const auto folder = registeredFolder(index);
            return folder && copyName(platform::utf8ToCp1251(*folder), name);
        }
        // A protected type lists only index 0, and only when its folder is configured.
        if (dev.type->kind == Kind::Protected && index == 0 && !protectedFolder(*dev.type).empty()) {
            return copyName(kProtectedName, name);
        }
        return false;
    });
}

int32_t opGetFlags(ObelDevice* d, const char* name, uint32_t* flags, void** keyModule)
{
    return guarded([&] {
        Device& dev = *self(d);
        if (flags == nullptr) {
            return false;
        }
        // The key-module output is cleared first, so any later failure leaves it null.
        if (keyModule != nullptr) {
            *keyModule = nullptr;
        }
        // A null name asks for the type's flags rather than a device's flags.
        if (name == nullptr) {
            *flags = dev.type->typeFlags;
            return true;
        }
        const fs::path folder = folderOf(dev, name);
        if (folder.empty()) {
            return false;
        }
        *flags = dev.type->deviceFlags;
#ifdef OBEL_TEST_MEDIA
        // A protected medium that cannot delete what it holds, while the variable is set.
        if (dev.type->kind == Kind::Protected && std::getenv("QAX_OBEL_TEST_NO_DELETE") != nullptr) {
            *flags &= ~uint32_t{OBEL_DEVICE_CAN_DELETE};
        }
        // Only the hardware type hands out a key module, and only for an opened device; the module
        // is made once per Device from the folder first asked about and is reused after that.
        if (keyModule != nullptr && (dev.type->typeFlags & OBEL_TYPE_HARDWARE) != 0) {
            if (!isOpen(dev, name)) {
                return false;
            }
            if (dev.keyModule == nullptr) {
                dev.keyModule = createKeyModule(folder);
            }
            *keyModule = dev.keyModule;
        }
#endif
        return true;
    });
}

int32_t opOpen(ObelDevice* d, const char* name, const char* password, int32_t)
{
    return guarded([&] {
        Device& dev = *self(d);
        const fs::path folder = folderOf(dev, name);
        if (folder.empty()) {
            return false;
        }
        // A null password compares as empty.
        if (dev.type->kind == Kind::Protected
            && protectedPassword(*dev.type) != (password == nullptr ? "" : password)) {
            return false;
        }
        // The folder is created if it is missing before the name counts as open; if that fails,
        // the device stays closed.
        if (!qax::makePrivateFolders(folder.string())) {
            return false;
        }
        dev.opened.insert(name);
        return true;
    });
}

int32_t opClose(ObelDevice* d, const char* name, int32_t)
{
    // Succeeds only when the name was open.
    return guarded([&] { return name != nullptr && self(d)->opened.erase(name) == 1; });
}

int32_t opChangePassword(ObelDevice* d, const char* name, const char* password, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        if (dev.type->kind != Kind::Protected || !isOpen(dev, name) || password == nullptr || writesFail(dev, true)) {
            return false;
        }
        // The password is stored without a terminator, and protectedPassword reads the whole file
        // back as the string.
        return writeFileAtomically(protectedFolder(*dev.type) / "device-password",
                                   reinterpret_cast<const uint8_t*>(password),
                                   std::strlen(password));
    });
}

int32_t opClear(ObelDevice* d, const char* name, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        if (!isOpen(dev, name) || writesFail(dev)) {
            return false;
        }
        const fs::path folder = folderOf(dev, name);
        // Removes item files and, for protected types, the key module's stored pair; any other
        // files in the folder are left alone.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string file = entry.path().filename().string();
            const bool item = file.rfind("Key-", 0) == 0 && entry.path().extension() == ".dat";
            if (item || (dev.type->kind == Kind::Protected && file == "module-key.dat")) {
                fs::remove(entry.path());
            }
        }
        return true;
    });
}

int32_t opReserved(ObelDevice*)
{
    return kFail;
}

int32_t opRead(ObelDevice* d, const char* name, int32_t item, uint8_t* buffer, int32_t* size, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        if (!isOpen(dev, name) || item < 0 || size == nullptr) {
            return false;
        }
        const auto data = readFile(itemFile(folderOf(dev, name), item));
        if (!data || data->size() > INT32_MAX) {
            return false;
        }
        const auto length = static_cast<int32_t>(data->size());
        // A null buffer asks only for the length. Otherwise *size is the buffer capacity on entry
        // and the item length on success. For example, a 100-byte item with *size 64 fails and
        // leaves *size at 64.
        if (buffer == nullptr) {
            *size = length;
            return true;
        }
        if (*size < length) {
            return false;
        }
        std::memcpy(buffer, data->data(), data->size());
        *size = length;
        return true;
    });
}

int32_t opWrite(ObelDevice* d, const char* name, int32_t item, const uint8_t* data, int32_t length, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        // A zero length may come with null data, and it writes an empty item.
        if (!isOpen(dev, name) || item < 0 || length < 0 || (data == nullptr && length != 0) || writesFail(dev)) {
            return false;
        }
        return writeFileAtomically(itemFile(folderOf(dev, name), item), data, static_cast<std::size_t>(length));
    });
}

int32_t opDelete(ObelDevice* d, const char* name, int32_t item, int32_t)
{
    return guarded([&] {
        const Device& dev = *self(d);
        if (!isOpen(dev, name) || item < 0 || writesFail(dev)) {
            return false;
        }
        // Deleting an item that does not exist makes fs::remove return false, so it reports
        // failure.
        return fs::remove(itemFile(folderOf(dev, name), item));
    });
}

const ObelDeviceOperations kOperations = {
    opRelease,
    opSelect,
    opGetFlags,
    opOpen,
    opClose,
    opChangePassword,
    opClear,
    opReserved,
    opRead,
    opWrite,
    opDelete,
};

} // namespace

int32_t enumDeviceTypes(uint32_t index, char* name)
{
    try {
        // Returns 1 from index kTypeCount onward, and also when the converted name does not fit.
        if (index >= kTypeCount || name == nullptr) {
            return 1;
        }
        return copyName(platform::utf8ToCp1251(kTypes[index].name), name) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

ObelDevice* getInterface(const char* typeName)
{
    try {
        if (typeName == nullptr) {
            return nullptr;
        }
        for (const TypeInfo& t : kTypes) {
            if (platform::utf8ToCp1251(t.name) == typeName) {
                // Each call allocates a new Device, which the caller releases through opRelease,
                // the table's first slot.
                auto* d = new Device{{&kOperations}, &t, {}};
                return &d->base;
            }
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace obel
