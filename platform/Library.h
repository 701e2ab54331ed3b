#pragma once

// Loading shared libraries by absolute path only. A bare name ("libNostrel.so") is looked for in the
// calling program's folder (or in a folder the caller names, such as the provider's own folder); the
// dynamic linker's search path and the current directory are never consulted, so a library planted on
// LD_LIBRARY_PATH or in the working folder is not picked up.

#include "platform/Export.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Shared-library file name for a library name as the other system calls it:
// "Ulva.DLL" -> "libUlva.so", "Nostrel" -> "libNostrel.so"; a name already of the form "lib*.so*" is kept.
PLATFORM_API std::string sharedLibraryFileName(std::string_view name);

// Full path of the running program (from /proc/self/exe, so neither argv[0] nor the working folder
// matters); empty when unknown.
PLATFORM_API std::filesystem::path programPath();

// Folder of the running program (from /proc/self/exe), without a trailing separator.
PLATFORM_API std::filesystem::path programFolder();

// Full path of the module (program or shared library) that contains `address`; empty when unknown.
PLATFORM_API std::filesystem::path modulePath(const void* address);

// Folder of the module that contains `address`, so a library can find its own folder
// (pass the address of one of its own functions); empty when unknown.
PLATFORM_API std::filesystem::path moduleFolder(const void* address);

// Plain-function form. `bareName` must be a file name without any folder part ("libX.so"); anything
// with a '/' or an empty name is refused. Returns the handle, or nullptr with the reason in *error.
PLATFORM_API void* loadLibrary(std::string_view bareName, std::string* error = nullptr);
PLATFORM_API void*
loadLibraryFrom(const std::filesystem::path& folder, std::string_view bareName, std::string* error = nullptr);
// Address of an exported symbol, or nullptr.
PLATFORM_API void* librarySymbol(void* handle, const char* name);
// Drops one reference taken by loadLibrary/loadLibraryFrom; nullptr is ignored.
PLATFORM_API void unloadLibrary(void* handle);

// Owning handle of a loaded library; unloads on destruction. Move-only.
class PLATFORM_API Library
{
public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // From the program's folder. Check isLoaded()/error() afterwards.
    static Library load(std::string_view bareName);
    // From the given folder (absolute or made absolute against the program's folder, never the cwd).
    static Library loadFrom(const std::filesystem::path& folder, std::string_view bareName);

    bool isLoaded() const { return handle_ != nullptr; }

    explicit operator bool() const { return isLoaded(); }

    // Why the last load failed; empty after a success.
    const std::string& error() const { return error_; }

    // Absolute path the library was loaded from.
    const std::filesystem::path& path() const { return path_; }

    void* symbol(const char* name) const;

    // Typed symbol lookup: lib.function<int (*)(int)>("Name").
    template <typename F> F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }

    void unload();

    void* handle() const { return handle_; }

    // Gives up ownership: the library stays loaded and the caller owns the returned handle.
    void* release();

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

} // namespace platform
