#pragma once

// The provider's settings object: reads and writes the settings groups as the fixed records of
// nostrel/CASettings.h, over the platform registry or over Ulva's registry files. The C object handed to
// the dialog library is `object()`; its table forwards to the members below.

#include "provider/core/settings/RegistryFunctions.h"

#include "nostrel/CASettings.h"
#include "nostrel/KeyMedia.h"

#include <cstddef>
#include <cstdint>

namespace nostrel {

class CASettings
{
public:
    // Takes one Ulva reference whenever the library can be loaded (whatever useUlva says); works over
    // Ulva's table when it is loaded and useUlva is set. workDir may be NULL.
    CASettings(RegHKEY hive, const char* path, int useUlva, const char* workDir);
    ~CASettings();
    CASettings(const CASettings&) = delete;
    CASettings& operator=(const CASettings&) = delete;

    CASettingsObject* object() { return &object_; }

    // The settings object behind a C object this class made; nullptr for any other pointer.
    static CASettings* from(CASettingsObject* object);

    void SetRoot(RegHKEY hive, const char* path);
    void GetRoot(RegHKEY* hive, char* path) const;
    int32_t GetFileStore(FileStoreSettings* out);
    int32_t SetFileStore(const FileStoreSettings* in);
    int32_t GetProxy(ProxySettings* out);
    int32_t SetProxy(const ProxySettings* in);
    int32_t GetTSP(TSPSettings* out);
    int32_t SetTSP(const TSPSettings* in);
    int32_t GetOCSP(OCSPSettings* out);
    int32_t SetOCSP(const OCSPSettings* in);
    int32_t GetLDAP(LDAPSettings* out);
    int32_t SetLDAP(const LDAPSettings* in);
    int32_t GetMode(int32_t* offline);
    int32_t SetMode(const int32_t* offline);
    int32_t SetKeyMedia(const KeyMediaSelection* in);
    int32_t GetKeyMedia(KeyMediaSelection* out);
    int32_t CopyTree(RegHKEY targetRoot, const char* prefix);
    int32_t GetCMP(CMPSettings* out);
    int32_t SetCMP(const CMPSettings* in);
    int32_t IsStandardOnlineMode() const;
    void UseUlva(int32_t use);
    void SetWorkingDirectory(const char* dir);

    bool usesUlva() const { return registry_ == &ulvaRegistry(); }

private:
    class Session;

    CASettingsObject object_;
    uint32_t magic_;
    RegHKEY root_ = nullptr;
    char path_[CAS_PATH_SIZE] = {};
    char workDir_[CAS_WORKDIR_SIZE] = {};
    const RegistryFunctions* registry_ = nullptr;
    bool holdsUlva_ = false;
};

// Copies root\name with every subkey and value to targetRoot\targetName through the platform registry.
// True when everything was copied.
bool copyRegistryTree(RegHKEY root, const char* name, RegHKEY targetRoot, const char* targetName);

} // namespace nostrel
