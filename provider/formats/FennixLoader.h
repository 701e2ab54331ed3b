#pragma once

// Loading the object-model library libFennix.so from the provider's own folder, with a process-wide
// reference count: the first load runs PKIInitialize, every load runs it again, the last unload runs
// PKIFinalize and unloads the library.

#include "ext/Fennix.h"

#include <filesystem>

namespace nostrel {

// 0 success (the result of PKIInitialize), 5 when the library or one of its entry points is missing.
int LoadFennix();
// 0 when nothing is loaded or other loads remain; otherwise the result of PKIFinalize.
int UnloadFennix();
// The result of PKIGetInterface, or 6 when the library is not loaded.
int GetFennixInterface(FnxInterface** out);

// The folder the library is loaded from: the provider's own folder unless a test points elsewhere.
void setFennixFolder(const std::filesystem::path& folder);

} // namespace nostrel
