#pragma once

// A provider folder of one test holding a copy of a stub provider as libNostrel.so; the binding is pointed at
// it for the test's length and pointed back at the program's folder afterwards.

#include "client/core/Crypto.h"
#include "tests/crypto/NostrelStub.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace qaxtest {

class StubProviderFolder
{
public:
    // stubFile: a built stub library, or empty for a folder without any provider.
    explicit StubProviderFolder(const std::filesystem::path& stubFile)
    {
        folder_ = std::filesystem::path(dir_.path().toStdString());
        if (!stubFile.empty()) {
            std::filesystem::copy_file(stubFile, library());
        }
        qax::SetCryptoLibraryFolder(folder_);
    }

    ~StubProviderFolder()
    {
        qax::FinalizeCryptoLibrary();
        qax::SetCryptoLibraryFolder({});
    }

    StubProviderFolder(const StubProviderFolder&) = delete;
    StubProviderFolder& operator=(const StubProviderFolder&) = delete;

    std::filesystem::path library() const { return folder_ / qax::CRYPTO_LIBRARY_NAME; }

    // Whether this folder's copy is loaded in the process.
    bool loaded() const
    {
        void* h = ::dlopen(library().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) {
            ::dlclose(h);
        }
        return h != nullptr;
    }

    // The loaded copy's state; nullptr while it is not loaded.
    NostrelStubState* state() const
    {
        void* h = ::dlopen(library().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return nullptr;
        }
        auto get = reinterpret_cast<NostrelStubState* (*)()>(::dlsym(h, "NostrelStubGetState"));
        ::dlclose(h);
        return get != nullptr ? get() : nullptr;
    }

private:
    QTemporaryDir dir_;
    std::filesystem::path folder_;
};

} // namespace qaxtest
