// Windows still to be built: each shows nothing and reports a cancelled dialog, so the operations that reach
// them return 0 and leave the caller's outputs as they were.
#include "ShowRoutines.h"

namespace tarvel {

void ShowCR(SFennixObject*, FnxRequest*, bool, const QString&, uintptr_t) {}

void ShowCRData(SFennixObject*, const DataBlob*, int, bool, const QString&, uintptr_t) {}

void ShowChangeCSRequest(SFennixObject*, FnxObject*, bool, const QString&, uintptr_t) {}

void ShowTSRequest(SFennixObject*, const DataBlob*, bool, const QString&, uintptr_t) {}

void ShowTS(SFennixObject*, FnxSignedData*, bool, const QString&, uintptr_t) {}

void ShowPKeyInfo(SFennixObject*, FnxPrivateKey*, bool, const QString&, uintptr_t) {}

} // namespace tarvel
