// The own-key and key-medium exports through libNostrel.so in an assembled provider folder with the key-media
// library's test build: profile key folders registered as the file-system medium's devices, the protected
// medium with its own password and the hardware medium; the dialogs answered by the scripted double.

#include "../cms/CmsTestSupport.h"
#include "../formats/TestCertificates.h"
#include "../support/CaServer.h"
#include "../support/FacadeTestSupport.h"
#include "../support/TestPki.h"
#include "../support/TestPkiStores.h"
#include "ProviderFolder.h"
#include "SettingsWriter.h"
#include "TarvelDouble.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/DstuParameters.h"
#include "outside/fennix/PrivateKeyModel.h"
#include "provider/core/settings/CASettings.h"

#include "nostrel/KeyMedia.h"
#include "nostrel/SFennix.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qaxtest::ProviderFolder;
using Bytes = std::vector<uint8_t>;

// Type indexes as the dialog double returns them and as KeyMediaParams.TypeIndex carries them. The
// protected medium keeps its items as files under work_/protected, and the tests put
// hardware-medium keys under work_/protected/hardware.
constexpr int32_t kFileSystem = 4;
constexpr int32_t kProtected = 5;
constexpr int32_t kHardware = 6;
// The password that opens the protected and the hardware medium. Any other text, such as "wrong",
// makes those media fail with code 18 in the tests below.
constexpr const char* kDevicePassword = "12345678";
// Registry key under HKEY_CURRENT_USER where registerKeyFolders creates one Role<i> subkey per
// profile folder.
constexpr const char* kKeyFolders = "Software\\Velmora\\Key Medias\\File System\\Folders";

// Reads the whole file as raw bytes. A file that does not exist gives an empty vector, so
// comparing with expected bytes still fails cleanly instead of throwing.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, so a test can write straight into a folder that does not exist
// yet, such as protected/hardware. An existing file is truncated and replaced.
void writeFile(const fs::path& path, const Bytes& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The provider hands back its texts in cp1251, so expected messages written here in UTF-8 are
// converted before they are compared with the output buffers.
std::string cp(const char* utf8)
{
    return platform::utf8ToCp1251(utf8);
}

// Builds the text of a failure box: the operation, a period and line break, a fixed label, then
// the table text. The code argument is ignored; it only records at the call site which error code
// the text belongs to.
std::string boxText(const char* operation, int32_t code, const char* table)
{
    (void)code;
    return std::string(operation) + ".\nОпис помилки: " + table;
}

using InitializeFn = int32_t (*)(int32_t, int32_t*, char*);
using FinalizeFn = void (*)();
using DialogFn = int32_t (*)();
using ReadKeyFn =
    int32_t (*)(const char*, const KeyMediaParams*, CertOwnerInfo*, int32_t*, char*, void*, int32_t*, char*);
using OwnerInfoFn = int32_t (*)(const void*, int32_t, CertOwnerInfo*, int32_t*, char*, int32_t*, char*);
using FreeOwnerInfoFn = void (*)(CertOwnerInfo*);
using ProtectFn = int32_t (*)(const void*,
                              int32_t,
                              void**,
                              int32_t*,
                              uint32_t,
                              const char*,
                              const void*,
                              int32_t,
                              void*,
                              void**,
                              int32_t*,
                              int32_t*,
                              char*);

// Each test gets a fresh assembled provider folder, a scoped registry, work folders for keys and
// certificates, and its own load of the provider library. The library is finalised in TearDown, so
// state such as a held key never reaches the next test.
class KeyMediumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means the provider folder could not be assembled, and nothing after this
        // could work.
        ASSERT_FALSE(folder_.path().empty());
        // The test build of the key-media library in place of the product's.
        fs::copy_file(platform::programFolder() / "fixtures" / "obel-test" / "libObel.so",
                      folder_.path() / "libObel.so",
                      fs::copy_options::overwrite_existing);
        // work_ holds the profile key folders (buh, dir), the protected medium's folder and the
        // certificate store, all inside the per-test provider folder.
        work_ = folder_.path() / "work";
        fs::create_directories(work_ / "certificates");
        ::setenv("QAX_OBEL_TEST_MEDIA", (work_ / "protected").c_str(), 1);
        // Machine settings point the certificate store at work_/certificates, which is where
        // install() and the tests drop .cer files.
        ASSERT_TRUE(qaxtest::writeMachineSettings((work_ / "certificates").string()));
        // buh becomes device 0 and dir becomes device 1 of the file-system medium; device 7, used
        // by several tests, is therefore not registered.
        registerKeyFolders({work_ / "buh", work_ / "dir"});
        // The library is loaded last, once the copied key-media library, the settings and the
        // registry entries are all in place.
        library_ = platform::Library::loadFrom(folder_.path(), "libNostrel.so");
        ASSERT_TRUE(library_.isLoaded()) << library_.error();
    }

    void TearDown() override
    {
        // NstFinalize is called only on a loaded library, because a failed assertion in SetUp can
        // leave it unloaded.
        if (library_.isLoaded()) {
            fn<FinalizeFn>("NstFinalize")();
        }
        ::unsetenv("QAX_OBEL_TEST_MEDIA");
        ::unsetenv("QAX_OBEL_TEST_FAIL_WRITE");
        ::unsetenv("QAX_OBEL_TEST_NO_DELETE");
    }

    // The profile's key folders as the file-system medium's devices 0, 1, ...
    static void registerKeyFolders(const std::vector<fs::path>& folders)
    {
        // Folder i goes to subkey Role<i> with OrderNumber i, so the order of the vector is the
        // order of the devices. An ASSERT failure here returns only from this helper.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            platform::RegistryKey key;
            ASSERT_TRUE(
                key.create(platform::HKEY_CURRENT_USER, std::string(kKeyFolders) + "\\Role" + std::to_string(i)));
            key.writeString("Path", folders[i].string());
            key.writeDword("OrderNumber", static_cast<platform::DWORD>(i));
        }
    }

    // Looks up an export of the loaded provider library by name and returns it as the given
    // function-pointer type; the caller must pass a type that matches the export.
    template <typename F> F fn(const char* name) { return library_.function<F>(name); }

    // silent=true selects the mode without dialogs. The double is attached only after
    // NstInitialize succeeds, and tarvel_ stays null until then, so answer() and dialogs() may
    // only be used after this call.
    void initialise(bool silent)
    {
        int32_t code = -1;
        char text[1025] = {};
        ASSERT_EQ(fn<InitializeFn>("NstInitialize")(silent ? 1 : 0, &code, text), 1) << code;
        tarvel_ = qaxtest::attachTarvelDouble(folder_.path());
        ASSERT_NE(tarvel_, nullptr);
    }

    // Queues the next scripted dialog answer at answerCount, resetting the slot first so no field
    // carries over from an earlier use. There is no bound check against the answers array. The
    // reference lets a test fill further fields, such as password or selectSerial. The key
    // password is cut to fit and always stays terminated.
    TarvelDoubleAnswer& answer(int32_t result, int32_t type = 0, int32_t device = 0, const char* password = "")
    {
        TarvelDoubleAnswer& a = tarvel_->answers[tarvel_->answerCount++];
        a = TarvelDoubleAnswer{};
        a.result = result;
        a.typeIndex = type;
        a.deviceIndex = device;
        std::strncpy(a.keyPassword, password, sizeof a.keyPassword - 1);
        return a;
    }

    // Counts the recorded dialog calls for one slot since the double was attached. callCount is
    // not reset between calls to the provider, so counts add up over the whole test.
    int dialogs(int32_t slot) const
    {
        int n = 0;
        for (int32_t i = 0; i < tarvel_->callCount; ++i) {
            n += tarvel_->calls[i].slot == slot ? 1 : 0;
        }
        return n;
    }

    // Item n of the protected medium is the file Key-n.dat; the tests use item 6 throughout, like
    // the profile folders' Key-6.dat.
    fs::path protectedItem(int32_t item) const
    {
        return work_ / "protected" / ("Key-" + std::to_string(item) + ".dat");
    }

    // Members are destroyed in reverse order: library_ is unloaded first, then folder_ goes, and
    // the scoped registry, declared first, is restored last.
    qaxtest::ScopedRegistry registry_;
    ProviderFolder folder_{ProviderFolder::all()};
    fs::path work_;
    platform::Library library_;
    TarvelDoubleState* tarvel_ = nullptr;
};

TEST_F(KeyMediumTest, BackupCopiesTheContainerBetweenProfileFoldersAndAsksBeforeOverwriting)
{
    initialise(false);
    // Five bytes shaped like DER but not a real key; the backup copies the container byte for byte
    // without opening it, as the equality check after it shows.
    const Bytes container = {0x30, 0x03, 0x02, 0x01, 0x07};
    writeFile(work_ / "buh" / "Key-6.dat", container);
    // The recorder answers boxes in queue order: the first box gets No and the second gets Yes.
    platform::MessageBoxRecorder boxes(std::vector<int>{platform::IDNO, platform::IDYES});
    auto backup = fn<DialogFn>("NstBackupPrivateKey");

    // Two dialogs per backup: the source medium, then the destination. Their passwords differ, and
    // neither is checked against the container.
    answer(1, kFileSystem, 0, "source-password");
    answer(1, kFileSystem, 1, "destination-password");
    EXPECT_EQ(backup(), 1);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(readFile(work_ / "dir" / "Key-6.dat"), container);

    // A key already there: No ends the backup quietly and leaves it; Yes overwrites it.
    writeFile(work_ / "buh" / "Key-6.dat", {0x30, 0x00});
    answer(1, kFileSystem, 0);
    answer(1, kFileSystem, 1);
    // No to the overwrite question makes the backup return 0 and leaves the earlier copy in dir.
    EXPECT_EQ(backup(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "На носієві ключової інформамції вже записаний особистий ключ.\nПерезаписати його?");
    EXPECT_EQ(boxes.last().flags & platform::MB_TYPEMASK, platform::MB_YESNO);
    EXPECT_EQ(readFile(work_ / "dir" / "Key-6.dat"), container);
    answer(1, kFileSystem, 0);
    answer(1, kFileSystem, 1);
    // Yes overwrites dir/Key-6.dat with the new source bytes and returns 1.
    EXPECT_EQ(backup(), 1);
    EXPECT_EQ(boxes.count(), 2u);
    EXPECT_EQ(readFile(work_ / "dir" / "Key-6.dat"), Bytes({0x30, 0x00}));

    // Cancelling either dialog ends it without a box.
    answer(0);
    // A cancelled source dialog (result 0) ends the backup at once.
    EXPECT_EQ(backup(), 0);
    answer(1, kFileSystem, 0);
    // A cancelled destination dialog after a valid source ends it the same way, and neither case
    // shows a box.
    answer(0);
    EXPECT_EQ(backup(), 0);
    EXPECT_EQ(boxes.count(), 2u);
}

TEST_F(KeyMediumTest, BackupFromOrToTheHardwareMediumIsRefusedAndTheDialogShownAgain)
{
    initialise(false);
    writeFile(work_ / "buh" / "Key-6.dat", {0x30, 0x00});
    platform::MessageBoxRecorder boxes;
    auto backup = fn<DialogFn>("NstBackupPrivateKey");

    // Hardware as the source: a warning box, then the read dialog shown a second time, where the
    // queued cancel ends the backup.
    answer(1, kHardware, 0, kDevicePassword);
    answer(0);
    EXPECT_EQ(backup(), 0);
    EXPECT_EQ(dialogs(TARVEL_SLOT_ReadKey), 2);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "Резервне копіювання з захищеного носія ключової інформації не можливе");
    EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);

    // Hardware as the destination is refused the same way, but here the write dialog is the one
    // shown twice.
    answer(1, kFileSystem, 0);
    answer(1, kHardware, 0, kDevicePassword);
    answer(0);
    EXPECT_EQ(backup(), 0);
    EXPECT_EQ(dialogs(TARVEL_SLOT_WriteKey), 2);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().text, "Резервне копіювання на захищений носій ключової інформації не можливе");

    // A source without a key: the reading error.
    fs::remove(work_ / "buh" / "Key-6.dat");
    // Only one answer is queued: a source with no key gives the reading error with code 19, and
    // the backup ends without asking for a destination.
    answer(1, kFileSystem, 0);
    EXPECT_EQ(backup(), 0);
    ASSERT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при зчитуванні особистого ключа з носія ключової інформації",
                      19,
                      "Виникла помилка при зчитуванні особистого ключа з носія ключової інформації"));
}

TEST_F(KeyMediumTest, BackupReportsAWrongDevicePasswordAsDestroyDoes)
{
    initialise(false);
    writeFile(work_ / "buh" / "Key-6.dat", {0x30, 0x00});
    platform::MessageBoxRecorder boxes;
    auto backup = fn<DialogFn>("NstBackupPrivateKey");
    // Expected text for a wrong device password: the box reports code 18, the same code that
    // destroy reports for this case.
    const std::string wrongPassword = boxText("Виникла помилка при визначенні параметрів носія ключової інформації",
                                              18,
                                              "Виникла помилка при доступі до носія ключової інформації");
    // From the protected medium with a wrong device password.
    answer(1, kProtected, 0, "wrong");
    EXPECT_EQ(backup(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, wrongPassword);
    // Onto it.
    answer(1, kFileSystem, 0);
    answer(1, kProtected, 0, "wrong");
    EXPECT_EQ(backup(), 0);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().text, wrongPassword);
    // The refused write left nothing on the protected medium.
    EXPECT_FALSE(fs::exists(protectedItem(6)));
    // A device that is not there stays a medium failure.
    answer(1, kFileSystem, 7);
    EXPECT_EQ(backup(), 0);
    ASSERT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при визначенні параметрів носія ключової інформації",
                      17,
                      "Виникла помилка при роботі з носієм ключової інформації"));
}

TEST_F(KeyMediumTest, DestroyDeletesFromAFolderAndClearsTheProtectedMedium)
{
    initialise(false);
    platform::MessageBoxRecorder boxes;
    auto destroy = fn<DialogFn>("NstDestroyPrivateKey");

    // The test expects destroy on the folder to remove Key-6 and Key-17 but to leave Key-3.
    writeFile(work_ / "buh" / "Key-6.dat", {1});
    writeFile(work_ / "buh" / "Key-17.dat", {2});
    writeFile(work_ / "buh" / "Key-3.dat", {3});
    answer(1, kFileSystem, 0);
    EXPECT_EQ(destroy(), 1);
    EXPECT_FALSE(fs::exists(work_ / "buh" / "Key-6.dat"));
    EXPECT_FALSE(fs::exists(work_ / "buh" / "Key-17.dat"));
    EXPECT_TRUE(fs::exists(work_ / "buh" / "Key-3.dat"));

    // The protected medium clears itself whole; its device password must be right.
    writeFile(work_ / "buh" / "Key-6.dat", {4});
    // Put a key on the protected medium through a backup.
    answer(1, kFileSystem, 0);
    // A backup with the right device password is how a key is placed on the protected medium.
    answer(1, kProtected, 0, kDevicePassword);
    ASSERT_EQ(fn<DialogFn>("NstBackupPrivateKey")(), 1);
    ASSERT_TRUE(fs::exists(protectedItem(6)));
    // A wrong device password makes destroy fail with code 18, and item 6 stays.
    answer(1, kProtected, 0, "wrong");
    EXPECT_EQ(destroy(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при знищенні особистого ключа на носієві ключової інформації",
                      18,
                      "Виникла помилка при доступі до носія ключової інформації"));
    EXPECT_TRUE(fs::exists(protectedItem(6)));
    // A medium that cannot delete: 21, and the key stays.
    ::setenv("QAX_OBEL_TEST_NO_DELETE", "1", 1);
    answer(1, kProtected, 0, kDevicePassword);
    EXPECT_EQ(destroy(), 0);
    ::unsetenv("QAX_OBEL_TEST_NO_DELETE");
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при знищенні особистого ключа на носієві ключової інформації",
                      21,
                      "Носій ключової інформації не підтримує знищення даних"));
    EXPECT_TRUE(fs::exists(protectedItem(6)));
    // With the switch cleared, destroy succeeds and item 6 is gone.
    answer(1, kProtected, 0, kDevicePassword);
    EXPECT_EQ(destroy(), 1);
    EXPECT_FALSE(fs::exists(protectedItem(6)));
}

TEST_F(KeyMediumTest, AWrongContainerPasswordLeavesTheProtectedMediumAsItWas)
{
    initialise(false);
    platform::MessageBoxRecorder boxes;
    const Bytes container = {0x30, 0x03, 0x02, 0x01, 0x07};
    writeFile(work_ / "buh" / "Key-6.dat", container);
    answer(1, kFileSystem, 0);
    answer(1, kProtected, 0, kDevicePassword);
    ASSERT_EQ(fn<DialogFn>("NstBackupPrivateKey")(), 1);

    // keyPassword opens the device, and password carries the new container password. The five-byte
    // container is not a real key, so reprotecting fails with the parse error, code 33.
    TarvelDoubleAnswer& change = answer(1, kProtected, 0, kDevicePassword);
    std::strcpy(change.password, "NEWPASS1");
    EXPECT_EQ(fn<DialogFn>("NstChangePrivateKeyPassword")(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при зміні пароля захисту особистого ключа на носієві ключової інформації",
                      33,
                      "Виникла помилка при розборі чи формуванні даних (пошкоджені дані чи невірний формат)"));
    // The protected item is still the original bytes.
    EXPECT_EQ(readFile(protectedItem(6)), container);
    // The device still opens with its old password.
    answer(1, kProtected, 0, kDevicePassword);
    answer(1, kFileSystem, 1);
    EXPECT_EQ(fn<DialogFn>("NstBackupPrivateKey")(), 1);
    EXPECT_EQ(readFile(work_ / "dir" / "Key-6.dat"), container);
}

TEST_F(KeyMediumTest, ReadingTheOwnKeyWithMediaReportsEachFailure)
{
    // Silent mode with explicit media parameters, so no dialog and no box is involved; each
    // failure surfaces only in code and text.
    initialise(true);
    auto read = fn<ReadKeyFn>("NstReadPrivateKey");
    writeFile(work_ / "buh" / "Key-6.dat", {0x30, 0x03, 0x02, 0x01, 0x07});

    struct Case
    {
        int32_t type;
        int32_t device;
        const char* password;
        const char* check;
        int32_t code;
    };

    // Each row gives the medium, the device, the password, the confirmation and the expected code.
    // An empty confirmation is not compared; any non-empty one must equal the password exactly, so
    // "secreT" and "secret1" both give 2.
    const Case cases[] = {
        {kFileSystem, 0, "secret", "", 24},       // not a container that opens
        {kFileSystem, 0, "secret", "secreT", 2},  // confirmation differs
        {kFileSystem, 0, "secret", "secret1", 2}, // confirmation of another length
        {kFileSystem, 1, "secret", "secret", 19}, // no key in that folder
        {kFileSystem, 7, "secret", "", 17},       // no such device
        {kProtected, 0, "wrong", "", 18},         // the device's own password
        {kProtected, 0, kDevicePassword, "", 19}, // nothing on the medium
    };
    for (const Case& c : cases) {
        // The expected code labels the trace, so a failing row is easy to find.
        SCOPED_TRACE(c.code);
        KeyMediaParams media{};
        media.TypeIndex = c.type;
        media.DevIndex = c.device;
        std::strcpy(media.Password, c.password);
        std::strcpy(media.PasswordCheck, c.check);
        CertOwnerInfo info{};
        // A non-zero Filled proves that a failing read writes 0 into the owner record.
        info.Filled = 7;
        int32_t code = -1;
        char text[1025] = {};
        EXPECT_EQ(read(nullptr, &media, &info, nullptr, nullptr, nullptr, &code, text), 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(info.Filled, 0);
        // rfind with position 0 succeeds only when the text starts with the given prefix, so this
        // is a prefix check.
        EXPECT_EQ(std::string(text).rfind(cp("Виникла помилка при зчитуванні особистого ключа. "), 0), 0u) << text;
    }
}

TEST_F(KeyMediumTest, TheReadKeyDialogIsShownAgainAfterAFailureUntilCancelled)
{
    // The interactive form: a caption and no media parameters, so the read dialog asks. "secret"
    // does not open the five-byte container (code 24), a box is shown, the dialog comes back, and
    // the second answer cancels.
    initialise(false);
    platform::MessageBoxRecorder boxes;
    writeFile(work_ / "buh" / "Key-6.dat", {0x30, 0x03, 0x02, 0x01, 0x07});
    auto read = fn<ReadKeyFn>("NstReadPrivateKey");
    answer(1, kFileSystem, 0, "secret");
    answer(0);
    int32_t code = -1;
    // "stale" checks that the output text is overwritten and not appended to.
    char text[1025] = "stale";
    EXPECT_EQ(read("Caption", nullptr, nullptr, nullptr, nullptr, nullptr, &code, text), 0);
    EXPECT_EQ(dialogs(TARVEL_SLOT_ReadKey), 2);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при зчитуванні особистого ключа",
                      24,
                      "Виникла помилка при відкритті особистого ключа (невірний пароль чи ключ пошкоджений)"));
    // The failure stays in the outputs; only a cancel at once leaves them empty.
    EXPECT_EQ(code, 24);
    // A cancel on the very first dialog resets code to 0 and text to empty.
    answer(0);
    EXPECT_EQ(read("Caption", nullptr, nullptr, nullptr, nullptr, nullptr, &code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(boxes.count(), 1u);
    // The progress window was shown for the read and hidden again.
    EXPECT_EQ(dialogs(TARVEL_SLOT_ShowProcessState), 1);
    EXPECT_EQ(dialogs(TARVEL_SLOT_HideProcessState), 1);
}

TEST_F(KeyMediumTest, GetPrivateKeyMediaReturnsTheChosenMediumAndRefusesAnOverlongPassword)
{
    initialise(false);
    auto media = fn<int32_t (*)(const char*, KeyMediaParams*)>("NstGetPrivateKeyMedia");
    KeyMediaParams params{};
    // Filling the struct with 0x55 shows that every field is written, including the empty
    // PasswordCheck.
    std::memset(&params, 0x55, sizeof params);
    answer(1, kProtected, 0, kDevicePassword);
    EXPECT_EQ(media(nullptr, &params), 1);
    EXPECT_EQ(params.TypeIndex, kProtected);
    EXPECT_EQ(params.DevIndex, 0);
    EXPECT_STREQ(params.Password, kDevicePassword);
    EXPECT_STREQ(params.PasswordCheck, "");
    // A 64-character password is refused: the call returns 0 and Password comes back empty.
    answer(1, kProtected, 0, std::string(64, 'p').c_str());
    EXPECT_EQ(media(nullptr, &params), 0);
    EXPECT_STREQ(params.Password, "");
    // A cancelled dialog returns 0.
    answer(0);
    EXPECT_EQ(media(nullptr, &params), 0);
}

TEST_F(KeyMediumTest, OwnerInformationOfARichAndABareCertificate)
{
    initialise(true);
    auto ownerInfo = fn<OwnerInfoFn>("NstGetCertOwnerInfo");
    auto freeInfo = fn<FreeOwnerInfoFn>("NstFreeCertOwnerInfo");

    // A certificate with both owner codes and the gateway usage among its extended usages, so
    // gateway comes back as 1.
    store_test::CertPlan rich;
    rich.commonName = u"Платник";
    rich.edrpou = "12345678";
    rich.drfo = "1234567890";
    rich.extKeyUsages = {store_test::kTspUsage, store_test::kGatewayUsage, store_test::kOcspUsage};
    const Bytes richCert = store_test::makeCertificate(rich);
    CertOwnerInfo info{};
    int32_t gateway = -1;
    char ca[65] = "stale";
    int32_t code = -1;
    char text[1025] = {};
    ASSERT_EQ(ownerInfo(richCert.data(), static_cast<int32_t>(richCert.size()), &info, &gateway, ca, &code, text), 1)
        << text;
    EXPECT_EQ(code, 0);
    // Filled is 1 when the record holds data; freeInfo must be called afterwards to release it.
    EXPECT_EQ(info.Filled, 1);
    EXPECT_EQ(gateway, 1);
    EXPECT_EQ(std::string(info.ClientCN), cp("Платник"));
    EXPECT_STREQ(info.ClientEDRPOUCode, "12345678");
    EXPECT_STREQ(info.ClientDRFOCode, "1234567890");
    freeInfo(&info);

    // A certificate built from the default plan has no gateway usage and no codes: gateway is 0
    // and the EDRPOU field is empty rather than null.
    const Bytes bare = store_test::makeCertificate(store_test::CertPlan{});
    CertOwnerInfo bareInfo{};
    ASSERT_EQ(ownerInfo(bare.data(), static_cast<int32_t>(bare.size()), &bareInfo, &gateway, ca, &code, text), 1);
    EXPECT_EQ(gateway, 0);
    EXPECT_STREQ(bareInfo.ClientEDRPOUCode, "");
    freeInfo(&bareInfo);

    // Not a certificate.
    const uint8_t junk[] = {0x30, 0x01, 0x00};
    // Three bytes that are not a certificate give code 50 with the parse message.
    EXPECT_EQ(ownerInfo(junk, sizeof junk, &bareInfo, &gateway, ca, &code, text), 0);
    EXPECT_EQ(code, 50);
    EXPECT_EQ(std::string(text),
              cp("Виникла помилка при розборі сертифіката. Опис помилки: Сертифікат пошкоджений або не "
                 "може бути використаний"));
}

// A DSTU 4145 key in a container under kKeyPassword and its self-signed user certificate, which carries the
// gateway usage among others and the authority's identification code in its (issuer's) name.
constexpr const char* kKeyPassword = "key-password";

// A protected key container and the matching self-signed certificate, written to disk by
// install().
struct OwnKeyFixture
{
    Bytes container;
    Bytes certificate;
};

// Converts a time_t to the DER time fields in UTC. tm_year counts from 1900 and tm_mon from 0, so
// tm_mon 0 becomes month 1; there is no fraction of a second.
fennix::der::Time utcTime(std::time_t t)
{
    std::tm parts{};
    gmtime_r(&t, &parts);
    fennix::der::Time out{};
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    return out;
}

// The private key's usage period from 2020 to end.
Bytes keyUsagePeriod(const fennix::der::Time& end)
{
    namespace der = fennix::der;
    // Takes the GeneralizedTime encoding, drops its two header bytes (tag and one short-form
    // length byte, true for content this short), and re-encodes the same content under context tag
    // 0 or 1, so the universal tag is replaced.
    const auto tagged = [](uint32_t tag, const der::Time& t) {
        const Bytes full = der::generalizedTime(t);
        // The same content under a context tag.
        return der::encode(der::Context, false, tag, Bytes(full.begin() + 2, full.end()));
    };
    // The period starts at a fixed first of January; only its end varies between the tests.
    der::Time start{};
    start.year = 2020;
    start.month = 1;
    start.day = 1;
    return formats_test::extension("2.5.29.16", der::sequence({tagged(0, start), tagged(1, end)}));
}

// Ends the period on the first of January of endYear; a year already past makes the key refused
// with code 52.
Bytes keyUsagePeriod(int endYear)
{
    fennix::der::Time end{};
    end.year = endYear;
    end.month = 1;
    end.day = 1;
    return keyUsagePeriod(end);
}

// Adds extended key usage for client authentication, the gateway usage and email protection to any
// caller extensions, and subjects the certificate to an identification code, organisation, common
// name and country. The certificate is self-signed, so its issuer name carries the same code.
OwnKeyFixture makeOwnKey(std::vector<Bytes> extensions = {},
                         const char* password = kKeyPassword,
                         std::optional<fennix::der::Time> notAfter = std::nullopt)
{
    namespace der = fennix::der;
    const Bytes usages = der::sequence(
        {der::oid("1.3.6.1.5.5.7.3.2"), der::oid(store_test::kGatewayUsage), der::oid("1.3.6.1.5.5.7.3.4")});
    extensions.push_back(formats_test::extension("2.5.29.37", usages));
    cms_test::CertificateOptions options;
    options.subject = {
        {"2.5.4.5", "UA-87654321"}, {"2.5.4.10", "Платник"}, {"2.5.4.3", "Бухгалтер"}, {"2.5.4.6", "UA"}};
    options.extensions = extensions;
    // The same key-usage bits the agreeing gateway certificate below is given, and which the
    // refused signing-only one lacks.
    options.keyUsage = 0x01 | 0x10;
    options.notAfter = notAfter;
    const cms_test::DstuSigner signer = cms_test::makeDstuSigner(6, "Бухгалтер", options);
    fennix::PrivateKeyModel key;
    key.signing = signer.key;
    // The private key model holds only the signing key and is protected under the given password;
    // the certificate comes from the same signer.
    return {fennix::protectPrivateKey(key, password, 1000), signer.certificate};
}

// Adds helpers for placing a key with its own certificate and for a silent read with explicit
// media.
class OwnKeyTest : public KeyMediumTest
{
protected:
    // The certificate goes into the store folder as own.cer. Tests call this before initialise, or
    // call NstRereadStorage afterwards, so the store sees the certificate.
    void install(const OwnKeyFixture& key, const fs::path& keyFile)
    {
        writeFile(keyFile, key.container);
        writeFile(work_ / "certificates" / "own.cer", key.certificate);
    }

    // Always device 0 and no confirmation. code_ and text_ are reset first, so each read's outputs
    // stand alone. The caption is null; the media parameters choose the medium.
    int32_t readWith(int32_t type, const char* password, CertOwnerInfo* info, int32_t* gateway, char* ca)
    {
        KeyMediaParams media{};
        media.TypeIndex = type;
        media.DevIndex = 0;
        std::strcpy(media.Password, password);
        code_ = -1;
        text_[0] = '\0';
        return fn<ReadKeyFn>("NstReadPrivateKey")(nullptr, &media, info, gateway, ca, nullptr, &code_, text_);
    }

    int32_t code_ = -1;
    char text_[1025] = {};
};

TEST_F(OwnKeyTest, AKeyFromAProfileFolderFindsItsCertificateAndStaysHeldUntilReset)
{
    // The key and its certificate are installed before initialisation, so the store already holds
    // the certificate.
    install(makeOwnKey(), work_ / "buh" / "Key-6.dat");
    initialise(false);
    platform::MessageBoxRecorder boxes;
    CertOwnerInfo info{};
    int32_t gateway = -1;
    char ca[65] = "stale";
    ASSERT_EQ(readWith(kFileSystem, kKeyPassword, &info, &gateway, ca), 1) << text_;
    EXPECT_EQ(info.Filled, 1);
    EXPECT_EQ(std::string(info.ClientCN), cp("Бухгалтер"));
    EXPECT_EQ(gateway, 1);
    // ca receives the identification code from the certificate's issuer name.
    EXPECT_STREQ(ca, "UA-87654321");
    fn<FreeOwnerInfoFn>("NstFreeCertOwnerInfo")(&info);

    // A second read while the key is held reads nothing: another medium does not matter, only info is filled.
    CertOwnerInfo again{};
    gateway = 7;
    std::strcpy(ca, "kept");
    // While a key is held, a second read does not open the medium: even a wrong password on
    // another medium succeeds. Only the owner record is filled; gateway and ca keep the values set
    // above.
    ASSERT_EQ(readWith(kProtected, "wrong", &again, &gateway, ca), 1);
    EXPECT_EQ(again.Filled, 1);
    EXPECT_EQ(gateway, 7);
    EXPECT_STREQ(ca, "kept");
    fn<FreeOwnerInfoFn>("NstFreeCertOwnerInfo")(&again);

    // The own certificate is shown while held; after a reset the warning.
    fn<FinalizeFn>("NstShowOwnCertificate")();
    EXPECT_EQ(dialogs(TARVEL_SLOT_Certificate), 1);
    fn<FinalizeFn>("NstResetPrivateKey")();
    fn<FinalizeFn>("NstShowOwnCertificate")();
    EXPECT_EQ(dialogs(TARVEL_SLOT_Certificate), 1);
    ASSERT_GT(boxes.count(), 0u);
    EXPECT_EQ(boxes.last().text, "Особистий ключ не зчитано");
    // After the reset the key really has to be read again, so a wrong container password gives
    // code 24.
    EXPECT_EQ(readWith(kFileSystem, "wrong", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code_, 24);
}

TEST_F(OwnKeyTest, KeysOnTheProtectedAndTheHardwareMediumOpenWithTheDevicePassword)
{
    // The medium's password opens the device and the container alike.
    const OwnKeyFixture key = makeOwnKey({}, kDevicePassword);
    install(key, work_ / "protected" / "Key-6.dat");
    writeFile(work_ / "protected" / "hardware" / "Key-6.dat", key.container);
    initialise(false);
    platform::MessageBoxRecorder boxes;
    // For each medium a wrong password gives 18 and the right one reads the key; the reset between
    // types makes the second type read from its medium instead of returning the held key.
    for (const int32_t type : {kProtected, kHardware}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(readWith(type, "wrong", nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(code_, 18);
        CertOwnerInfo info{};
        ASSERT_EQ(readWith(type, kDevicePassword, &info, nullptr, nullptr), 1) << text_;
        EXPECT_EQ(info.Filled, 1);
        fn<FreeOwnerInfoFn>("NstFreeCertOwnerInfo")(&info);
        fn<FinalizeFn>("NstResetPrivateKey")();
    }
}

TEST_F(OwnKeyTest, AKeyWhoseUsagePeriodIsOverIsRefused)
{
    // The usage period has already ended, so the read fails with 52.
    install(makeOwnKey({keyUsagePeriod(2021)}), work_ / "buh" / "Key-6.dat");
    initialise(true);
    EXPECT_EQ(readWith(kFileSystem, kKeyPassword, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code_, 52);
}

TEST_F(OwnKeyTest, AKeyWithoutItsCertificateIsRefused)
{
    // Only the container is written and no certificate is stored, so the read fails with 51.
    const OwnKeyFixture key = makeOwnKey();
    writeFile(work_ / "buh" / "Key-6.dat", key.container);
    initialise(true);
    EXPECT_EQ(readWith(kFileSystem, kKeyPassword, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code_, 51);
}

TEST_F(OwnKeyTest, ChangingThePasswordReprotectsTheKeyAndRestoresTheDeviceWhenTheWriteFails)
{
    const OwnKeyFixture key = makeOwnKey({}, kDevicePassword);
    install(key, work_ / "protected" / "Key-6.dat");
    initialise(false);
    platform::MessageBoxRecorder boxes;
    auto change = fn<DialogFn>("NstChangePrivateKeyPassword");

    ::setenv("QAX_OBEL_TEST_FAIL_WRITE", "items", 1);
    std::strcpy(answer(1, kProtected, 0, kDevicePassword).password, "NEWPASS1");
    EXPECT_EQ(change(), 0);
    ::unsetenv("QAX_OBEL_TEST_FAIL_WRITE");
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              boxText("Виникла помилка при зміні пароля захисту особистого ключа на носієві ключової інформації",
                      20,
                      "Виникла помилка при запису особистого ключа на носій ключової інформації"));
    // After the failed write the item is back to its original bytes and still opens with the
    // device password.
    EXPECT_EQ(readFile(protectedItem(6)), key.container);
    ASSERT_EQ(readWith(kProtected, kDevicePassword, nullptr, nullptr, nullptr), 1) << text_;
    fn<FinalizeFn>("NstResetPrivateKey")();

    // The same change without the switch succeeds and shows no further box.
    std::strcpy(answer(1, kProtected, 0, kDevicePassword).password, "NEWPASS1");
    EXPECT_EQ(change(), 1);
    EXPECT_EQ(boxes.count(), 1u);
    // Two progress windows over the whole test.
    EXPECT_EQ(dialogs(TARVEL_SLOT_ShowProcessState), 2);
    // The container was rewritten: the old password now fails with 18 and the new one opens it.
    EXPECT_NE(readFile(protectedItem(6)), key.container);
    EXPECT_EQ(readWith(kProtected, kDevicePassword, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code_, 18);
    EXPECT_EQ(readWith(kProtected, "NEWPASS1", nullptr, nullptr, nullptr), 1) << text_;
}

using FreeDataFn = void (*)(void*, int32_t);

// The record of protected data (the provider's C layout).
struct ProtectInfoRecord
{
    // Field order and types must match the provider's record exactly, because the library writes
    // into this struct through a pointer.
    int32_t Signed;
    int32_t Encrypted;
    CertOwnerInfo Owner;
    int32_t TimeAvail;
    int32_t TimeStamp;
    SYSTEMTIME Time;
};

class ProtectDataTest : public OwnKeyTest
{
protected:
    // Every test here starts with a key in buh/Key-6.dat and its certificate in the store, before
    // any initialise.
    void SetUp() override
    {
        OwnKeyTest::SetUp();
        key_ = makeOwnKey();
        install(key_, work_ / "buh" / "Key-6.dat");
    }

    // Reads the own key interactively; every status check the dialog library is asked for passes.
    void readOwnKey()
    {
        // Queues 24 passing answers so every status check the read asks the dialog library for
        // succeeds. Answers left over remain queued; a test that counts later dialogs must reset
        // the double first.
        initialise(false);
        for (int i = 0; i < 24; ++i) {
            answer(1);
        }
        ASSERT_EQ(readWith(kFileSystem, kKeyPassword, nullptr, nullptr, nullptr), 1) << text_;
    }

    // Wraps NstProtectData. Outputs the caller does not want are passed as null, the recipient
    // name is always null, and the certificate block is passed only when given. The library's
    // blocks are copied into the vectors and then released with NstFreeData. code_ is reset to -1
    // first.
    int32_t protect(std::span<const uint8_t> in,
                    Bytes* out,
                    uint32_t operation,
                    const Bytes* certificate = nullptr,
                    ProtectInfoRecord* info = nullptr,
                    Bytes* signer = nullptr)
    {
        void* block = nullptr;
        int32_t length = 0;
        void* signerBlock = nullptr;
        int32_t signerLength = 0;
        code_ = -1;
        const int32_t r =
            fn<ProtectFn>("NstProtectData")(in.data(),
                                            static_cast<int32_t>(in.size()),
                                            out != nullptr ? &block : nullptr,
                                            out != nullptr ? &length : nullptr,
                                            operation,
                                            nullptr,
                                            certificate != nullptr ? certificate->data() : nullptr,
                                            certificate != nullptr ? static_cast<int32_t>(certificate->size()) : 0,
                                            info,
                                            signer != nullptr ? &signerBlock : nullptr,
                                            signer != nullptr ? &signerLength : nullptr,
                                            &code_,
                                            text_);
        // Each block is released with its own length once its bytes have been copied.
        auto freeData = fn<FreeDataFn>("NstFreeData");
        if (block != nullptr) {
            const auto* b = static_cast<const uint8_t*>(block);
            *out = Bytes(b, b + length);
            freeData(block, length);
        }
        if (signerBlock != nullptr) {
            const auto* b = static_cast<const uint8_t*>(signerBlock);
            *signer = Bytes(b, b + signerLength);
            freeData(signerBlock, signerLength);
        }
        return r;
    }

    OwnKeyFixture key_;
};

TEST_F(ProtectDataTest, SignedDataVerifiesEmbeddedAndDetachedAndAChangedByteFails)
{
    readOwnKey();
    platform::MessageBoxRecorder boxes;
    const Bytes content = {'r', 'e', 'p', 'o', 'r', 't', 0, 1, 2};
    Bytes signedData;
    // Operation 0x03 signs with the held key, with the content embedded.
    ASSERT_EQ(protect(content, &signedData, 0x03), 1) << text_;
    ProtectInfoRecord info{};
    Bytes signer;
    Bytes back;
    // Operation 0x02 verifies and returns the content, the information record and the signer's
    // certificate bytes.
    ASSERT_EQ(protect(signedData, &back, 0x02, nullptr, &info, &signer), 1) << text_;
    EXPECT_EQ(back, content);
    EXPECT_EQ(info.Signed, 1);
    EXPECT_EQ(info.Encrypted, 0);
    ASSERT_EQ(info.Owner.Filled, 1);
    EXPECT_EQ(std::string(info.Owner.ClientCN), cp("Бухгалтер"));
    EXPECT_EQ(info.TimeStamp, 0);
    // The signer block is exactly the own certificate that was installed.
    EXPECT_EQ(signer, key_.certificate);
    // The record is shown on request; without one, the box says there is nothing to show.
    auto show = fn<void (*)(const void*)>("NstShowProtectDataInfo");
    // With a record the information dialog opens; with null, a box says there is nothing to show.
    show(&info);
    EXPECT_EQ(dialogs(TARVEL_SLOT_CMSInfo), 1);
    show(nullptr);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "Інформація про захищені дані відсутня");
    // The record is released before the next call.
    fn<void (*)(void*)>("NstFreeProtectDataInfo")(&info);
    // Verifying with 0x12 also opens the information dialog, as the count going from 1 to 2 shows.
    EXPECT_EQ(protect(signedData, &back, 0x12), 1) << text_;
    EXPECT_EQ(dialogs(TARVEL_SLOT_CMSInfo), 2);

    // Detached: the caller's content is passed in and stays as it was.
    Bytes detached;
    // Operation 0x07 gives a signature without the content. With nine content bytes the check
    // requires detached.size() to be at most signedData.size() - 9.
    ASSERT_EQ(protect(content, &detached, 0x07), 1) << text_;
    EXPECT_LT(detached.size(), signedData.size() - content.size() + 1);
    Bytes mine = content;
    // For detached data the caller passes its own content through the in/out pointers. On success
    // the pointer still points at the caller's buffer and the length is the content's.
    void* block = mine.data();
    int32_t length = static_cast<int32_t>(mine.size());
    auto protectData = fn<ProtectFn>("NstProtectData");
    EXPECT_EQ(protectData(detached.data(),
                          static_cast<int32_t>(detached.size()),
                          &block,
                          &length,
                          0x02,
                          nullptr,
                          nullptr,
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          &code_,
                          text_),
              1)
        << text_;
    EXPECT_EQ(block, mine.data());
    EXPECT_EQ(length, static_cast<int32_t>(content.size()));
    // One flipped bit in the caller's content makes the same check fail with 35.
    mine[0] ^= 1;
    EXPECT_EQ(protectData(detached.data(),
                          static_cast<int32_t>(detached.size()),
                          &block,
                          &length,
                          0x02,
                          nullptr,
                          nullptr,
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          &code_,
                          text_),
              0);
    EXPECT_EQ(code_, 35);

    // The signature's last byte changed.
    Bytes changed = signedData;
    // Flipping one bit of the last byte spoils the signature, giving 35 and the verification
    // message.
    changed.back() ^= 0x01;
    EXPECT_EQ(protect(changed, &back, 0x02), 0);
    EXPECT_EQ(code_, 35);
    EXPECT_EQ(std::string(text_).rfind(cp("Виникла помилка при перевірці даних. "), 0), 0u);
}

TEST_F(ProtectDataTest, EnvelopedDataForACertificateBlockDecryptsAndAChangedByteFails)
{
    readOwnKey();
    platform::MessageBoxRecorder boxes;
    const Bytes content = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes enveloped;
    // Operation 0x09 envelopes the content for the recipient in the certificate block, here the
    // own certificate.
    ASSERT_EQ(protect(content, &enveloped, 0x09, &key_.certificate), 1) << text_;

    // The format test alone.
    EXPECT_EQ(protect(enveloped, nullptr, 0x08), 1);
    EXPECT_EQ(protect(content, nullptr, 0x08), 0);
    EXPECT_EQ(code_, 33);
    EXPECT_EQ(std::string(text_),
              cp("Виникла помилка при розборі чи формуванні даних (пошкоджені дані чи невірний формат)"));

    ProtectInfoRecord info{};
    Bytes back;
    // Decrypting gives the content back; the record marks it as encrypted and not signed.
    ASSERT_EQ(protect(enveloped, &back, 0x08, &key_.certificate, &info), 1) << text_;
    EXPECT_EQ(back, content);
    EXPECT_EQ(info.Signed, 0);
    EXPECT_EQ(info.Encrypted, 1);
    EXPECT_EQ(info.Owner.Filled, 1);
    fn<void (*)(void*)>("NstFreeProtectDataInfo")(&info);

    // Changed bytes of the structure, the wrapped key or the key agreement fail with a code; a changed cipher
    // text decrypts to something else (the cipher carries no check of its own).
    int failures = 0;
    // Flips one bit at every fifth byte (0, 5, 10, ...). Any failure must carry a non-zero code,
    // and at least one position must fail.
    for (std::size_t i = 0; i < enveloped.size(); i += 5) {
        Bytes changed = enveloped;
        changed[i] ^= 0x01;
        Bytes other;
        if (protect(changed, &other, 0x08, &key_.certificate) == 0) {
            EXPECT_NE(code_, 0) << i;
            ++failures;
        }
    }
    Bytes changed = enveloped;
    changed.back() ^= 0x01;
    Bytes other;
    // The last byte lies in the cipher text, which has no check of its own, so decryption may
    // succeed with other bytes, but never with the original content.
    if (protect(changed, &other, 0x08, &key_.certificate) == 1) {
        EXPECT_NE(other, content);
    }
    EXPECT_GT(failures, 0);
}

TEST_F(ProtectDataTest, EncryptionByRecipientNameAndSignedThenEnvelopedData)
{
    readOwnKey();
    // The recipient by the subject text the owner record gives.
    CertOwnerInfo owner{};
    int32_t gateway = 0;
    char ca[64] = {};
    // The owner record supplies the subject text, and that text is then used to name the
    // recipient.
    ASSERT_EQ(fn<OwnerInfoFn>("NstGetCertOwnerInfo")(key_.certificate.data(),
                                                     static_cast<int32_t>(key_.certificate.size()),
                                                     &owner,
                                                     &gateway,
                                                     ca,
                                                     &code_,
                                                     text_),
              1);
    const std::string subject = owner.Client;
    fn<FreeOwnerInfoFn>("NstFreeCertOwnerInfo")(&owner);
    const Bytes content = {'r', 'e', 'p', 'o', 'r', 't'};
    Bytes signedData;
    ASSERT_EQ(protect(content, &signedData, 0x03), 1) << text_;
    // Like protect(), but names the recipient by text instead of a certificate block.
    const auto encryptFor = [&](const char* name, const Bytes& in, Bytes* out) {
        void* block = nullptr;
        int32_t length = 0;
        const int32_t r = fn<ProtectFn>("NstProtectData")(in.data(),
                                                          static_cast<int32_t>(in.size()),
                                                          &block,
                                                          &length,
                                                          0x09,
                                                          name,
                                                          nullptr,
                                                          0,
                                                          nullptr,
                                                          nullptr,
                                                          nullptr,
                                                          &code_,
                                                          text_);
        if (block != nullptr) {
            const auto* b = static_cast<const uint8_t*>(block);
            *out = Bytes(b, b + length);
            fn<FreeDataFn>("NstFreeData")(block, length);
        }
        return r;
    };
    Bytes enveloped;
    // The text is converted to UTF-8 so a failure message can be read in the test output.
    ASSERT_EQ(encryptFor(subject.c_str(), signedData, &enveloped), 1) << platform::cp1251ToUtf8(text_);

    // Signed, then enveloped as data: decryption gives the signed data back for its own verification, as the
    // client's receive path expects.
    ProtectInfoRecord info{};
    Bytes inner;
    // Decryption returns the inner signed data unchanged; the record reports only the encryption.
    ASSERT_EQ(protect(enveloped, &inner, 0x08, &key_.certificate, &info), 1) << platform::cp1251ToUtf8(text_);
    EXPECT_EQ(inner, signedData);
    EXPECT_EQ(info.Signed, 0);
    EXPECT_EQ(info.Encrypted, 1);
    EXPECT_EQ(info.Owner.Filled, 1);
    fn<void (*)(void*)>("NstFreeProtectDataInfo")(&info);
    Bytes back;
    // The inner signed data then verifies by itself and gives the content back.
    ASSERT_EQ(protect(inner, &back, 0x02), 1) << platform::cp1251ToUtf8(text_);
    EXPECT_EQ(back, content);

    // A name the store does not know.
    platform::MessageBoxRecorder boxes;
    Bytes none;
    // An unknown name fails with 51 and the search-for-recipient message.
    EXPECT_EQ(encryptFor("O=Nobody;CN=Nobody", content, &none), 0);
    EXPECT_EQ(code_, 51);
    EXPECT_EQ(std::string(text_).rfind(cp("Виникла помилка при пошуку та перевірці сертифіката отримувача"), 0), 0u);
}

// An owner code (EDRPOU or DRFO) as the subject directory attribute of a certificate.
Bytes ownerCode(const char* codeOid, const char* code)
{
    namespace der = fennix::der;
    return formats_test::extension(
        "2.5.29.9", der::sequence({der::sequence({der::oid(codeOid), der::set({der::printableString(code)})})}));
}

// A private-key object of the facade holding the DSTU 4145 key of a test identity.
FnxPrivateKey* facadeKey(SFennixObject* s, const pki_test::DstuIdentity& id)
{
    // Decodes the test PKI's curve parameters and loads the identity's key pair into a new facade
    // key. The return codes and keyId are not checked; the caller releases the key with
    // ops->Release.
    const auto params = fennix::DstuParameters::decode(pki_test::TestPki::curveParameters(), true);
    FnxPrivateKey* key = nullptr;
    s->ops->CreatePrivateKey(s, &key);
    uint8_t keyId[32] = {};
    s->ops->AddDSTUKeyToPrivateKey(s,
                                   key,
                                   id.privateKey.data(),
                                   id.publicKey.data(),
                                   params.curve().data(),
                                   params.params().data(),
                                   params.sbox().data(),
                                   keyId);
    return key;
}

TEST_F(ProtectDataTest, ATimeStampedSignatureVerifiesWithItsStamp)
{
    namespace der = fennix::der;
    pki_test::TestPki pki;
    // A certifying CA and a TSA it issued, carrying the time-stamping extended key usage.
    const pki_test::DstuIdentity ca = pki.make("Stamp CA", pki_test::kCertSign | pki_test::kCrlSign);
    const pki_test::DstuIdentity tsa =
        pki.make("Stamp TSA",
                 pki_test::kSign,
                 &ca,
                 {formats_test::extension("2.5.29.37", der::sequence({der::oid("1.3.6.1.5.5.7.3.8")}))});
    // Both certificates go into the store so the stamp's signer chain can be built.
    writeFile(work_ / "certificates" / "stamp-ca.cer", ca.der);
    writeFile(work_ / "certificates" / "stamp-tsa.cer", tsa.der);

    // The time-stamping server on loopback, answering with tokens signed by the TSA's key.
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{pki.csp(), nullptr, model};
    SFennixObject* s = &facade;
    qaxtest::CaServer server;
    // For each POST the server builds a time-stamp response for the request with serial 5 and a
    // fixed time, signed with the TSA key. The key and certificate objects are created and
    // released per request.
    server.answerPosts([&](const std::string& body) {
        DataBlob request{static_cast<int32_t>(body.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()))};
        uint8_t serial[20];
        s->ops->NumberToSerial(s, 5, serial);
        const SYSTEMTIME when{2026, 1, 0, 1, 0, 0, 0, 0};
        FnxPrivateKey* key = facadeKey(s, tsa);
        DataBlob certBlob{static_cast<int32_t>(tsa.der.size()), const_cast<uint8_t*>(tsa.der.data())};
        FnxCertificate* tsaCert = nullptr;
        s->ops->DecodeCertificate(s, &certBlob, &tsaCert);
        DataBlob out{0, nullptr};
        s->ops->MakeTimeStampResponse(s, &request, 0, 0, serial, &when, key, tsaCert, &out);
        key->ops->Release(key);
        tsaCert->ops->Release(tsaCert);
        std::string answer(reinterpret_cast<const char*>(out.data), static_cast<std::size_t>(out.length));
        s->ops->FreeBlob(s, &out);
        return answer;
    });
    {
        // The settings object lives only inside this block, which ends before readOwnKey
        // initialises the library.
        nostrel::CASettings settings(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
        TSPSettings stamps{};
        stamps.GetStamps = 1;
        std::strcpy(stamps.Address, "127.0.0.1");
        // The port is written as text into the fixed field; snprintf keeps it terminated.
        std::snprintf(stamps.Port, sizeof stamps.Port, "%d", server.port());
        ASSERT_EQ(settings.SetTSP(&stamps), 1);
    }
    readOwnKey();
    const Bytes content = {'s', 't', 'a', 'm', 'p', 'e', 'd'};
    Bytes signedData;
    ASSERT_EQ(protect(content, &signedData, 0x03), 1) << platform::cp1251ToUtf8(text_);
    // Signing made exactly one request to the stamp server.
    EXPECT_EQ(server.posts(), 1);
    ProtectInfoRecord info{};
    Bytes back;
    ASSERT_EQ(protect(signedData, &back, 0x02, nullptr, &info), 1) << platform::cp1251ToUtf8(text_);
    EXPECT_EQ(back, content);
    EXPECT_EQ(info.Signed, 1);
    // The record shows that a time is present and that it comes from a stamp.
    EXPECT_EQ(info.TimeAvail, 1);
    EXPECT_EQ(info.TimeStamp, 1);
    // The token's time, in Kyiv local time.
    EXPECT_EQ(info.Time.wYear, 2026);
    EXPECT_EQ(info.Time.wMonth, 1);
    EXPECT_EQ(info.Time.wDay, 1);
    // The token's time, hour 0 in UTC, reads as hour 2 once converted.
    EXPECT_EQ(info.Time.wHour, 2);
    fn<void (*)(void*)>("NstFreeProtectDataInfo")(&info);
}

TEST_F(KeyMediumTest, ASilentVerificationOfAGatewaySignatureReplacesTheStoredCertificatesOfItsCode)
{
    namespace der = fennix::der;
    const char* edrpou = "1.2.804.2.1.1.1.11.1.4.2.1";
    pki_test::TestPki pki;
    const pki_test::DstuIdentity ca = pki.make("Gateway CA", pki_test::kCertSign | pki_test::kCrlSign);
    // The old certificate has the same EDRPOU code as the gateway but lacks the gateway usage.
    const pki_test::DstuIdentity old = pki.make("Old Gateway", pki_test::kSign, &ca, {ownerCode(edrpou, "87654321")});
    const pki_test::DstuIdentity gateway =
        pki.make("Gateway",
                 pki_test::kSign,
                 &ca,
                 {ownerCode(edrpou, "87654321"),
                  formats_test::extension("2.5.29.37", der::sequence({der::oid(store_test::kGatewayUsage)}))});
    // Only the CA and the old certificate are stored; the gateway's certificate reaches the
    // provider only inside the signed data.
    const fs::path certificates = work_ / "certificates";
    writeFile(certificates / "ca.cer", ca.der);
    writeFile(certificates / "old.cer", old.der);

    // Data the gateway signed, its certificate carried.
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{pki.csp(), nullptr, model};
    SFennixObject* s = &facade;
    const Bytes content = {'r', 'e', 'c', 'e', 'i', 'p', 't'};
    DataBlob in{static_cast<int32_t>(content.size()), const_cast<uint8_t*>(content.data())};
    DataBlob certBlob{static_cast<int32_t>(gateway.der.size()), const_cast<uint8_t*>(gateway.der.data())};
    FnxCertificate* cert = nullptr;
    ASSERT_EQ(s->ops->DecodeCertificate(s, &certBlob, &cert), 1);
    FnxPrivateKey* key = facadeKey(s, gateway);
    FnxSignedData* sd = nullptr;
    // The signed data is built through the facade, and the signer's certificate is added so the
    // signature carries it.
    ASSERT_EQ(s->ops->MakeDataSignedData(s, &in, 0, key, cert, &sd, nullptr), 1);
    ASSERT_EQ(s->ops->AddCertificateBlob(s, sd, &certBlob), 1);
    DataBlob out{0, nullptr};
    ASSERT_EQ(s->ops->SignSignedDataToBlob(s, sd, key, cert, &out), 1);
    const Bytes signedData(out.data, out.data + out.length);
    s->ops->FreeBlob(s, &out);
    sd->ops->Release(sd);
    key->ops->Release(key);
    cert->ops->Release(cert);

    // Verifies with operation 0x22 and expects success with the content returned.
    const auto verify = [&]() {
        void* block = nullptr;
        int32_t length = 0;
        int32_t code = -1;
        char text[1025] = {};
        const int32_t r = fn<ProtectFn>("NstProtectData")(signedData.data(),
                                                          static_cast<int32_t>(signedData.size()),
                                                          &block,
                                                          &length,
                                                          0x22,
                                                          nullptr,
                                                          nullptr,
                                                          0,
                                                          nullptr,
                                                          nullptr,
                                                          nullptr,
                                                          &code,
                                                          text);
        EXPECT_EQ(r, 1) << code << " " << platform::cp1251ToUtf8(text);
        if (block != nullptr) {
            EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length), content);
            fn<FreeDataFn>("NstFreeData")(block, length);
        }
    };
    // Looks for the gateway certificate by its bytes under any file name, since the provider
    // chooses the name it stores it under.
    const auto storedGateway = [&]() {
        for (const auto& entry : fs::directory_iterator(certificates)) {
            if (entry.is_regular_file() && readFile(entry.path()) == gateway.der) {
                return true;
            }
        }
        return false;
    };

    // Interactive: nothing changes.
    initialise(false);
    // Interactive mode: eight passing answers cover the status checks, and the store is left as it
    // was.
    for (int i = 0; i < 8; ++i) {
        answer(1);
    }
    verify();
    EXPECT_TRUE(fs::exists(certificates / "old.cer"));
    EXPECT_FALSE(storedGateway());
    // Finalised here and initialised again silently; TearDown finalises once more at the end.
    fn<FinalizeFn>("NstFinalize")();

    // Silent: the old certificate of the code gives way to the signer's.
    initialise(true);
    // In silent mode the old certificate with the same code is removed and the signer's stored,
    // while the CA stays.
    verify();
    EXPECT_FALSE(fs::exists(certificates / "old.cer"));
    EXPECT_TRUE(storedGateway());
    EXPECT_TRUE(fs::exists(certificates / "ca.cer"));
}

TEST_F(ProtectDataTest, OperationWordsAndAMissingKeyAreRefused)
{
    initialise(true);
    const Bytes content = {1, 2, 3};
    Bytes out;
    // These operation words are rejected outright with code 2 and the invalid-operation message.
    for (const uint32_t operation : {0u, 1u, 10u, 11u}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(protect(content, &out, operation), 0);
        EXPECT_EQ(code_, 2);
        EXPECT_EQ(std::string(text_).rfind(cp("Невірний тип операції з даними. "), 0), 0u);
    }
    // Signing, encrypting and decrypting need a held key; none has been read, so they fail with
    // 65535.
    for (const uint32_t operation : {3u, 9u, 8u}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(protect(content, &out, operation), 0);
        EXPECT_EQ(code_, 65535);
        EXPECT_EQ(std::string(text_).rfind(cp("Особистий ключ не зчитано. "), 0), 0u);
    }
    // Not signed data at all.
    EXPECT_EQ(protect(content, &out, 0x02), 0);
    EXPECT_EQ(code_, 33);

    // No data: the failure names the operation that was asked for.
    const struct
    {
        uint32_t operation;
        const char* text;
    } missing[] = {
        {0x03, "Виникла помилка при підписі даних. "},
        {0x09, "Виникла помилка при зашифруванні даних. "},
        {0x02, "Виникла помилка при перевірці даних. "},
        {0x08, "Виникла помилка при розшифруванні даних. "},
    };

    // An empty span passes no data; each operation fails with code 2, and the message names the
    // operation that was asked for.
    for (const auto& m : missing) {
        SCOPED_TRACE(m.operation);
        EXPECT_EQ(protect({}, &out, m.operation), 0);
        EXPECT_EQ(code_, 2);
        EXPECT_EQ(std::string(text_).rfind(cp(m.text), 0), 0u) << platform::cp1251ToUtf8(text_);
    }
}

// A key whose usage period ends in three days.
OwnKeyFixture makeExpiringKey()
{
    // Three days is 3 * 86400 = 259200 seconds from now, inside the ten-day window the warning
    // texts give.
    return makeOwnKey({keyUsagePeriod(utcTime(std::time(nullptr) + 3 * 86400))});
}

TEST_F(OwnKeyTest, AnInteractiveReadWarnsOfAKeyThatIsAboutToExpire)
{
    install(makeExpiringKey(), work_ / "buh" / "Key-6.dat");
    initialise(false);
    // One passing answer for the certificate status check; the count of GetOrCheckCertificate
    // below confirms it was asked once.
    answer(1); // the status check passes
    platform::MessageBoxRecorder boxes;
    ASSERT_EQ(readWith(kFileSystem, kKeyPassword, nullptr, nullptr, nullptr), 1) << text_;
    EXPECT_EQ(dialogs(TARVEL_SLOT_GetOrCheckCertificate), 1);
    ASSERT_EQ(boxes.count(), 1u);
    // The warning goes to a box with a caption and warning icon, and the read still succeeds.
    EXPECT_EQ(boxes.last().text, "Термін дії зчитанного особистого ключа закінчується менше ніж за 10 днів");
    EXPECT_EQ(boxes.last().caption, "Повідомлення оператору");
    EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
}

TEST_F(OwnKeyTest, AnInteractiveReadWarnsOfACertificateThatIsAboutToExpire)
{
    // The same moment three days ahead serves as the certificate's end and, in the second case,
    // the key's.
    const fennix::der::Time soon = utcTime(std::time(nullptr) + 3 * 86400);

    struct Case
    {
        const char* what;
        OwnKeyFixture key;
        const char* text;
    };

    const Case cases[] = {
        {"certificate",
         makeOwnKey({}, kKeyPassword, soon),
         "Строк чинності власного сертифіката закінчується менше ніж за 10 днів"},
        {"both",
         makeOwnKey({keyUsagePeriod(soon)}, kKeyPassword, soon),
         "Строк чинності власного сертифіката та термін дії особистого ключа закінчуються менше ніж за 10 днів"},
    };
    // Initialised once for both cases. Each case rewrites Key-6 and stores a further certificate,
    // then NstRereadStorage makes the store take it in.
    initialise(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(work_ / "buh" / "Key-6.dat", c.key.container);
        writeFile(work_ / "certificates" / (std::string(c.what) + ".cer"), c.key.certificate);
        ASSERT_EQ(fn<int32_t (*)(int32_t*, char*)>("NstRereadStorage")(&code_, text_), 1);
        answer(1); // the status check passes
        // A new recorder per case, so each case expects exactly one box.
        platform::MessageBoxRecorder boxes;
        ASSERT_EQ(readWith(kFileSystem, kKeyPassword, nullptr, nullptr, nullptr), 1) << text_;
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().text, c.text);
        EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
        // The reset lets the next case read its own key instead of the held one.
        fn<void (*)()>("NstResetPrivateKey")();
    }
}

TEST_F(OwnKeyTest, ASilentReadNeedsACertificateThatPassesItsCheckAndShowsNoBox)
{
    // A self-signed certificate without revocation lists does not pass the silent status check.
    install(makeExpiringKey(), work_ / "buh" / "Key-6.dat");
    initialise(true);
    platform::MessageBoxRecorder boxes;
    CertOwnerInfo info{};
    // In silent mode a failed status check refuses the read with code 50 and the gateway message,
    // without any box.
    EXPECT_EQ(readWith(kFileSystem, kKeyPassword, &info, nullptr, nullptr), 0);
    EXPECT_EQ(code_, 50);
    EXPECT_EQ(std::string(text_).rfind(cp("Для роботи шлюзу потрібен діючий особистий ключ та чинний сертифікат. "), 0),
              0u);
    EXPECT_EQ(info.Filled, 0);
    EXPECT_EQ(boxes.count(), 0u);
    // Nothing is held: signing finds no key.
    auto protect = fn<ProtectFn>("NstProtectData");
    void* out = nullptr;
    int32_t length = 0;
    const uint8_t data[] = {1};
    EXPECT_EQ(protect(data, 1, &out, &length, 0x03, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code_, text_), 0);
    // No key is held after the refused read, so signing fails with 65535.
    EXPECT_EQ(code_, 65535);
}

TEST_F(ProtectDataTest, AGatewayMustAgreeKeysWithTheOwnCertificate)
{
    cms_test::CertificateOptions signingOnly;
    signingOnly.subject = {{"2.5.4.3", "Шлюз без розподілу"}};
    signingOnly.serial = 0x5001;
    // A gateway certificate without the own key's key-usage bits, serial 0x5001; it is refused for
    // encryption.
    writeFile(work_ / "certificates" / "gw-1.cer", cms_test::makeDstuSigner(6, "Шлюз", signingOnly).certificate);
    cms_test::CertificateOptions agreeing;
    agreeing.subject = {{"2.5.4.10", "ДПС"}, {"2.5.4.3", "Шлюз ДПС"}};
    agreeing.serial = 0x5002;
    agreeing.keyUsage = 0x01 | 0x10;
    // A gateway certificate with those bits, serial 0x5002.
    writeFile(work_ / "certificates" / "gw-2.cer", cms_test::makeDstuSigner(6, "Шлюз", agreeing).certificate);
    readOwnKey();
    // readOwnKey left unused answers and recorded calls. Resetting the double's counters makes the
    // answers below the next to be read and the dialog counts start from zero.
    tarvel_->answerCount = tarvel_->answerNext = tarvel_->callCount = 0;
    // Each chooser answer picks the certificate with the given serial.
    auto choose = [this](int32_t serial) { answer(1).selectSerial = serial; };
    choose(0x5001); // refused: no key agreement
    choose(0x5002);
    answer(1); // its status check passes
    platform::MessageBoxRecorder boxes;
    char subject[SFNX_NAME_TEXT_SIZE] = {};
    char commonName[65] = {};
    // The first choice is refused with a box and the chooser is shown again; the second is
    // accepted after its status check, and the common name comes back in cp1251.
    const int32_t chosen =
        fn<int32_t (*)(char*, char*, const char*)>("NstSelectGatewayCert")(subject, commonName, "Шлюз");
    ASSERT_EQ(chosen, 1);
    EXPECT_EQ(std::string(commonName), cp("Шлюз ДПС"));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text,
              "Шифрування даних на обраний шлюз не можливе (відмінні параметри протоколу розподілу ключів)");
    EXPECT_EQ(dialogs(TARVEL_SLOT_GetCertificatesEx), 2);
    EXPECT_EQ(dialogs(TARVEL_SLOT_GetOrCheckCertificate), 1);
    // The own certificate goes with the chooser: its issuer names the context's authority.
    for (int32_t i = 0; i < tarvel_->callCount; ++i) {
        if (tarvel_->calls[i].slot == TARVEL_SLOT_GetCertificatesEx) {
            EXPECT_NE(tarvel_->calls[i].context.certIssuer[0], '\0');
        }
    }
}

TEST_F(OwnKeyTest, AFolderCheckPassesACrlOnlyWhenItsIssuerIsNotThere)
{
    pki_test::TestPki pki;
    pki_test::MakeOptions expired;
    expired.notBefore = {2010, 1, 1, 0, 0, 0, 0};
    expired.notAfter = {2012, 1, 1, 0, 0, 0, 0};
    // A CA whose validity ended long ago, stored in the certificate folder.
    const pki_test::DstuIdentity oldCa = pki.make("Old CA", pki_test::kCertSign | pki_test::kCrlSign, nullptr, expired);
    // A CA that is never stored.
    const pki_test::DstuIdentity absentCa = pki.make("Absent CA", pki_test::kCertSign | pki_test::kCrlSign);
    writeFile(work_ / "certificates" / "old-ca.cer", oldCa.der);
    initialise(true);
    auto validate = fn<int32_t (*)(const char*, int32_t*, char*)>("NstPreValidateStorage");

    const fs::path absent = work_ / "check-absent";
    writeFile(absent / "absent.crl", pki_test::emptyCrl(absentCa));
    // A CRL whose issuer is not in the store passes the folder check.
    EXPECT_EQ(validate(absent.c_str(), &code_, text_), 1) << code_ << " " << platform::cp1251ToUtf8(text_);

    // The issuer is stored but no longer valid: it does not vouch for its CRL.
    const fs::path expiredIssuer = work_ / "check-expired";
    writeFile(expiredIssuer / "old.crl", pki_test::emptyCrl(oldCa));
    // A CRL issued by the stored but expired CA fails with 52 and the CRL-check message.
    EXPECT_EQ(validate(expiredIssuer.c_str(), &code_, text_), 0);
    EXPECT_EQ(code_, 52);
    EXPECT_EQ(std::string(text_).rfind(cp("Виникла помилка при перевірці СВС зі сховища. "), 0), 0u)
        << platform::cp1251ToUtf8(text_);
}

TEST_F(KeyMediumTest, AClientSearchPrefersTheEdrpouCodeAndHandsOutTheKeyAgreementCertificate)
{
    const char* edrpou = "1.2.804.2.1.1.1.11.1.4.2.1";
    const char* drfo = "1.2.804.2.1.1.1.11.1.4.1.1";
    pki_test::TestPki pki;
    const pki_test::DstuIdentity ca = pki.make("Client CA", pki_test::kCertSign | pki_test::kCrlSign);
    const std::vector<Bytes> company = {ownerCode(edrpou, "12345678")};
    // Two "Company" certificates with the same EDRPOU code: one for signing only, one for key
    // agreement only.
    const Bytes signing = pki.make("Company", pki_test::kSign, &ca, company).der;
    const Bytes agreement = pki.make("Company", pki_test::kAgree, &ca, company).der;
    // A DRFO-coded certificate that both signs and agrees keys.
    const Bytes person =
        pki.make("Person", pki_test::kSign | pki_test::kAgree, &ca, {ownerCode(drfo, "1234567890")}).der;
    writeFile(work_ / "certificates" / "ca.cer", ca.der);
    writeFile(work_ / "certificates" / "signing.cer", signing);
    writeFile(work_ / "certificates" / "agreement.cer", agreement);
    writeFile(work_ / "certificates" / "person.cer", person);
    initialise(true);
    auto find =
        fn<int32_t (*)(const char*, const char*, int32_t, void**, int32_t*, int32_t*, char*)>("NstFindClientCert");
    // Returns the certificate block found for the codes. A failure is recorded and gives an empty
    // vector, so the comparison after it fails too.
    const auto found = [&](const char* byEdrpou, const char* byDrfo) {
        void* block = nullptr;
        int32_t length = 0;
        int32_t code = -1;
        char text[1025] = {};
        if (find(byEdrpou, byDrfo, 0, &block, &length, &code, text) != 1) {
            ADD_FAILURE() << code << " " << platform::cp1251ToUtf8(text);
            return Bytes{};
        }
        const auto* b = static_cast<const uint8_t*>(block);
        Bytes out(b, b + length);
        fn<FreeDataFn>("NstFreeData")(block, length);
        return out;
    };
    // A signing certificate whose owner needs key agreement comes with its partner, which is handed out.
    EXPECT_EQ(found("12345678", nullptr), agreement);
    // Both codes: only the EDRPOU code is searched.
    EXPECT_EQ(found("12345678", "1234567890"), agreement);
    // A dual-use certificate is its own partner.
    EXPECT_EQ(found(nullptr, "1234567890"), person);
}

} // namespace
