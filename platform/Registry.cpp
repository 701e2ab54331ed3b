#include "platform/Registry.h"

#include "platform/FileLock.h"
#include "platform/RegistryTree.h"
#include "platform/Text.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace platform {
namespace {

constexpr std::uint32_t kHandleMagic = 0x52454731; // "REG1"

// What an open handle names: a root and the path below it (as the caller spelled it).
struct KeyRef
{
    std::string root;
    std::vector<std::string> path;

    std::string full() const
    {
        std::string s = root;
        for (const auto& p : path) {
            s += '\\';
            s += p;
        }
        return s;
    }
};

struct KeyHandle
{
    std::uint32_t magic = kHandleMagic;
    KeyRef ref;
};

std::mutex gHandlesMutex;
std::set<const KeyHandle*> gHandles;

HKEY newHandle(KeyRef ref)
{
    auto* h = new KeyHandle{kHandleMagic, std::move(ref)};
    std::lock_guard lock(gHandlesMutex);
    gHandles.insert(h);
    return h;
}

std::string predefinedRoot(HKEY key)
{
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    if (v == HKEY_LOCAL_MACHINE_VALUE) {
        return "HKEY_LOCAL_MACHINE";
    }
    if (v == HKEY_CURRENT_USER_VALUE) {
        return "HKEY_CURRENT_USER";
    }
    if (v == HKEY_USERS_VALUE) {
        return "HKEY_USERS";
    }
    return {};
}

bool isPredefined(HKEY key)
{
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    return v >= HKEY_CLASSES_ROOT_VALUE && v <= 0x80000006u;
}

LONG resolveHandle(HKEY key, KeyRef& out)
{
    if (key == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (isPredefined(key)) {
        out.root = predefinedRoot(key);
        out.path.clear();
        return out.root.empty() ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
    }
    std::lock_guard lock(gHandlesMutex);
    const auto* h = static_cast<const KeyHandle*>(key);
    if (gHandles.count(h) == 0 || h->magic != kHandleMagic) {
        return ERROR_INVALID_HANDLE;
    }
    out = h->ref;
    return ERROR_SUCCESS;
}

bool hasForbiddenChar(std::string_view name)
{
    // Line breaks and NUL cannot be represented in the hive files.
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Appends the components of a relative path (UTF-8) to ref.
LONG appendPath(KeyRef& ref, std::string_view sub)
{
    std::size_t start = 0;
    while (start <= sub.size()) {
        const std::size_t end = std::min(sub.find('\\', start), sub.size());
        if (end > start) {
            const std::string_view part = sub.substr(start, end - start);
            if (hasForbiddenChar(part) || utf8ToUtf16(part).size() > REGISTRY_MAX_KEY_NAME) {
                return ERROR_INVALID_PARAMETER;
            }
            ref.path.emplace_back(part);
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// ---- Hive files -----------------------------------------------------------------------------------

struct FileSignature
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    long long ctimeNs = 0;

    bool operator==(const FileSignature&) const = default;
};

FileSignature signatureOf(const struct stat& st)
{
    return FileSignature{st.st_dev,
                         st.st_ino,
                         st.st_size,
                         st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                         st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

struct CachedHive
{
    FileSignature signature;
    std::shared_ptr<const RegistryTree> tree;
};

std::mutex gCacheMutex;
std::map<std::string, CachedHive> gCache;

std::filesystem::path hiveFile(const std::string& root)
{
    return registryFolder() / (root + ".reg");
}

std::filesystem::path hiveLockFile(const std::string& root)
{
    return registryFolder() / ("." + root + ".lock");
}

bool readAll(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The current tree of a hive (shared, never modified); a missing file is an empty hive. A file that does
// not parse gives ERROR_BADDB, so nothing is written over it.
LONG loadHive(const std::string& root, std::shared_ptr<const RegistryTree>& out)
{
    const std::filesystem::path file = hiveFile(root);
    const std::string key = file.string();
    const int fd = qax::openRegularFile(file.c_str());
    if (fd < 0) {
        if (errno != ENOENT) {
            return ERROR_CANTREAD;
        }
        auto tree = std::make_shared<RegistryTree>();
        tree->create(root);
        out = std::move(tree);
        return ERROR_SUCCESS;
    }

    struct stat st
    {};

    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ERROR_CANTREAD;
    }
    const FileSignature sig = signatureOf(st);
    {
        std::lock_guard lock(gCacheMutex);
        const auto it = gCache.find(key);
        if (it != gCache.end() && it->second.signature == sig) {
            out = it->second.tree;
            ::close(fd);
            return ERROR_SUCCESS;
        }
    }
    std::string text;
    const bool ok = readAll(fd, text);
    ::close(fd);
    if (!ok) {
        return ERROR_CANTREAD;
    }
    auto tree = std::make_shared<RegistryTree>();
    if (!text.empty() && !tree->apply(text)) {
        return ERROR_BADDB;
    }
    // A hive file holds its own root only.
    for (const auto& k : tree->top().subkeys) {
        if (!registryNamesEqual(k.name, root)) {
            return ERROR_BADDB;
        }
    }
    tree->create(root);
    {
        std::lock_guard lock(gCacheMutex);
        gCache[key] = CachedHive{sig, tree};
    }
    out = std::move(tree);
    return ERROR_SUCCESS;
}

bool ensureFolder(const std::filesystem::path& folder)
{
    return qax::makePrivateFolders(folder.string());
}

// A hive's next content, written and flushed to a temporary file beside it; commitHive() renames it over
// the hive, dropHive() removes it. Until the rename the hive file is untouched.
struct StagedHive
{
    std::filesystem::path target;
    std::string temporary;
    FileSignature signature;
};

LONG stageHive(const std::filesystem::path& target, std::string_view text, StagedHive& out)
{
    out.target = target;
    out.temporary = qax::temporaryFileTemplate(target.string());
    const int fd = ::mkostemp(out.temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        out.temporary.clear();
        return ERROR_CANTWRITE;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;

    struct stat st
    {};

    ok = ok && ::fstat(fd, &st) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(out.temporary.c_str());
        out.temporary.clear();
        return ERROR_CANTWRITE;
    }
    out.signature = signatureOf(st);
    return ERROR_SUCCESS;
}

void dropHive(StagedHive& staged)
{
    if (!staged.temporary.empty()) {
        ::unlink(staged.temporary.c_str());
        staged.temporary.clear();
    }
}

LONG commitHive(StagedHive& staged)
{
    if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
        dropHive(staged);
        return ERROR_CANTWRITE;
    }
    staged.temporary.clear();
    return ERROR_SUCCESS;
}

// Writes text to `target` through a temporary file in the same folder and a rename.
LONG replaceFile(const std::filesystem::path& target, std::string_view text, FileSignature* signature)
{
    StagedHive staged;
    if (const LONG rc = stageHive(target, text, staged); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const LONG rc = commitHive(staged); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (signature != nullptr) {
        *signature = staged.signature;
    }
    return ERROR_SUCCESS;
}

// Temporary copies of a hive that a writer killed between writing and renaming left behind: the hive's file
// name with the temporary mark (a user's own copy such as "<root>.reg.backup" is not one). Called with the
// hive's lock held: no live writer has a copy then.
void removeStaleCopies(const std::string& root)
{
    const std::string hive = root + ".reg";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(registryFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == hive.size() + qax::kTemporaryMark.size() + qax::kTemporaryRandomLength
            && name.compare(0, hive.size(), hive) == 0 && qax::isTemporaryFileName(name)) {
            ::unlink(it->path().c_str());
        }
    }
}

// Exclusive lock on a hive, held for one read-modify-write. Another writer holds it for one rewrite of a small
// file; the wait for it is still bounded, since a write may come from the GUI thread, and a holder that is stopped
// or hung must not freeze the window: past kHiveLockPatience the write fails, as one the system refuses does.
class HiveLock
{
public:
    static constexpr std::chrono::seconds kHiveLockPatience{10};

    explicit HiveLock(const std::string& root)
    {
        if (!ensureFolder(registryFolder())) {
            return;
        }
        lock_.emplace(hiveLockFile(root));
        if (!lock_->tryLockFor(kHiveLockPatience)) {
            lock_.reset();
        }
    }

    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    bool held() const { return lock_.has_value(); }

private:
    std::optional<FileLock> lock_;
};

// Roots switched read-only (tests): writes and opens that ask for write access are refused.
std::mutex gReadOnlyMutex;
std::set<std::string> gReadOnlyRoots;

bool rootReadOnly(const std::string& root)
{
    std::lock_guard lock(gReadOnlyMutex);
    return gReadOnlyRoots.count(root) != 0;
}

// One read-modify-write of a hive under its lock. `change` edits a private copy of the tree and returns
// ERROR_SUCCESS when the result is to be stored; setting *changed to false skips the write.
template <typename Change> LONG modifyHive(const std::string& root, Change&& change)
{
    if (rootReadOnly(root)) {
        return ERROR_ACCESS_DENIED;
    }
    HiveLock lock(root);
    if (!lock.held()) {
        return ERROR_CANTWRITE;
    }
    removeStaleCopies(root);
    std::shared_ptr<const RegistryTree> current;
    if (const LONG rc = loadHive(root, current); rc != ERROR_SUCCESS) {
        return rc;
    }
    auto next = std::make_shared<RegistryTree>(*current);
    bool changed = true;
    if (const LONG rc = change(*next, changed); rc != ERROR_SUCCESS || !changed) {
        return rc;
    }
    const std::filesystem::path file = hiveFile(root);
    FileSignature sig;
    if (const LONG rc = replaceFile(file, next->format(), &sig); rc != ERROR_SUCCESS) {
        return rc;
    }
    std::lock_guard cacheLock(gCacheMutex);
    gCache[file.string()] = CachedHive{sig, std::move(next)};
    return ERROR_SUCCESS;
}

const RegistryTree::Key* findKey(const RegistryTree& tree, const KeyRef& ref)
{
    const RegistryTree::Key* key = tree.top().findSubkey(ref.root);
    for (std::size_t i = 0; key != nullptr && i < ref.path.size(); ++i) {
        key = key->findSubkey(ref.path[i]);
    }
    return key;
}

RegistryTree::Key* findKey(RegistryTree& tree, const KeyRef& ref)
{
    return const_cast<RegistryTree::Key*>(findKey(static_cast<const RegistryTree&>(tree), ref));
}

RegistryTree::Key& createKey(RegistryTree& tree, const KeyRef& ref, bool& created)
{
    created = false;
    RegistryTree::Key* key = &tree.top().addSubkey(ref.root);
    for (const auto& part : ref.path) {
        RegistryTree::Key* next = key->findSubkey(part);
        if (next == nullptr) {
            created = true;
            next = &key->addSubkey(part);
        }
        key = next;
    }
    return *key;
}

// ---- Operations in UTF-8 --------------------------------------------------------------------------

// The first open of a hive in this process clears what a killed writer left of it.
void sweepOnFirstOpen(const std::string& root)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    const std::string file = hiveFile(root).string();
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(file).second) {
            return;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(registryFolder(), ec) || rootReadOnly(root)) {
        return;
    }
    HiveLock lock(root);
    if (lock.held()) {
        removeStaleCopies(root);
    }
}

LONG opOpen(HKEY parent, std::string_view sub, bool create, HKEY* result, DWORD* disposition, REGSAM sam = 0)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyRef ref;
    if (const LONG rc = resolveHandle(parent, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const LONG rc = appendPath(ref, sub); rc != ERROR_SUCCESS) {
        return rc;
    }
    if ((sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0 && rootReadOnly(ref.root)) {
        return ERROR_ACCESS_DENIED;
    }
    sweepOnFirstOpen(ref.root);
    if (create) {
        bool created = false;
        const LONG rc = modifyHive(ref.root, [&](RegistryTree& tree, bool& changed) {
            createKey(tree, ref, created);
            changed = created;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
    } else {
        std::shared_ptr<const RegistryTree> tree;
        if (const LONG rc = loadHive(ref.root, tree); rc != ERROR_SUCCESS) {
            return rc;
        }
        if (findKey(*tree, ref) == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
    }
    *result = newHandle(std::move(ref));
    return ERROR_SUCCESS;
}

// Reads the key a handle names from the current hive.
LONG withKey(HKEY handle, std::shared_ptr<const RegistryTree>& tree, const RegistryTree::Key*& key)
{
    KeyRef ref;
    if (const LONG rc = resolveHandle(handle, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const LONG rc = loadHive(ref.root, tree); rc != ERROR_SUCCESS) {
        return rc;
    }
    key = findKey(*tree, ref);
    return key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The names of a key's subkeys or values, in stored order; `error` gets the outcome of the lookup.
template <class Items> std::vector<std::string> namesOf(HKEY handle, Items RegistryTree::Key::*items, LONG& error)
{
    std::vector<std::string> names;
    std::shared_ptr<const RegistryTree> tree;
    const RegistryTree::Key* key = nullptr;
    error = withKey(handle, tree, key);
    if (error == ERROR_SUCCESS) {
        for (const auto& item : key->*items) {
            names.push_back(item.name);
        }
    }
    return names;
}

LONG opQuery(HKEY handle, std::string_view name, RegistryValue& out)
{
    std::shared_ptr<const RegistryTree> tree;
    const RegistryTree::Key* key = nullptr;
    if (const LONG rc = withKey(handle, tree, key); rc != ERROR_SUCCESS) {
        return rc;
    }
    const RegistryTree::Value* v = key->findValue(name);
    if (v == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    out.type = v->type;
    out.data = v->data;
    return ERROR_SUCCESS;
}

LONG opSet(HKEY handle, std::string_view name, DWORD type, std::vector<std::uint8_t> data)
{
    if (hasForbiddenChar(name) || utf8ToUtf16(name).size() > REGISTRY_MAX_VALUE_NAME) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyRef ref;
    if (const LONG rc = resolveHandle(handle, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    return modifyHive(ref.root, [&](RegistryTree& tree, bool&) {
        RegistryTree::Key* key = findKey(tree, ref);
        if (key == nullptr) {
            return ERROR_KEY_DELETED;
        }
        key->setValue(name, type, std::move(data));
        return ERROR_SUCCESS;
    });
}

LONG opDeleteValue(HKEY handle, std::string_view name)
{
    KeyRef ref;
    if (const LONG rc = resolveHandle(handle, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    return modifyHive(ref.root, [&](RegistryTree& tree, bool&) {
        RegistryTree::Key* key = findKey(tree, ref);
        if (key == nullptr) {
            return ERROR_KEY_DELETED;
        }
        return key->removeValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// Deletes handle\sub; `tree` allows subkeys, otherwise a key with subkeys is refused.
LONG opDeleteKey(HKEY handle, std::string_view sub, bool wholeTree)
{
    KeyRef ref;
    if (const LONG rc = resolveHandle(handle, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const LONG rc = appendPath(ref, sub); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (ref.path.empty()) {
        return ERROR_ACCESS_DENIED; // a root cannot be deleted
    }
    return modifyHive(ref.root, [&](RegistryTree& tree, bool&) {
        KeyRef parentRef = ref;
        parentRef.path.pop_back();
        RegistryTree::Key* parent = findKey(tree, parentRef);
        RegistryTree::Key* key = parent != nullptr ? parent->findSubkey(ref.path.back()) : nullptr;
        if (key == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (!wholeTree && !key->subkeys.empty()) {
            return ERROR_ACCESS_DENIED;
        }
        parent->removeSubkey(ref.path.back());
        return ERROR_SUCCESS;
    });
}

// Empties the key a handle names (RegDeleteTree without a subkey).
LONG opClearKey(HKEY handle)
{
    KeyRef ref;
    if (const LONG rc = resolveHandle(handle, ref); rc != ERROR_SUCCESS) {
        return rc;
    }
    return modifyHive(ref.root, [&](RegistryTree& tree, bool&) {
        RegistryTree::Key* key = findKey(tree, ref);
        if (key == nullptr) {
            return ERROR_KEY_DELETED;
        }
        key->subkeys.clear();
        key->values.clear();
        return ERROR_SUCCESS;
    });
}

bool isStringKind(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Stored UTF-16LE string data as windows-1251 bytes (NULs kept), as the narrow API hands it out.
std::vector<std::uint8_t> toNarrow(const RegistryValue& v)
{
    if (!isStringKind(v.type)) {
        return v.data;
    }
    const std::string narrow = utf16ToCp1251(utf16FromLittleEndian(v.data.data(), v.data.size()));
    return {narrow.begin(), narrow.end()};
}

std::vector<std::uint8_t> fromNarrow(DWORD type, const BYTE* data, DWORD size)
{
    if (!isStringKind(type)) {
        return {data, data + size};
    }
    return utf16ToLittleEndian(cp1251ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
}

// Copies value data out the Win32 way: null buffer asks the size, a short buffer gives ERROR_MORE_DATA.
LONG copyOut(const std::vector<std::uint8_t>& bytes, BYTE* lpData, DWORD* lpcbData)
{
    const auto size = static_cast<DWORD>(bytes.size());
    if (lpData != nullptr && lpcbData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (lpcbData == nullptr) {
        return ERROR_SUCCESS;
    }
    if (lpData == nullptr) {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0) {
        std::memcpy(lpData, bytes.data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

std::string narrowArg(const char* s)
{
    return s == nullptr ? std::string() : cp1251ToUtf8(s);
}

std::string errorText(LONG code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "the registry key or value does not exist";
    case ERROR_ACCESS_DENIED:
        return "access to the registry key was denied";
    case ERROR_INVALID_HANDLE:
        return "invalid registry key handle";
    case ERROR_INVALID_PARAMETER:
        return "invalid registry key or value name";
    case ERROR_BADDB:
        return "the registry file is damaged";
    case ERROR_CANTREAD:
        return "the registry file cannot be read";
    case ERROR_CANTWRITE:
        return "the registry file cannot be written";
    case ERROR_KEY_DELETED:
        return "the registry key has been deleted";
    default:
        return "registry error " + std::to_string(code);
    }
}

} // namespace

std::filesystem::path registryFolder()
{
    if (const char* dir = std::getenv("QAX_REGISTRY_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return std::filesystem::path(config) / "qax" / "registry";
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    return std::filesystem::path(home) / ".config" / "qax" / "registry";
}

std::string rootKeyName(HKEY root)
{
    return predefinedRoot(root);
}

void setRegistryHiveReadOnly(HKEY root, bool readOnly)
{
    const std::string name = predefinedRoot(root);
    if (name.empty()) {
        return;
    }
    std::lock_guard lock(gReadOnlyMutex);
    if (readOnly) {
        gReadOnlyRoots.insert(name);
    } else {
        gReadOnlyRoots.erase(name);
    }
}

// ---- Win32-shaped interface -----------------------------------------------------------------------

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult)
{
    try {
        return opOpen(hKey, narrowArg(lpSubKey), false, phkResult, nullptr, samDesired);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegCreateKeyExA(HKEY hKey,
                     const char* lpSubKey,
                     DWORD,
                     char*,
                     DWORD,
                     REGSAM samDesired,
                     void*,
                     HKEY* phkResult,
                     DWORD* lpdwDisposition)
{
    try {
        return opOpen(hKey, narrowArg(lpSubKey), true, phkResult, lpdwDisposition, samDesired);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegCloseKey(HKEY hKey)
{
    if (isPredefined(hKey)) {
        return ERROR_SUCCESS;
    }
    auto* h = static_cast<KeyHandle*>(hKey);
    {
        std::lock_guard lock(gHandlesMutex);
        if (gHandles.erase(h) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    h->magic = 0;
    delete h;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    try {
        RegistryValue v;
        if (const LONG rc = opQuery(hKey, narrowArg(lpValueName), v); rc != ERROR_SUCCESS) {
            return rc;
        }
        if (lpType != nullptr) {
            *lpType = v.type;
        }
        return copyOut(toNarrow(v), lpData, lpcbData);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (lpData == nullptr && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        return opSet(hKey, narrowArg(lpValueName), dwType, fromNarrow(dwType, lpData, cbData));
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName)
{
    try {
        std::shared_ptr<const RegistryTree> tree;
        const RegistryTree::Key* key = nullptr;
        if (const LONG rc = withKey(hKey, tree, key); rc != ERROR_SUCCESS) {
            return rc;
        }
        if (dwIndex >= key->subkeys.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const std::string name = utf8ToCp1251(key->subkeys[dwIndex].name);
        if (lpName == nullptr || name.size() + 1 > cchName) {
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpName, name.c_str(), name.size() + 1);
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegEnumValueA(HKEY hKey,
                   DWORD dwIndex,
                   char* lpValueName,
                   DWORD* lpcchValueName,
                   DWORD*,
                   DWORD* lpType,
                   BYTE* lpData,
                   DWORD* lpcbData)
{
    if (lpValueName == nullptr || lpcchValueName == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        std::shared_ptr<const RegistryTree> tree;
        const RegistryTree::Key* key = nullptr;
        if (const LONG rc = withKey(hKey, tree, key); rc != ERROR_SUCCESS) {
            return rc;
        }
        if (dwIndex >= key->values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const RegistryTree::Value& v = key->values[dwIndex];
        const std::string name = utf8ToCp1251(v.name);
        if (name.size() + 1 > *lpcchValueName) {
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpValueName, name.c_str(), name.size() + 1);
        *lpcchValueName = static_cast<DWORD>(name.size());
        if (lpType != nullptr) {
            *lpType = v.type;
        }
        return copyOut(toNarrow(RegistryValue{v.type, v.data}), lpData, lpcbData);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName)
{
    try {
        return opDeleteValue(hKey, narrowArg(lpValueName));
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey)
{
    if (lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        return opDeleteKey(hKey, narrowArg(lpSubKey), false);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG RegDeleteTreeA(HKEY hKey, const char* lpSubKey)
{
    try {
        if (lpSubKey == nullptr || *lpSubKey == '\0') {
            return opClearKey(hKey);
        }
        return opDeleteKey(hKey, narrowArg(lpSubKey), true);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

// ---- RegistryKey ----------------------------------------------------------------------------------

RegistryError::RegistryError(LONG code, const std::string& message)
    : std::runtime_error(message + ": " + errorText(code))
    , code_(code)
{}

RegistryKey::~RegistryKey()
{
    close();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : handle_(other.handle_)
    , lastError_(other.lastError_)
{
    other.handle_ = nullptr;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        lastError_ = other.lastError_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool RegistryKey::open(HKEY root, std::string_view path, REGSAM)
{
    close();
    lastError_ = opOpen(root, path, false, &handle_, nullptr);
    return lastError_ == ERROR_SUCCESS;
}

bool RegistryKey::create(HKEY root, std::string_view path, REGSAM)
{
    close();
    lastError_ = opOpen(root, path, true, &handle_, nullptr);
    return lastError_ == ERROR_SUCCESS;
}

void RegistryKey::close()
{
    if (handle_ != nullptr) {
        RegCloseKey(handle_);
        handle_ = nullptr;
    }
}

std::string RegistryKey::fullName() const
{
    KeyRef ref;
    return resolveHandle(handle_, ref) == ERROR_SUCCESS ? ref.full() : std::string();
}

bool RegistryKey::exists(HKEY root, std::string_view path)
{
    RegistryKey key;
    return key.open(root, path);
}

std::optional<RegistryValue> RegistryKey::value(std::string_view name) const
{
    if (handle_ == nullptr) {
        lastError_ = ERROR_INVALID_HANDLE;
        return std::nullopt;
    }
    RegistryValue v;
    lastError_ = opQuery(handle_, name, v);
    if (lastError_ != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> RegistryKey::readString(std::string_view name) const
{
    auto v = value(name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    return registryStringFromData(v->data);
}

std::optional<DWORD> RegistryKey::readDword(std::string_view name) const
{
    auto v = value(name);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) {
        return std::nullopt;
    }
    return DWORD{v->data[0]} | (DWORD{v->data[1]} << 8) | (DWORD{v->data[2]} << 16) | (DWORD{v->data[3]} << 24);
}

std::optional<std::vector<std::uint8_t>> RegistryKey::readBinary(std::string_view name) const
{
    auto v = value(name);
    if (!v || v->type != REG_BINARY) {
        return std::nullopt;
    }
    return std::move(v->data);
}

std::optional<std::vector<std::string>> RegistryKey::readMultiString(std::string_view name) const
{
    auto v = value(name);
    if (!v || v->type != REG_MULTI_SZ) {
        return std::nullopt;
    }
    return registryMultiStringFromData(v->data);
}

bool RegistryKey::valueExists(std::string_view name) const
{
    return value(name).has_value();
}

void RegistryKey::setValue(std::string_view name, const RegistryValue& v)
{
    lastError_ = handle_ == nullptr ? ERROR_INVALID_HANDLE : opSet(handle_, name, v.type, v.data);
    if (lastError_ != ERROR_SUCCESS) {
        throw RegistryError(lastError_, "cannot write the registry value \"" + std::string(name) + "\"");
    }
}

void RegistryKey::writeString(std::string_view name, std::string_view text)
{
    setValue(name, RegistryValue{REG_SZ, registryStringData(text)});
}

void RegistryKey::writeExpandString(std::string_view name, std::string_view text)
{
    setValue(name, RegistryValue{REG_EXPAND_SZ, registryStringData(text)});
}

void RegistryKey::writeDword(std::string_view name, DWORD number)
{
    setValue(name,
             RegistryValue{REG_DWORD,
                           {static_cast<std::uint8_t>(number),
                            static_cast<std::uint8_t>(number >> 8),
                            static_cast<std::uint8_t>(number >> 16),
                            static_cast<std::uint8_t>(number >> 24)}});
}

void RegistryKey::writeBinary(std::string_view name, const std::vector<std::uint8_t>& bytes)
{
    setValue(name, RegistryValue{REG_BINARY, bytes});
}

void RegistryKey::writeMultiString(std::string_view name, const std::vector<std::string>& texts)
{
    setValue(name, RegistryValue{REG_MULTI_SZ, registryMultiStringData(texts)});
}

bool RegistryKey::deleteValue(std::string_view name)
{
    lastError_ = handle_ == nullptr ? ERROR_INVALID_HANDLE : opDeleteValue(handle_, name);
    return lastError_ == ERROR_SUCCESS;
}

bool RegistryKey::deleteSubKey(std::string_view path)
{
    lastError_ = handle_ == nullptr ? ERROR_INVALID_HANDLE : opDeleteKey(handle_, path, false);
    return lastError_ == ERROR_SUCCESS;
}

bool RegistryKey::deleteSubTree(std::string_view path)
{
    lastError_ = handle_ == nullptr ? ERROR_INVALID_HANDLE : opDeleteKey(handle_, path, true);
    return lastError_ == ERROR_SUCCESS;
}

std::vector<std::string> RegistryKey::subKeyNames() const
{
    return namesOf(handle_, &RegistryTree::Key::subkeys, lastError_);
}

std::vector<std::string> RegistryKey::valueNames() const
{
    return namesOf(handle_, &RegistryTree::Key::values, lastError_);
}

bool deleteRegistryTree(HKEY root, std::string_view path)
{
    try {
        return opDeleteKey(root, path, true) == ERROR_SUCCESS;
    } catch (...) {
        return false;
    }
}

// ---- Export and import ----------------------------------------------------------------------------

namespace {

bool setError(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

bool isStoredRoot(const std::string& root)
{
    return root == "HKEY_LOCAL_MACHINE" || root == "HKEY_CURRENT_USER" || root == "HKEY_USERS";
}

std::string rootOf(std::string_view path)
{
    const std::size_t sep = path.find('\\');
    return canonicalRootName(path.substr(0, sep));
}

} // namespace

bool exportRegistryBranch(std::string_view keyPath, const std::filesystem::path& file, std::string* error)
{
    try {
        const std::string root = rootOf(keyPath);
        if (!isStoredRoot(root)) {
            return setError(error, "unknown registry root in \"" + std::string(keyPath) + "\"");
        }
        std::shared_ptr<const RegistryTree> tree;
        if (const LONG rc = loadHive(root, tree); rc != ERROR_SUCCESS) {
            return setError(error, errorText(rc));
        }
        const std::size_t sep = keyPath.find('\\');
        const std::string path = root + (sep == std::string_view::npos ? "" : std::string(keyPath.substr(sep)));
        const std::string text = tree->format(path);
        if (text.empty()) {
            return setError(error, "the registry key \"" + std::string(keyPath) + "\" does not exist");
        }
        const std::filesystem::path target = std::filesystem::absolute(file);
        if (replaceFile(target, text, nullptr) != ERROR_SUCCESS) {
            return setError(error, "cannot write \"" + target.string() + "\": " + std::strerror(errno));
        }
        return true;
    } catch (const std::exception& e) {
        return setError(error, e.what());
    }
}

namespace {

// Whether the key path lies at or below branch (both full paths, compared name by name, case-insensitively).
bool withinBranch(std::string_view path, std::string_view branch)
{
    auto next = [](std::string_view& rest) {
        while (!rest.empty() && rest.front() == '\\') {
            rest.remove_prefix(1);
        }
        const std::size_t sep = rest.find('\\');
        const std::string_view name = rest.substr(0, sep);
        rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep);
        return name;
    };
    std::string_view p = path;
    std::string_view b = branch;
    if (rootOf(p) != rootOf(b)) {
        return false;
    }
    next(p);
    next(b);
    for (std::string_view want = next(b); !want.empty(); want = next(b)) {
        if (!registryNamesEqual(next(p), want)) {
            return false;
        }
    }
    return true;
}

// Applies the edits of several hives all together or not at all: every hive is locked (in the map's order,
// so two imports never wait on each other), read and edited, every new content is staged beside its hive,
// and only then are the copies renamed into place. A rename that fails puts back the hives already renamed.
LONG modifyHives(const std::map<std::string, std::vector<RegistryEdit>>& byRoot)
{
    struct Hive
    {
        std::string root;
        std::unique_ptr<HiveLock> lock;
        std::shared_ptr<const RegistryTree> current;
        std::shared_ptr<RegistryTree> next;
        bool existed = false;
        StagedHive staged;
    };

    std::vector<Hive> hives;
    const auto dropAll = [&hives] {
        for (Hive& h : hives) {
            dropHive(h.staged);
        }
    };
    for (const auto& [root, edits] : byRoot) {
        if (rootReadOnly(root)) {
            return ERROR_ACCESS_DENIED;
        }
        Hive h;
        h.root = root;
        h.lock = std::make_unique<HiveLock>(root);
        if (!h.lock->held()) {
            return ERROR_CANTWRITE;
        }
        removeStaleCopies(root);
        if (const LONG rc = loadHive(root, h.current); rc != ERROR_SUCCESS) {
            return rc;
        }
        std::error_code ec;
        h.existed = std::filesystem::exists(hiveFile(root), ec);
        h.next = std::make_shared<RegistryTree>(*h.current);
        h.next->applyEdits(edits);
        h.next->create(root);
        hives.push_back(std::move(h));
    }
    for (Hive& h : hives) {
        if (const LONG rc = stageHive(hiveFile(h.root), h.next->format(), h.staged); rc != ERROR_SUCCESS) {
            dropAll();
            return rc;
        }
    }
    for (std::size_t i = 0; i < hives.size(); ++i) {
        if (const LONG rc = commitHive(hives[i].staged); rc != ERROR_SUCCESS) {
            dropAll();
            for (std::size_t j = 0; j < i; ++j) {
                const std::filesystem::path file = hiveFile(hives[j].root);
                if (hives[j].existed) {
                    replaceFile(file, hives[j].current->format(), nullptr);
                } else {
                    ::unlink(file.c_str());
                }
            }
            std::lock_guard cacheLock(gCacheMutex);
            for (const Hive& h : hives) {
                gCache.erase(hiveFile(h.root).string());
            }
            return rc;
        }
    }
    std::lock_guard cacheLock(gCacheMutex);
    for (Hive& h : hives) {
        gCache[hiveFile(h.root).string()] = CachedHive{h.staged.signature, std::move(h.next)};
    }
    return ERROR_SUCCESS;
}

bool importRegistryEdits(const std::filesystem::path& file, std::string_view branch, std::string* error)
{
    try {
        const int fd = qax::openRegularFile(file.c_str());
        if (fd < 0) {
            return setError(error, "cannot open \"" + file.string() + "\": " + std::strerror(errno));
        }
        std::string text;
        const bool ok = readAll(fd, text);
        ::close(fd);
        if (!ok) {
            return setError(error, "cannot read \"" + file.string() + "\"");
        }
        std::vector<RegistryEdit> edits;
        std::string parseError;
        if (!RegistryTree::parse(text, edits, &parseError)) {
            return setError(error, file.string() + ": " + parseError);
        }
        std::map<std::string, std::vector<RegistryEdit>> byRoot;
        for (auto& e : edits) {
            if (!branch.empty() && !withinBranch(e.keyPath, branch)) {
                continue;
            }
            const std::string root = rootOf(e.keyPath);
            if (!isStoredRoot(root)) {
                return setError(error, file.string() + ": the registry root of \"" + e.keyPath + "\" is not supported");
            }
            if (e.kind == RegistryEdit::Kind::DeleteKey && e.keyPath == root) {
                return setError(error, file.string() + ": a registry root cannot be deleted");
            }
            byRoot[root].push_back(std::move(e));
        }
        if (const LONG rc = modifyHives(byRoot); rc != ERROR_SUCCESS) {
            return setError(error, errorText(rc));
        }
        return true;
    } catch (const std::exception& e) {
        return setError(error, e.what());
    }
}

} // namespace

bool importRegistryFile(const std::filesystem::path& file, std::string* error)
{
    return importRegistryEdits(file, {}, error);
}

bool importRegistryBranch(std::string_view keyPath, const std::filesystem::path& file, std::string* error)
{
    if (!isStoredRoot(rootOf(keyPath))) {
        return setError(error, "unknown registry root in \"" + std::string(keyPath) + "\"");
    }
    return importRegistryEdits(file, keyPath, error);
}

} // namespace platform
