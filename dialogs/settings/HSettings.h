#pragma once

// The provider's settings groups kept in a registry file of libUlva.so instead of the registry: the host-settings
// dialog opens one over a settings image (the bytes of a registry file), reads and writes the groups and reads the
// file back as the new image.
//
// Two layouts of the settings key live side by side: the current one (the names the provider's settings object
// uses) and an older one. A Get takes the current layout and, when the group is not complete there, copies it over
// from the older one; a Set writes both (CMP exists in the current layout only). Address texts are kept whole.
//
// The object's registry files live in a folder of its own (0700, files 0600), so that neither the provider's Ulva
// files nor another object's are touched; Ulva is pointed at it around each operation and back to its default
// afterwards. Destroying the object deletes the file and the folder. Results: 1 success, 0 failure; every
// operation fails at once while the library could not be bound or the object is not open.

#include "RegistryFileLibrary.h"

#include "nostrel/CASettings.h"
#include "nostrel/SFennix.h"

#include <cstdint>
#include <filesystem>

namespace tarvel {

class HSettings
{
public:
    // Predefined-key values of the hives Open accepts (0 stands for HKEY_USERS).
    static constexpr uint32_t kHiveCurrentUser = 0x80000001u;
    static constexpr uint32_t kHiveLocalMachine = 0x80000002u;
    static constexpr uint32_t kHiveUsers = 0x80000003u;
    static constexpr uint32_t kPathChars = CAS_PATH_SIZE - 1;

    // image and pathOverride may be NULL; Open runs when the library binds (its result is dropped).
    HSettings(const DataBlob* image, uint32_t hive, const char* pathOverride);
    ~HSettings();
    HSettings(const HSettings&) = delete;
    HSettings& operator=(const HSettings&) = delete;

    // Chooses the root and the paths of the hive and, with an image, replaces the file behind the root by it.
    // A file an earlier Open wrote is deleted first. A pathOverride longer than the path room is refused.
    int Open(const DataBlob* image, uint32_t hive, const char* pathOverride);

    int GetFileStore(FileStoreSettings* out);
    int SetFileStore(const FileStoreSettings* in);
    int GetProxy(ProxySettings* out);
    int SetProxy(const ProxySettings* in);
    int GetTSP(TSPSettings* out);
    int SetTSP(const TSPSettings* in);
    int GetOCSP(OCSPSettings* out);
    int SetOCSP(const OCSPSettings* in);
    int GetLDAP(LDAPSettings* out);
    int SetLDAP(const LDAPSettings* in);
    int GetMode(int32_t* offline);
    int SetMode(const int32_t* offline);
    int GetCMP(CMPSettings* out);
    int SetCMP(const CMPSettings* in);

    // The whole registry file behind the root as a new image (released with FreeBlob).
    int SaveToBlob(DataBlob* out);
    static void FreeBlob(DataBlob* blob);

    bool isOpen() const { return table_ != nullptr && root_ != nullptr; }

    // The file behind the root (empty when not open); tests look at it.
    std::filesystem::path registryFile();

    struct Field;
    struct Group;

private:
    class FolderScope;

    UlvaHKEY openBaseKey(int scheme);
    bool readDword(const char* subkey, const char* name, int32_t* out, int scheme);
    bool readString(const char* subkey, const char* name, char* buffer, uint32_t max, int scheme);
    bool writeDword(const char* subkey, const char* name, uint32_t value, int scheme);
    bool writeString(const char* subkey, const char* name, const char* text, int scheme);
    bool readGroup(const Group& group, void* record, int scheme);
    bool writeGroup(const Group& group, const void* record, int scheme);
    int get(const Group& group, void* record);
    int set(const Group& group, const void* record);
    void deleteFile();

    UlvaTable* table_ = nullptr;
    UlvaHKEY root_ = nullptr;
    char currentPath_[CAS_PATH_SIZE] = {};
    char oldPath_[CAS_PATH_SIZE] = {};
    std::filesystem::path folder_;
};

} // namespace tarvel
