#pragma once

// The provider's own folder: every outside library is loaded from there by absolute path.

#include <filesystem>

namespace nostrel {

// The folder of the module the engine is linked into (libNostrel.so), unless one was set.
std::filesystem::path providerFolder();
// Points the loaders elsewhere (a test's assembled provider folder); empty restores the default.
void setProviderFolder(const std::filesystem::path& folder);

} // namespace nostrel
