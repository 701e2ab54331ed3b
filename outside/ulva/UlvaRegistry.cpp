/*
 * Emulates a registry with one text file per root, three roots in all, kept in a folder: the
 * default one under platform::registryFolder() or one set by setFolder. A handle is a heap
 * KeyHandle recorded in gHandles that holds only a root index and a path, so it never pins a key.
 * Reads through withKey parse the root's file afresh on each call. Writes through modifyRoot take
 * an exclusive flock on the folder's .lock file, reload the file, apply the change and replace the
 * file through a temporary and a rename. Names and string values are CP1251 at the API; the tree
 * keeps UTF-8 names and UTF-16LE string data.
 */
#include "outside/ulva/UlvaRegistry.h"

#include "platform/Registry.h"
#include "platform/RegistryTree.h"
#include "platform/Text.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ulva {
namespace {

// Status values returned to the Win32-shaped entry points; 0 is success.
constexpr LONG kSuccess = 0;
constexpr LONG kNotFound = 2;
constexpr LONG kInvalidHandle = 6;
constexpr LONG kOutOfMemory = 14;
constexpr LONG kInvalidParameter = 87;
constexpr LONG kMoreData = 234;
constexpr LONG kNoMoreItems = 259;
constexpr LONG kBadDb = 1009;
constexpr LONG kCantWrite = 1013;
constexpr LONG kKeyDeleted = 1018;
// The limit for each path component, in bytes of the CP1251 input, checked before conversion.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::uint32_t kHandleMagic = 0x554c5631; // "ULV1"

struct Root
{
    const char* name; // root name inside the file
    const char* file;
};

// The addresses of these entries are the root handles that rootIndex recognizes.
const Root gRoots[3] = {{"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE.reg"},
                        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER.reg"},
                        {"HKEY_USERS", "HKEY_USERS.reg"}};

struct KeyHandle
{
    // Cleared by closeKey before the handle is freed.
    std::uint32_t magic = kHandleMagic;
    int root = 0;
    std::vector<std::string> path; // UTF-8 components
};

// Guards gHandles and gFolder only; access to the files is serialized by the folder lock in
// modifyRoot.
std::mutex gMutex;
std::set<const KeyHandle*> gHandles;
std::filesystem::path gFolder;

int rootIndex(HKEY key)
{
    for (int i = 0; i < 3; ++i) {
        if (key == &gRoots[i]) {
            return i;
        }
    }
    return -1;
}

LONG resolve(HKEY key, KeyHandle& out)
{
    if (const int i = rootIndex(key); i >= 0) {
        out.root = i;
        out.path.clear();
        return kSuccess;
    }
    std::lock_guard lock(gMutex);
    const auto* h = static_cast<const KeyHandle*>(key);
    // The set lookup compares pointers without reading through them, so a closed or unknown handle
    // is rejected before h is dereferenced.
    if (key == nullptr || gHandles.count(h) == 0 || h->magic != kHandleMagic) {
        return kInvalidHandle;
    }
    // Returns a copy, so the caller can work without the lock even while another thread closes the
    // handle.
    out = *h;
    return kSuccess;
}

LONG appendPath(KeyHandle& ref, const char* subKey)
{
    if (subKey == nullptr) {
        return kSuccess;
    }
    std::string_view rest(subKey);
    while (!rest.empty()) {
        const auto cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) {
            continue;
        }
        if (part.size() > kMaxKeyName) {
            return kInvalidParameter;
        }
        ref.path.push_back(platform::cp1251ToUtf8(part));
    }
    return kSuccess;
}

std::filesystem::path currentFolder()
{
    std::lock_guard lock(gMutex);
    // An empty folder means none was set, so the default is used.
    if (!gFolder.empty()) {
        return gFolder;
    }
    return platform::registryFolder() / "ulva";
}

std::filesystem::path fileOf(int root)
{
    return currentFolder() / gRoots[root].file;
}

// The root's file as it is on disk now; a missing file is an empty root.
LONG loadRoot(int root, platform::RegistryTree& tree)
{
    std::ifstream in(fileOf(root), std::ios::binary);
    // A file that cannot be opened reads as an empty root, the same as a missing one.
    if (!in) {
        return kSuccess;
    }
    std::ostringstream stream;
    stream << in.rdbuf();
    const std::string text = stream.str();
    // An empty file (one made to be filled, say) is an empty root.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return kSuccess;
    }
    if (!tree.apply(text)) {
        return kBadDb;
    }
    return kSuccess;
}

bool ensureFolder(const std::filesystem::path& dir)
{
    return qax::makePrivateFolders(dir.string());
}

LONG replaceFile(const std::filesystem::path& target, const std::string& text)
{
    // The temporary lies beside the target, so within one filesystem rename replaces the target in
    // one step. HKEY_USERS.reg is first written as HKEY_USERS.reg.XXXXXX, with the X's filled in
    // by mkostemp.
    std::string tmpl = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        return kCantWrite;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as a failure, which also ends the loop.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // The data is flushed before the rename, and a failing close also fails the write. On any
    // failure the temporary is removed and the target keeps its old content.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return kCantWrite;
    }
    return kSuccess;
}

// One read-modify-write of a root's file under the folder's lock.
template <typename Change> LONG modifyRoot(int root, Change&& change)
{
    const std::filesystem::path dir = currentFolder();
    if (!ensureFolder(dir)) {
        return kCantWrite;
    }
    // Writers in every process share this lock file. The Unlock destructor closes it on each
    // return, which drops the flock.
    const int lockFd = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        return kCantWrite;
    }

    struct Unlock
    {
        int fd;

        ~Unlock() { ::close(fd); }
    } unlock{lockFd};

    if (::flock(lockFd, LOCK_EX) != 0) {
        return kCantWrite;
    }
    platform::RegistryTree tree;
    if (const LONG rc = loadRoot(root, tree); rc != kSuccess) {
        return rc;
    }
    // A change may clear this to skip rewriting the file; openOrCreate does so when every key
    // already exists.
    bool changed = true;
    if (const LONG rc = change(tree, changed); rc != kSuccess || !changed) {
        return rc;
    }
    tree.create(gRoots[root].name);
    return replaceFile(dir / gRoots[root].file, tree.format());
}

// Starts at the root's key inside the file. Returns null when that key or any path component is
// absent.
const platform::RegistryTree::Key* findKey(const platform::RegistryTree& tree, const KeyHandle& ref)
{
    const platform::RegistryTree::Key* key = tree.top().findSubkey(gRoots[ref.root].name);
    for (std::size_t i = 0; key != nullptr && i < ref.path.size(); ++i) {
        key = key->findSubkey(ref.path[i]);
    }
    return key;
}

HKEY newHandle(KeyHandle ref)
{
    // Allocated outside the lock. resolve accepts it only once it is registered, and only closeKey
    // frees it.
    auto* h = new KeyHandle(std::move(ref));
    std::lock_guard lock(gMutex);
    gHandles.insert(h);
    return h;
}

// Reads the key a handle names from the file as it is now.
template <typename Use> LONG withKey(HKEY handle, Use&& use)
{
    KeyHandle ref;
    if (const LONG rc = resolve(handle, ref); rc != kSuccess) {
        return rc;
    }
    platform::RegistryTree tree;
    if (const LONG rc = loadRoot(ref.root, tree); rc != kSuccess) {
        return rc;
    }
    const platform::RegistryTree::Key* key = findKey(tree, ref);
    if (key == nullptr) {
        // A root with no key in the file reads as an empty key. A handle whose key is no longer in
        // the file gives kKeyDeleted, since opening had found or created that key.
        return ref.path.empty() ? use(platform::RegistryTree::Key{}) : kKeyDeleted;
    }
    return use(*key);
}

bool isStringKind(DWORD type)
{
    return type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ;
}

// Stored strings are UTF-16LE. An odd trailing byte is dropped and the units are converted to
// CP1251, so 41 00 42 00 becomes AB.
std::vector<std::uint8_t> toNarrow(DWORD type, const std::vector<std::uint8_t>& data)
{
    if (!isStringKind(type)) {
        return data;
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }
    const std::string narrow = platform::utf16ToCp1251(units);
    return {narrow.begin(), narrow.end()};
}

// The reverse of toNarrow, low byte first: the two bytes AB become 41 00 42 00.
std::vector<std::uint8_t> fromNarrow(DWORD type, const BYTE* data, DWORD size)
{
    if (!isStringKind(type)) {
        return {data, data + size};
    }
    const std::u16string units = platform::cp1251ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::uint8_t> out;
    out.reserve(units.size() * 2);
    for (const char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xff));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// Follows the Win32 size protocol. Null data asks for the size, and too small a buffer gets
// kMoreData with the needed size: 6 bytes into *size = 4 sets *size to 6. The size is that of the
// narrow form, not of the stored data.
LONG copyOut(const std::vector<std::uint8_t>& bytes, BYTE* data, DWORD* size)
{
    const auto length = static_cast<DWORD>(bytes.size());
    if (size == nullptr) {
        return data == nullptr ? kSuccess : kInvalidParameter;
    }
    if (data == nullptr) {
        *size = length;
        return kSuccess;
    }
    if (*size < length) {
        *size = length;
        return kMoreData;
    }
    if (length > 0) {
        std::memcpy(data, bytes.data(), length);
    }
    *size = length;
    return kSuccess;
}

LONG copyName(const std::string& utf8, char* out, DWORD room, DWORD* written)
{
    const std::string narrow = platform::utf8ToCp1251(utf8);
    // room counts the terminator, so "Foo" needs 4. On kMoreData no size is reported back.
    if (out == nullptr || narrow.size() + 1 > room) {
        return kMoreData;
    }
    std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    if (written != nullptr) {
        *written = static_cast<DWORD>(narrow.size());
    }
    return kSuccess;
}

LONG openOrCreate(HKEY key, const char* subKey, bool create, HKEY* out, DWORD* disposition)
{
    if (out == nullptr) {
        return kInvalidParameter;
    }
    *out = nullptr;
    KeyHandle ref;
    if (const LONG rc = resolve(key, ref); rc != kSuccess) {
        return rc;
    }
    if (const LONG rc = appendPath(ref, subKey); rc != kSuccess) {
        return rc;
    }
    if (create) {
        bool created = false;
        // Walks or adds each part under the file lock; when every part exists, nothing is
        // rewritten.
        const LONG rc = modifyRoot(ref.root, [&](platform::RegistryTree& tree, bool& changed) {
            platform::RegistryTree::Key* k = &tree.top().addSubkey(gRoots[ref.root].name);
            for (const auto& part : ref.path) {
                platform::RegistryTree::Key* next = k->findSubkey(part);
                if (next == nullptr) {
                    created = true;
                    next = &k->addSubkey(part);
                }
                k = next;
            }
            changed = created;
            return kSuccess;
        });
        if (rc != kSuccess) {
            return rc;
        }
        // 1 means a key was added on the way, 2 that the whole path already existed.
        if (disposition != nullptr) {
            *disposition = created ? 1 : 2;
        }
    } else if (!ref.path.empty()) {
        // The key must exist at this moment. A path that stays empty, such as a root with no
        // subkey, skips this read.
        platform::RegistryTree tree;
        if (const LONG rc = loadRoot(ref.root, tree); rc != kSuccess) {
            return rc;
        }
        if (findKey(tree, ref) == nullptr) {
            return kNotFound;
        }
    }
    *out = newHandle(std::move(ref));
    return kSuccess;
}

// Any exception, such as a failed allocation or a filesystem error, becomes kOutOfMemory.
template <typename F> LONG guarded(F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return kOutOfMemory;
    }
}

} // namespace

// const_cast is needed only because HKEY points to non-const data.
HKEY const rootLocalMachine = const_cast<Root*>(&gRoots[0]);
HKEY const rootCurrentUser = const_cast<Root*>(&gRoots[1]);
HKEY const rootUsers = const_cast<Root*>(&gRoots[2]);

void setFolder(const std::filesystem::path& dir)
{
    std::lock_guard lock(gMutex);
    // Existing handles follow the new folder, since they store no folder of their own.
    gFolder = dir;
}

std::filesystem::path folder()
{
    return currentFolder();
}

LONG openKey(HKEY key, const char* subKey, HKEY* out)
{
    return guarded([&] { return openOrCreate(key, subKey, false, out, nullptr); });
}

LONG createKey(HKEY key, const char* subKey, HKEY* out, DWORD* disposition)
{
    return guarded([&] { return openOrCreate(key, subKey, true, out, disposition); });
}

LONG closeKey(HKEY key)
{
    // Roots are never freed, so closing one succeeds without effect.
    if (rootIndex(key) >= 0) {
        return kSuccess;
    }
    auto* h = static_cast<KeyHandle*>(key);
    {
        std::lock_guard lock(gMutex);
        // The handle is removed under the lock before the delete, so resolve in another thread can
        // no longer pick it up.
        if (gHandles.erase(h) == 0) {
            return kInvalidHandle;
        }
    }
    h->magic = 0;
    delete h;
    return kSuccess;
}

LONG queryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    return guarded([&] {
        // A null name selects the value with an empty name.
        const std::string wanted = name == nullptr ? std::string() : platform::cp1251ToUtf8(name);
        return withKey(key, [&](const platform::RegistryTree::Key& k) {
            const platform::RegistryTree::Value* v = k.findValue(wanted);
            if (v == nullptr) {
                return kNotFound;
            }
            // *type is filled even when copyOut then reports kMoreData.
            if (type != nullptr) {
                *type = v->type;
            }
            return copyOut(toNarrow(v->type, v->data), data, size);
        });
    });
}

LONG setValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    // Null data with size 0 writes an empty value.
    if (data == nullptr && size != 0) {
        return kInvalidParameter;
    }
    return guarded([&] {
        KeyHandle ref;
        if (const LONG rc = resolve(key, ref); rc != kSuccess) {
            return rc;
        }
        const std::string valueName = name == nullptr ? std::string() : platform::cp1251ToUtf8(name);
        // Conversion happens before the file lock is taken.
        std::vector<std::uint8_t> bytes = fromNarrow(type, data, size);
        return modifyRoot(ref.root, [&](platform::RegistryTree& tree, bool&) {
            auto* k = const_cast<platform::RegistryTree::Key*>(findKey(tree, ref));
            // A missing root key is added, but a missing subkey is not recreated.
            if (k == nullptr) {
                if (!ref.path.empty()) {
                    return kKeyDeleted;
                }
                k = &tree.top().addSubkey(gRoots[ref.root].name);
            }
            k->setValue(valueName, type, std::move(bytes));
            return kSuccess;
        });
    });
}

LONG enumKey(HKEY key, DWORD index, char* name, DWORD room)
{
    return guarded([&] {
        return withKey(key, [&](const platform::RegistryTree::Key& k) {
            // Indices follow the stored order in the file as read by this call, so concurrent
            // writes can shift them between calls.
            if (index >= k.subkeys.size()) {
                return kNoMoreItems;
            }
            return copyName(k.subkeys[index].name, name, room, nullptr);
        });
    });
}

LONG enumValue(HKEY key, DWORD index, char* name, DWORD* nameRoom, DWORD* type, BYTE* data, DWORD* size)
{
    if (nameRoom == nullptr) {
        return kInvalidParameter;
    }
    return guarded([&] {
        return withKey(key, [&](const platform::RegistryTree::Key& k) {
            if (index >= k.values.size()) {
                return kNoMoreItems;
            }
            const platform::RegistryTree::Value& v = k.values[index];
            // *nameRoom comes in as the room including the terminator and goes out as the name
            // length without it. If the name does not fit, kMoreData returns before type and data
            // are touched.
            if (const LONG rc = copyName(v.name, name, *nameRoom, nameRoom); rc != kSuccess) {
                return rc;
            }
            if (type != nullptr) {
                *type = v.type;
            }
            return copyOut(toNarrow(v.type, v.data), data, size);
        });
    });
}

LONG regFile(HKEY root, char* out, DWORD room)
{
    return guarded([&] {
        const int i = rootIndex(root);
        if (i < 0) {
            return kInvalidHandle;
        }
        // The path is reported whether or not the file exists yet.
        const std::string path = fileOf(i).string();
        if (out == nullptr || path.size() + 1 > room) {
            return kMoreData;
        }
        std::memcpy(out, path.c_str(), path.size() + 1);
        return kSuccess;
    });
}

} // namespace ulva
