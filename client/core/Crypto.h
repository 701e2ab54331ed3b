// The binding of the crypto provider libNostrel.so: the library is loaded by absolute path from the
// program's folder (never through the linker's search path or the current folder), 23 of its exports are
// bound into one table, typed from the provider's own header, and the provider is initialised and
// finalised here. The crypto manager is the only user. GUI thread only; the handle and the table have no lock.
#pragma once

#include "nostrel/nostrel.h"

#include <filesystem>

namespace qax {

// The bound entry points, in this order; a missing one rejects the whole library.
#define QAX_CRYPTO_FUNCTIONS(X)                                                                                        \
    X(NstInitialize)                                                                                                   \
    X(NstFinalize)                                                                                                     \
    X(NstSetSettings)                                                                                                  \
    X(NstReadPrivateKey)                                                                                               \
    X(NstFreeCertOwnerInfo)                                                                                            \
    X(NstGetPrivateKeyMedia)                                                                                           \
    X(NstShowOwnCertificate)                                                                                           \
    X(NstResetPrivateKey)                                                                                              \
    X(NstSelectGatewayCert)                                                                                            \
    X(NstGetCertOwnerInfo)                                                                                             \
    X(NstFindClientCert)                                                                                               \
    X(NstFindGatewayCert)                                                                                              \
    X(NstProtectData)                                                                                                  \
    X(NstAllocateData)                                                                                                 \
    X(NstFreeData)                                                                                                     \
    X(NstShowProtectDataInfo)                                                                                          \
    X(NstFreeProtectDataInfo)                                                                                          \
    X(NstChangePrivateKeyPassword)                                                                                     \
    X(NstBackupPrivateKey)                                                                                             \
    X(NstDestroyPrivateKey)                                                                                            \
    X(NstShowCertificates)                                                                                             \
    X(NstShowCRLs)                                                                                                     \
    X(NstGetErrorDescr)

struct TCryptoFunctions
{
#define QAX_CRYPTO_FIELD(name) decltype(&::name) name = nullptr;
    QAX_CRYPTO_FUNCTIONS(QAX_CRYPTO_FIELD)
#undef QAX_CRYPTO_FIELD
};

// The provider library's file name.
inline constexpr const char* CRYPTO_LIBRARY_NAME = "libNostrel.so";
// Raised by InitializeCryptoLibrary (as qax::Error).
inline constexpr const char* CRYPTO_LOAD_ERROR = "Can not load crypto library.";
inline constexpr const char* CRYPTO_INIT_ERROR = "Невідома помилка при завантажені криптобібліотеки.";

// True when the library is (or already was) loaded with all 23 entries; false, with nothing left loaded,
// when the file is missing, cannot be loaded or lacks an entry.
bool LoadCryptoLibrary();

// The table while the library is loaded, nullptr otherwise.
const TCryptoFunctions* CryptoFunctions();

// Loads the library when needed and initialises the provider (Silent: no boxes of its own). Raises qax::Error
// CRYPTO_LOAD_ERROR when the library cannot be bound, CRYPTO_INIT_ERROR when NstInitialize fails (the library
// then stays loaded until FinalizeCryptoLibrary).
void InitializeCryptoLibrary(bool Silent);

// Finalises the provider and unloads the library; nothing when it is not loaded.
void FinalizeCryptoLibrary();

// Unloads the library and forgets the table; nothing when it is not loaded.
void UnloadCryptoLibrary();

// Test seam: the folder the library is loaded from; empty (the default) is the program's folder.
void SetCryptoLibraryFolder(const std::filesystem::path& Folder);

} // namespace qax
