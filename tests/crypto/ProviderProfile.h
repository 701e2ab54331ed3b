#pragma once

// The real provider for the client's crypto manager: a provider folder with everything the provider loads
// (the key-media library's test build, the dialog-library double answering every status check with success),
// its settings in a registry of the run's own, and the key holders of a profile: each a DSTU 4145 key in a
// container in its own key folder (device i of the file-system medium) with its certificate in the store.

#include "client/core/Interfaces.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "tests/provider/ProviderFolder.h"
#include "tests/provider/SettingsWriter.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qaxtest {

class ProviderProfile
{
public:
    static constexpr const char* kPassword = "key-password";

    // A key holder's DSTU 4145 key (the container's signing key) and its certificate.
    struct Holder
    {
        fennix::DstuKeyMaterial key;
        std::vector<uint8_t> certificate;
    };

    // holders: key holders made, each with signing and key agreement.
    explicit ProviderProfile(int holders);
    // Key holders given, and certificates of others (senders) in the store beside theirs.
    ProviderProfile(const std::vector<Holder>& holders, const std::vector<std::vector<uint8_t>>& others);
    ~ProviderProfile();
    ProviderProfile(const ProviderProfile&) = delete;
    ProviderProfile& operator=(const ProviderProfile&) = delete;

    // Points the client's binding at this folder's provider (until destruction).
    const std::filesystem::path& folder() const { return folder_.path(); }

    const std::vector<uint8_t>& certificate(int holder) const { return certificates_[static_cast<size_t>(holder)]; }

    // The medium of a holder's key: the file-system medium's device of its folder.
    qax::TKeyMedia media(int holder) const;

    // Once the provider is loaded: every dialog of the double answers with success.
    bool answerEveryCheck() const;

private:
    void addHolder(const Holder& holder);

    ScopedRegistry registry_;
    ProviderFolder folder_;
    std::filesystem::path work_;
    std::vector<std::vector<uint8_t>> certificates_;
};

} // namespace qaxtest
