/*
 * Builds a real provider folder for the crypto tests. The constructor copies the key-media
 * library's test build into the folder, writes machine settings that name the work folder's
 * certificate store, adds each holder, writes the others' certificates beside theirs, and only
 * then points the client's binding at the folder. Each holder gets a registry entry naming its own
 * key folder, a password-protected key container in it and a certificate file in the store. A
 * holder's index is its position in certificates_, so media(i) and certificate(i) describe the
 * same holder. The destructor finalizes the library before clearing the binding's folder.
 */
#include "ProviderProfile.h"

#include "client/core/Crypto.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "tests/cms/CmsTestSupport.h"
#include "tests/formats/TestCertificates.h"
#include "tests/provider/TarvelDouble.h"

#include "platform/Library.h"
#include "platform/Registry.h"

#include <fstream>
#include <string>

namespace qaxtest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyFolders = "Software\\Velmora\\Key Medias\\File System\\Folders";
// TypeIndex set on every medium that media() returns.
constexpr int32_t kFileSystem = 4;

void writeFile(const fs::path& path, const std::vector<uint8_t>& data)
{
    // Creates the holder's key folder or the certificates folder on first use, so the write below
    // has somewhere to land.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any later step reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace

// registry_ is declared before folder_, so the run's own registry exists before the folder is made
// and outlives it on destruction.
ProviderProfile::ProviderProfile(const std::vector<Holder>& holders, const std::vector<std::vector<uint8_t>>& others)
    : folder_(ProviderFolder::all())
{
    fs::copy_file(platform::programFolder() / "fixtures" / "obel-test" / "libObel.so",
                  folder_.path() / "libObel.so",
                  fs::copy_options::overwrite_existing);
    work_ = folder_.path() / "work";
    fs::create_directories(work_ / "certificates");
    // The settings are written before any holder, so every certificate file lands in the store
    // they name.
    writeMachineSettings((work_ / "certificates").string());
    for (const Holder& holder : holders) {
        addHolder(holder);
    }
    for (size_t i = 0; i < others.size(); ++i) {
        writeFile(work_ / "certificates" / ("other-" + std::to_string(i) + ".cer"), others[i]);
    }
    // Done last, once every key, certificate and setting is in place.
    qax::SetCryptoLibraryFolder(folder_.path());
}

// Delegates to the empty profile and then adds made holders one by one, so the folder and settings
// exist before the first key is written.
ProviderProfile::ProviderProfile(int holders)
    : ProviderProfile(std::vector<Holder>{}, {})
{
    for (int i = 0; i < holders; ++i) {
        cms_test::CertificateOptions options;
        const std::string name = "Holder " + std::to_string(i);
        options.subject = {{"2.5.4.10", "Платник"}, {"2.5.4.3", name}, {"2.5.4.6", "UA"}};
        // Distinct serials per holder: holder 0 gets 0x9000, holder 2 gets 0x9002.
        options.serial = 0x9000 + static_cast<uint64_t>(i);
        options.keyUsage = 0x01 | 0x10;
        const cms_test::DstuSigner signer = cms_test::makeDstuSigner(6, name, options);
        addHolder({signer.key, signer.certificate});
    }
}

// Holder i: its key in a container in its own key folder (device i of the file-system medium), its
// certificate in the store.
void ProviderProfile::addHolder(const Holder& holder)
{
    // Taken before push_back, so the first holder is "0": registry key Role0, folder holder-0,
    // OrderNumber 0, and media(0) gives DevIndex 0.
    const std::string i = std::to_string(certificates_.size());
    const fs::path keys = work_ / ("holder-" + i);
    platform::RegistryKey key;
    key.create(platform::HKEY_CURRENT_USER, std::string(kKeyFolders) + "\\Role" + i);
    key.writeString("Path", keys.string());
    key.writeDword("OrderNumber", static_cast<platform::DWORD>(certificates_.size()));
    // Protecting the key draws random bytes through the object model's adapters, which a holder given from
    // files (no signer made in this process) has not installed yet.
    cms_test::installAdapters();
    fennix::PrivateKeyModel model;
    model.signing = holder.key;
    writeFile(keys / "Key-6.dat", fennix::protectPrivateKey(model, kPassword, 1000));
    writeFile(work_ / "certificates" / ("holder-" + i + ".cer"), holder.certificate);
    certificates_.push_back(holder.certificate);
}

ProviderProfile::~ProviderProfile()
{
    // The library is finalized while the folder still points here, and only then is the binding
    // reset to the program's folder.
    qax::FinalizeCryptoLibrary();
    qax::SetCryptoLibraryFolder({});
}

qax::TKeyMedia ProviderProfile::media(int holder) const
{
    qax::TKeyMedia m;
    m.TypeIndex = kFileSystem;
    m.DevIndex = holder;
    m.szPassword = QByteArray(kPassword);
    return m;
}

bool ProviderProfile::answerEveryCheck() const
{
    // Yields nullptr until the provider has loaded the double from this folder, and this returns
    // false in that case.
    TarvelDoubleState* state = attachTarvelDouble(folder_.path());
    if (state == nullptr) {
        return false;
    }
    state->answerWhenEmpty = 1;
    return true;
}

} // namespace qaxtest
