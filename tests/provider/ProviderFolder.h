#pragma once

// A provider folder assembled for one test from the built libraries: each named library is copied from the
// build's bin folder (the dialog-library double as libTarvel.so); a library left out is a missing one. The
// folder is removed again at the end.

#include <filesystem>
#include <string>
#include <vector>

namespace qaxtest {

class ProviderFolder
{
public:
    // Everything the provider loads.
    static std::vector<std::string> all();
    static std::vector<std::string> allBut(const std::string& left);

    explicit ProviderFolder(const std::vector<std::string>& libraries);
    ~ProviderFolder();
    ProviderFolder(const ProviderFolder&) = delete;
    ProviderFolder& operator=(const ProviderFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace qaxtest
