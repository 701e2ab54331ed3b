/*
 * Builds a temporary provider folder for one test by copying the named libraries from the
 * program's folder, and deletes the folder with its contents on destruction. all() lists the
 * eleven names the provider loads, and allBut() drops one so a test can run with that library
 * missing. libTarvel.so is the one name copied from a different file, libTarvelDouble.so.
 */
#include "ProviderFolder.h"

#include "platform/Library.h"

#include <algorithm>
#include <cstdlib>

namespace qaxtest {

std::vector<std::string> ProviderFolder::all()
{
    return {"libNostrel.so",
            "libqaxplatform.so",
            "libFennix.so",
            "libQuillon.so",
            "libQuilmark.so",
            "libQuillix.so",
            "libUlva.so",
            "libObel.so",
            "libDornick.so",
            "libTendril.so",
            "libTarvel.so"};
}

std::vector<std::string> ProviderFolder::allBut(const std::string& left)
{
    std::vector<std::string> names = all();
    // Erases every entry equal to left, so allBut("libUlva.so") gives ten names, and a name not in
    // the list gives all eleven back.
    names.erase(std::remove(names.begin(), names.end(), left), names.end());
    return names;
}

ProviderFolder::ProviderFolder(const std::vector<std::string>& libraries)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qax-provider-XXXXXX").string();
    // If mkdtemp fails, path_ stays empty, nothing is copied and the destructor has nothing to
    // remove.
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    path_ = pattern;
    const std::filesystem::path bin = platform::programFolder();
    for (const std::string& name : libraries) {
        const std::string source = name == "libTarvel.so" ? "libTarvelDouble.so" : name;
        // copy_file without an error_code throws on failure, for example when the source was not
        // built or when a name listed twice already exists in the folder.
        std::filesystem::copy_file(bin / source, path_ / name);
    }
}

ProviderFolder::~ProviderFolder()
{
    std::error_code ignored;
    if (!path_.empty()) {
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace qaxtest
