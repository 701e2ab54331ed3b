/*
 * Resolves library names to absolute paths and loads them with dlopen, never by a bare name the
 * dynamic linker would search for. loadLibraryFrom is the one loading path: it checks the name,
 * makes a relative folder absolute against the program folder taken from /proc/self/exe, and
 * reports failure through an optional error string. The Library class owns one handle from it. It
 * clears the handle on unload or release and empties the moved-from object on a move, so that
 * object no longer closes it.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool isBareName(std::string_view name)
{
    // An embedded NUL is refused because the path would be cut short at it when passed to dlopen;
    // '.' and '..' are folder names, not files.
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != ".."
           && name.find('\0') == std::string_view::npos;
}

void setError(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Only s is lowered to ASCII lowercase, so suffix must be given in lowercase.
bool endsWithNoCase(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char a = s[s.size() - suffix.size() + i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (a != suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string sharedLibraryFileName(std::string_view name)
{
    // A name that already starts with lib and contains .so anywhere, such as libNostrel.so.2, is
    // returned untouched.
    if (name.substr(0, 3) == "lib" && (name.find(".so") != std::string_view::npos)) {
        return std::string(name);
    }
    // Example: Ulva.DLL ends in .dll, loses those four characters and becomes libUlva.so.
    if (endsWithNoCase(name, ".dll")) {
        name.remove_suffix(4);
    }
    return "lib" + std::string(name) + ".so";
}

std::filesystem::path programPath()
{
    std::error_code ec;
    // On any error reading the link, the result is an empty path.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path programFolder()
{
    const std::filesystem::path exe = programPath();
    return exe.empty() ? exe : exe.parent_path();
}

std::filesystem::path modulePath(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0) {
        return {};
    }
    // glibc names the main program by an empty string.
    if (info.dli_fname == nullptr || *info.dli_fname == '\0') {
        return programPath();
    }
    std::filesystem::path p(info.dli_fname);
    // The main program may be reported by the name it was started with.
    if (p.is_relative() || p.filename() == p) {
        const std::filesystem::path exe = programPath();
        if (!exe.empty() && exe.filename() == p.filename()) {
            return exe;
        }
        std::error_code ec;
        p = std::filesystem::weakly_canonical(p, ec);
    }
    return p;
}

std::filesystem::path moduleFolder(const void* address)
{
    const auto p = modulePath(address);
    return p.empty() ? p : p.parent_path();
}

void* loadLibraryFrom(const std::filesystem::path& folder, std::string_view bareName, std::string* error)
{
    // Building paths and strings may throw; any exception becomes an error text and a nullptr
    // result.
    try {
        if (!isBareName(bareName)) {
            setError(error, "not a bare library name: \"" + std::string(bareName) + "\"");
            return nullptr;
        }
        std::filesystem::path dir = folder;
        if (dir.empty()) {
            setError(error, "no folder to load \"" + std::string(bareName) + "\" from");
            return nullptr;
        }
        if (dir.is_relative()) {
            dir = programFolder() / dir;
        }
        const std::filesystem::path full = dir / std::string(bareName);
        // An absolute path: the dynamic linker takes exactly this file.
        void* handle = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            setError(error, why != nullptr ? why : "cannot load " + full.string());
            return nullptr;
        }
        // A success clears any error text left from before.
        setError(error, {});
        return handle;
    } catch (const std::exception& e) {
        setError(error, e.what());
        return nullptr;
    }
}

void* loadLibrary(std::string_view bareName, std::string* error)
{
    const auto folder = programFolder();
    if (folder.empty()) {
        setError(error, "the program's folder is unknown");
        return nullptr;
    }
    return loadLibraryFrom(folder, bareName, error);
}

void* librarySymbol(void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(handle, name);
}

void unloadLibrary(void* handle)
{
    if (handle != nullptr) {
        ::dlclose(handle);
    }
}

// ---- Library ---------------------------------------------------------------------------------------

Library::~Library()
{
    unload();
}

Library::Library(Library&& other) noexcept
    : handle_(other.handle_)
    , path_(std::move(other.path_))
    , error_(std::move(other.error_))
{
    other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        // The handle already held is released first; otherwise it would never be closed.
        unload();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        other.handle_ = nullptr;
    }
    return *this;
}

Library Library::load(std::string_view bareName)
{
    return loadFrom(programFolder(), bareName);
}

Library Library::loadFrom(const std::filesystem::path& folder, std::string_view bareName)
{
    Library lib;
    lib.handle_ = loadLibraryFrom(folder, bareName, &lib.error_);
    if (lib.handle_ != nullptr) {
        // Rebuilds the same absolute path that loadLibraryFrom opened, for path().
        lib.path_ = (folder.is_relative() ? programFolder() / folder : folder) / std::string(bareName);
    }
    return lib;
}

void* Library::symbol(const char* name) const
{
    return librarySymbol(handle_, name);
}

void Library::unload()
{
    unloadLibrary(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* Library::release()
{
    // Clears the handle and path so the destructor no longer closes the handle returned.
    void* h = handle_;
    handle_ = nullptr;
    path_.clear();
    return h;
}

} // namespace platform
