#pragma once

// Bringing the whole provider up and down: the algorithm adapters, the object model and its facade, then the
// engine's components, each with its own counted start and stop (the first start creates, the last stop
// destroys). Codes: 6 an object cannot be made; 3 a library cannot be loaded or an adapter fails to start;
// 34 an adapter's generator cannot be seeded; 33 the object model gives no interface; 65535 the connectors give
// no interface or the dialog library gives no dialog object. 4 (settings unreadable) counts as success.

#include <cstdint>

namespace nostrel {

// Feature flags of InitializeProvider.
inline constexpr int32_t kLoadDialogs = 0x001;
inline constexpr int32_t kLoadLdap = 0x002;
inline constexpr int32_t kLoadConnectors = 0x004;
inline constexpr int32_t kDialogChecks = 0x100;
inline constexpr int32_t kDownloadProgress = 0x200;
inline constexpr int32_t kSilentFeatures = kLoadDialogs | kLoadLdap | kLoadConnectors;
inline constexpr int32_t kInteractiveFeatures = kSilentFeatures | kDialogChecks | kDownloadProgress;

int32_t InitializeProvider(int32_t flags);
int32_t FinalizeProvider();

// 1 for an ordinary process, 0 for a service process.
int32_t IsRunningAsService();

int32_t InitializeParameters();
void FinalizeParameters();
// Whether the protection routines may run.
bool parametersStarted();

} // namespace nostrel
