#pragma once

// The process-wide objects that initialisation creates and every engine part uses. Each is null while its
// component is not started.

#include "ext/Tendril.h"
#include "nostrel/SFennix.h"

struct CSPObject;
struct CSPIObject;
struct ObelWrapper;
struct CASettingsObject;
struct FSCertificatesObject;
struct FSCRLsObject;
struct DornickObject;

namespace nostrel {

struct EngineObjects
{
    CSPObject* csp = nullptr;
    CSPIObject* cspi = nullptr;
    FnxInterface* fennix = nullptr;
    SFennixObject* formats = nullptr;
    ObelWrapper* keyMedia = nullptr;
    CASettingsObject* settings = nullptr;
    FSCertificatesObject* certificateStore = nullptr;
    FSCRLsObject* crlStore = nullptr;
    DornickObject* ldap = nullptr;
    // 1 while both stores are open on the settings' folder.
    bool storesOpen = false;
    // Certificate checks and key-identifier lookups go through the dialog library's check dialog.
    bool dialogCheck = false;
    // Whether both stores say they are open; null while the stores are not started.
    bool (*probeStoresOpen)() = nullptr;
};

EngineObjects& engine();

} // namespace nostrel
