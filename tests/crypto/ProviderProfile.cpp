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
constexpr int32_t kFileSystem = 4;

void writeFile(const fs::path& path, const std::vector<uint8_t>& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace

ProviderProfile::ProviderProfile(int holders)
    : folder_(ProviderFolder::all())
{
    fs::copy_file(platform::programFolder() / "fixtures" / "obel-test" / "libObel.so",
                  folder_.path() / "libObel.so",
                  fs::copy_options::overwrite_existing);
    work_ = folder_.path() / "work";
    fs::create_directories(work_ / "certificates");
    writeMachineSettings((work_ / "certificates").string());
    for (int i = 0; i < holders; ++i) {
        const fs::path keys = work_ / ("holder-" + std::to_string(i));
        platform::RegistryKey key;
        key.create(platform::HKEY_CURRENT_USER, std::string(kKeyFolders) + "\\Role" + std::to_string(i));
        key.writeString("Path", keys.string());
        key.writeDword("OrderNumber", static_cast<platform::DWORD>(i));

        namespace der = fennix::der;
        cms_test::CertificateOptions options;
        const std::string name = "Holder " + std::to_string(i);
        options.subject = {{"2.5.4.10", "Платник"}, {"2.5.4.3", name}, {"2.5.4.6", "UA"}};
        options.serial = 0x9000 + static_cast<uint64_t>(i);
        options.keyUsage = 0x01 | 0x10;
        const cms_test::DstuSigner signer = cms_test::makeDstuSigner(6, name, options);
        fennix::PrivateKeyModel model;
        model.signing = signer.key;
        writeFile(keys / "Key-6.dat", fennix::protectPrivateKey(model, kPassword, 1000));
        writeFile(work_ / "certificates" / ("holder-" + std::to_string(i) + ".cer"), signer.certificate);
        certificates_.push_back(signer.certificate);
    }
    qax::SetCryptoLibraryFolder(folder_.path());
}

ProviderProfile::~ProviderProfile()
{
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
    TarvelDoubleState* state = attachTarvelDouble(folder_.path());
    if (state == nullptr) {
        return false;
    }
    state->answerWhenEmpty = 1;
    return true;
}

} // namespace qaxtest
