// Windows still to be built: each shows nothing and reports a cancelled dialog, so the operations that reach
// them return 0 and leave the caller's outputs as they were.
#include "ShowRoutines.h"

namespace tarvel {

bool ShowReadKey(
    ObelWrapper*, const KeyMediaSelection*, KeyMediaSelection*, bool, bool, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowWriteKey(ObelWrapper*, const KeyMediaSelection*, KeyMediaSelection*, bool*, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowChangeKeyPassword(
    ObelWrapper*, const KeyMediaSelection*, KeyMediaSelection*, QString*, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowDBAuth(QString*, QString*, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowProxyAuth(QString*, QString*, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowSettings(TarvelContext*, bool, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowGetCertificates(
    TarvelContext*, bool, int, int, int, int, const QString&, bool, bool, HandleList*, bool, const QString&, uintptr_t)
{
    return false;
}

bool ShowEMailGetCertificates(TarvelContext*,
                              bool,
                              int,
                              int,
                              int,
                              int,
                              const QString&,
                              bool,
                              const HandleList*,
                              HandleList*,
                              bool,
                              const QString&,
                              uintptr_t)
{
    return false;
}

bool ShowGetOrCheckCertificate(TarvelContext*,
                               FnxCertificate**,
                               const char*,
                               const uint8_t*,
                               int,
                               bool,
                               const char* const*,
                               const uint8_t* const*,
                               const SYSTEMTIME*,
                               bool,
                               bool,
                               bool,
                               int32_t*,
                               bool,
                               const QString&,
                               uintptr_t)
{
    return false;
}

void ShowCertificates(TarvelContext*, bool, bool, const QString&, uintptr_t) {}

void ShowCRLs(TarvelContext*, bool, const QString&, uintptr_t) {}

bool ShowHostSettings(TarvelContext*, const DataBlob*, DataBlob*, bool, const QString&, uintptr_t)
{
    return false;
}

void ShowCRL(SFennixObject*, FnxCRL*, bool, const QString&, uintptr_t) {}

void ShowCR(SFennixObject*, FnxRequest*, bool, const QString&, uintptr_t) {}

void ShowCRData(SFennixObject*, const DataBlob*, int, bool, const QString&, uintptr_t) {}

void ShowChangeCSRequest(SFennixObject*, FnxObject*, bool, const QString&, uintptr_t) {}

void ShowTSRequest(SFennixObject*, const DataBlob*, bool, const QString&, uintptr_t) {}

void ShowTS(SFennixObject*, FnxSignedData*, bool, const QString&, uintptr_t) {}

void ShowPKeyInfo(SFennixObject*, FnxPrivateKey*, bool, const QString&, uintptr_t) {}

} // namespace tarvel
