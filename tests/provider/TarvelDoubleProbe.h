#pragma once

// Counts of the dialog-library double loaded from a folder, for tests that include the provider's own C header
// (which cannot share a translation unit with the dialog library's): -1 when the double is not loaded there.

#include <filesystem>

namespace qaxtest {

int tarvelDoubleInterfaces(const std::filesystem::path& folder);
int tarvelDoubleReleases(const std::filesystem::path& folder);

} // namespace qaxtest
