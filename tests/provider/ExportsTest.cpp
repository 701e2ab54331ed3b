// The exported interface through libNostrel.so loaded from an assembled provider folder: exactly the listed
// exports, the error table and texts, the uninitialised behaviour, initialisation and finalisation.

#include "../support/TestPkiStores.h"
#include "ProviderFolder.h"
#include "SettingsWriter.h"
#include "TarvelDoubleProbe.h"

#include "nostrel/nostrel.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using qaxtest::ProviderFolder;

// Checks libNostrel.so's exported interface by loading it from an assembled provider folder with a
// per-test registry. It covers the error texts, what each export does before initialisation, what
// initialisation and finalisation load and release, and the silent flag. Nostrel resolves the
// exports from one loaded copy. MessageBoxRecorder captures the boxes the provider shows, boxText
// builds the expected box text in UTF-8, and errorText builds the expected CP1251 text written to
// error buffers. The ExportsTest members are built in declaration order, so the registry and the
// folder exist before the library is loaded.
std::string cp(const char* utf8)
{
    return platform::utf8ToCp1251(utf8);
}

// The UTF-8 caption expected on every box; cp() converts these constants when they are compared
// with CP1251 buffers.
const std::string kCaption = "Повідомлення оператору";
const char* kNotInitialised = "Криптографічну бібліотеку не ініціалізовано";
const char* kNotInitialisedTable = "Бібліотека не ініціалізована";

// The exports of one loaded copy of the provider.
struct Nostrel
{
    platform::Library library;
    decltype(&NstInitialize) initialize = nullptr;
    decltype(&NstFinalize) finalize = nullptr;
    decltype(&NstGetErrorDescr) errorDescr = nullptr;
    decltype(&NstAllocateData) allocate = nullptr;
    decltype(&NstFreeData) free = nullptr;
    decltype(&NstGetStoragePath) storagePath = nullptr;

    // Each export is resolved by name right after the library loads. The tests resolve the rarely
    // used exports on the spot through fn.
    explicit Nostrel(const ProviderFolder& folder)
        : library(platform::Library::loadFrom(folder.path(), "libNostrel.so"))
    {
        initialize = fn<decltype(initialize)>("NstInitialize");
        finalize = fn<decltype(finalize)>("NstFinalize");
        errorDescr = fn<decltype(errorDescr)>("NstGetErrorDescr");
        allocate = fn<decltype(allocate)>("NstAllocateData");
        free = fn<decltype(free)>("NstFreeData");
        storagePath = fn<decltype(storagePath)>("NstGetStoragePath");
    }

    template <typename F> F fn(const char* name) const { return library.function<F>(name); }
};

// A box joins the operation and the table text with a period, a line break and the label.
// errorText below joins the same parts with a period and a space, and converts each part to
// CP1251.
std::string boxText(const char* operation, const char* table)
{
    return std::string(operation) + ".\nОпис помилки: " + table;
}

std::string errorText(const char* operation, const char* table)
{
    return cp(operation) + ". " + cp("Опис помилки") + ": " + cp(table);
}

class ExportsTest : public ::testing::Test
{
protected:
    qaxtest::ScopedRegistry registry;
    ProviderFolder folder{ProviderFolder::all()};
    Nostrel nst{folder};
};

TEST_F(ExportsTest, ErrorDescriptionsComeFromTheDefaultUkrainianColumn)
{
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();

    struct Case
    {
        int32_t code;
        const char* text;
    };

    const Case cases[] = {
        {0, "Виконано успішно"},
        {14, "Невідома помилка"},
        {32770, "Повідомлення оператору"},
        {32769, "Опис помилки"},
        {8, "Автентифікація на proxy-сервері не пройдена або не можлива"},
        {85, "Сертифікат OCSP-сервера не чинний (можливо не знайдено діючих СВС)"},
        {-1, "Невідома помилка"},
    };
    // The returned count is expected to be the byte length of the CP1251 text, for example the
    // length of cp("Невідома помилка") for both 14 and -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char text[NST_ERROR_TEXT_SIZE];
        const int32_t n = nst.errorDescr(c.code, text);
        EXPECT_EQ(std::string(text), cp(c.text));
        EXPECT_EQ(n, static_cast<int32_t>(cp(c.text).size()));
    }
}

TEST_F(ExportsTest, CodeReportingExportsBeforeInitialisationReportCodeOneWithABox)
{
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
    platform::MessageBoxRecorder boxes;
    int32_t code = -1;
    char text[NST_ERROR_TEXT_SIZE] = "stale";
    // The outputs start with non-null and non-zero values so the test can check that the export
    // resets them to null and 0.
    void* block = reinterpret_cast<void*>(1);
    int32_t length = 7;
    auto findClient = nst.fn<decltype(&NstFindClientCert)>("NstFindClientCert");
    EXPECT_EQ(findClient("12345678", nullptr, 0, &block, &length, &code, text), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(std::string(text), errorText(kNotInitialised, kNotInitialisedTable));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, boxText(kNotInitialised, kNotInitialisedTable));
    EXPECT_EQ(boxes.last().caption, kCaption);
    EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONERROR);

    // Without error outputs the result alone tells.
    auto reread = nst.fn<decltype(&NstRereadStorage)>("NstRereadStorage");
    // Even with both error outputs null, this export still shows a box, as the final count of 4
    // shows: one from findClient and one from each of the three calls here.
    EXPECT_EQ(reread(nullptr, nullptr), 0);
    auto validate = nst.fn<decltype(&NstPreValidateStorage)>("NstPreValidateStorage");
    EXPECT_EQ(validate("/nonexistent", &code, nullptr), 0);
    EXPECT_EQ(code, 1);
    auto protect = nst.fn<decltype(&NstProtectData)>("NstProtectData");
    EXPECT_EQ(protect("x", 1, &block, &length, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, text), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(boxes.count(), 4u);

    // The exports that need the facade do nothing.
    EXPECT_EQ(nst.allocate(16), nullptr);
    nst.free(nullptr, 0);
    nst.fn<decltype(&NstFinalize)>("NstFinalize")();
    nst.fn<decltype(&NstResetPrivateKey)>("NstResetPrivateKey")();
    CertOwnerInfo info{};
    nst.fn<decltype(&NstFreeCertOwnerInfo)>("NstFreeCertOwnerInfo")(&info);
    char path[NST_STORAGE_PATH_SIZE] = "untouched";
    EXPECT_EQ(nst.storagePath(path), 0);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(boxes.count(), 4u);
}

TEST_F(ExportsTest, DialogExportsBeforeInitialisationShowTheBoxAlone)
{
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
    // The recorder is primed to answer IDOK. NstSetSettings passes that answer on as its result,
    // and each of the nine exports shows exactly one box holding the bare not-initialised text.
    platform::MessageBoxRecorder boxes(std::vector<int>{platform::IDOK});
    EXPECT_EQ(nst.fn<decltype(&NstSetSettings)>("NstSetSettings")(), platform::IDOK);
    nst.fn<decltype(&NstShowCertificates)>("NstShowCertificates")();
    nst.fn<decltype(&NstShowCRLs)>("NstShowCRLs")();
    nst.fn<decltype(&NstShowOwnCertificate)>("NstShowOwnCertificate")();
    char subject[NST_SUBJECT_SIZE];
    char cn[NST_COMMON_NAME_SIZE];
    EXPECT_EQ(nst.fn<decltype(&NstSelectGatewayCert)>("NstSelectGatewayCert")(subject, cn, "header"), 0);
    EXPECT_EQ(nst.fn<decltype(&NstChangePrivateKeyPassword)>("NstChangePrivateKeyPassword")(), 0);
    EXPECT_EQ(nst.fn<decltype(&NstBackupPrivateKey)>("NstBackupPrivateKey")(), 0);
    EXPECT_EQ(nst.fn<decltype(&NstDestroyPrivateKey)>("NstDestroyPrivateKey")(), 0);
    KeyMediaParams media{};
    EXPECT_EQ(nst.fn<decltype(&NstGetPrivateKeyMedia)>("NstGetPrivateKeyMedia")("caption", &media), 0);
    ASSERT_EQ(boxes.count(), 9u);
    for (const platform::MessageBoxRequest& box : boxes.calls()) {
        EXPECT_EQ(box.text, kNotInitialised);
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
    }
}

TEST_F(ExportsTest, InitialisationLoadsTheProviderAndKeepsTheFirstSilentFlag)
{
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
    platform::MessageBoxRecorder boxes;
    const auto before = std::filesystem::current_path();
    int32_t code = -1;
    char text[NST_ERROR_TEXT_SIZE] = "stale";
    // No settings at all: unreadable, which does not stop the provider.
    ASSERT_EQ(nst.initialize(1, &code, text), 1) << code << " " << platform::cp1251ToUtf8(text);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text[0], '\0');
    char path[NST_STORAGE_PATH_SIZE] = "untouched";
    EXPECT_EQ(nst.storagePath(path), 0);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(qaxtest::tarvelDoubleInterfaces(folder.path()), 1);

    // A second call changes nothing: the library stays silent.
    EXPECT_EQ(nst.initialize(0, &code, text), 1);
    EXPECT_EQ(qaxtest::tarvelDoubleInterfaces(folder.path()), 1);
    auto reread = nst.fn<decltype(&NstRereadStorage)>("NstRereadStorage");
    reread(&code, text);
    EXPECT_EQ(boxes.count(), 0u);

    // The facade's blocks.
    auto* block = static_cast<uint8_t*>(nst.allocate(16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], 0);
    }
    nst.free(block, 16);

    nst.finalize();
    // The dialog library was released and unloaded.
    EXPECT_EQ(qaxtest::tarvelDoubleInterfaces(folder.path()), -1);
    EXPECT_EQ(nst.allocate(16), nullptr);
    // Finalised without a second call; initialised again.
    nst.finalize();
    ASSERT_EQ(nst.initialize(0, &code, text), 1);
    nst.finalize();
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(ExportsTest, InitialisationReadsTheSettingsAndCopiesThemForTheDefaultUser)
{
    // Settings are written for the machine only. Initialisation is expected to copy each listed
    // group to the default user, and the storage path is available only until finalize.
    ASSERT_TRUE(qaxtest::writeMachineSettings("/srv/qax-certs"));
    ASSERT_FALSE(qaxtest::defaultUserHasGroup("FileStore"));
    int32_t code = -1;
    ASSERT_EQ(nst.initialize(1, &code, nullptr), 1);
    char path[NST_STORAGE_PATH_SIZE] = {};
    EXPECT_EQ(nst.storagePath(path), 1);
    EXPECT_STREQ(path, "/srv/qax-certs");
    for (const char* group : {"FileStore", "Proxy", "TSP", "OCSP", "LDAP", "Mode"}) {
        EXPECT_TRUE(qaxtest::defaultUserHasGroup(group)) << group;
    }
    nst.finalize();
    EXPECT_EQ(nst.storagePath(path), 0);
}

TEST_F(ExportsTest, StoreExportsSearchCheckAndRereadTheStoreFolder)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/qax-store-exports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path store = pattern;
    ASSERT_TRUE(qaxtest::writeMachineSettings(store.string()));
    // Initialised silently with null outputs; the recorder is created afterwards, so any box
    // counted here comes from the calls below.
    ASSERT_EQ(nst.initialize(1, nullptr, nullptr), 1);
    platform::MessageBoxRecorder boxes;
    int32_t code = -1;
    char text[NST_ERROR_TEXT_SIZE] = {};
    void* data = &code;
    int32_t length = -1;

    auto findClient = nst.fn<decltype(&NstFindClientCert)>("NstFindClientCert");
    // A null client code gives 65535, with a text that starts with the missing-code message, and
    // resets the outputs. A code with no matching certificate in the empty store gives 51.
    EXPECT_EQ(findClient(nullptr, nullptr, 0, &data, &length, &code, text), 0);
    EXPECT_EQ(code, 65535);
    EXPECT_EQ(std::string(text).rfind(cp("Не вказано код клієнта"), 0), 0u) << platform::cp1251ToUtf8(text);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(findClient("12345678", nullptr, 0, &data, &length, &code, text), 0);
    EXPECT_EQ(code, 51);
    EXPECT_EQ(text, errorText("Виникла помилка при пошуку сертифіката клієнта", "Сертифікат не знайдено"));

    // The gateway search reports its failures by the result alone.
    auto findGateway = nst.fn<decltype(&NstFindGatewayCert)>("NstFindGatewayCert");
    // The gateway search returns 0 but leaves code at 0 and the text empty.
    EXPECT_EQ(findGateway("00000000", 1, &data, &length, &code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text[0], '\0');

    // Silent: the chooser only says why it cannot be shown.
    char subject[1028] = {};
    char cn[65] = {};
    // In silent mode the chooser shows a single box about silent mode instead of the dialog. It is
    // the only box this test expects.
    EXPECT_EQ(nst.fn<decltype(&NstSelectGatewayCert)>("NstSelectGatewayCert")(subject, cn, "header"), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, "Криптографічну бібліотеку ініціалізовано у режимі без повідомлень");

    // The folder check: an empty folder, a certificate without its issuer.
    auto validate = nst.fn<decltype(&NstPreValidateStorage)>("NstPreValidateStorage");
    const fs::path check = store / "check";
    fs::create_directory(check);
    EXPECT_EQ(validate(check.c_str(), &code, text), 1);
    EXPECT_EQ(code, 0);
    // A CRL whose issuer is found neither by key identifier nor by name is accepted.
    store_test::CrlPlan unknownIssuer;
    unknownIssuer.issuerCommonName = u"Unknown CA";
    const std::vector<uint8_t> crl = store_test::makeCrl(unknownIssuer);
    std::ofstream(check / "unknown.crl", std::ios::binary)
        .write(reinterpret_cast<const char*>(crl.data()), static_cast<std::streamsize>(crl.size()));
    // The CRL with an unknown issuer still passes the check. The copied gateway certificate, whose
    // issuer is not in the folder, makes the check return 0 with code 51.
    EXPECT_EQ(validate(check.c_str(), &code, text), 1) << code;
    const fs::path national = fs::path(QAX_SHARED_DIR) / "fixtures" / "national-pki";
    fs::copy_file(national / "tax-authority-gateway-2016.cer", check / "gateway.cer");
    EXPECT_EQ(validate(check.c_str(), &code, text), 0);
    EXPECT_EQ(code, 51);
    EXPECT_EQ(text, errorText("Виникла помилка при перевірці сертифікатів зі сховища", "Сертифікат не знайдено"));

    auto reread = nst.fn<decltype(&NstRereadStorage)>("NstRereadStorage");
    EXPECT_EQ(reread(&code, text), 1);
    fs::remove_all(store);
    // Once the store folder is removed, rereading gives 0 with code 49, still without a box.
    EXPECT_EQ(reread(&code, text), 0);
    EXPECT_EQ(code, 49);
    EXPECT_EQ(boxes.count(), 1u);
    nst.finalize();
}

TEST(ExportsWithoutDialogs, InitialisationFailsWithCodeThreeAndLeavesNothingLoaded)
{
    qaxtest::ScopedRegistry registry;
    ProviderFolder folder(ProviderFolder::allBut("libTarvel.so"));
    Nostrel nst(folder);
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
    const auto before = std::filesystem::current_path();
    const char* failed = "Виникла помилка при ініціалізації криптографічної бібліотеки";
    const char* loading = "Виникла помилка при завантажені базових бібліотек";
    {
        platform::MessageBoxRecorder boxes;
        int32_t code = -1;
        char text[NST_ERROR_TEXT_SIZE] = "stale";
        // Not silent: the failure is reported by a box, and the text buffer is cleared. Silent:
        // the same message is written to the buffer and no box is shown. Both report code 3.
        EXPECT_EQ(nst.initialize(0, &code, text), 0);
        EXPECT_EQ(code, 3);
        EXPECT_EQ(text[0], '\0');
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().text, boxText(failed, loading));
    }
    {
        platform::MessageBoxRecorder boxes;
        int32_t code = -1;
        char text[NST_ERROR_TEXT_SIZE] = "stale";
        EXPECT_EQ(nst.initialize(1, &code, text), 0);
        EXPECT_EQ(code, 3);
        EXPECT_EQ(std::string(text), errorText(failed, loading));
        EXPECT_EQ(boxes.count(), 0u);
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    // RTLD_NOLOAD finds only copies that are already loaded, so a null handle means the failed
    // initialisation left none of these libraries behind.
    for (const char* name : {"libFennix.so",
                             "libQuillon.so",
                             "libQuilmark.so",
                             "libQuillix.so",
                             "libUlva.so",
                             "libObel.so",
                             "libDornick.so",
                             "libTendril.so"}) {
        SCOPED_TRACE(name);
        void* handle = dlopen((folder.path() / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(handle, nullptr);
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    // Still not initialised.
    EXPECT_EQ(nst.allocate(16), nullptr);
}

// Asks whether name from folder is currently loaded, without loading it. A successful RTLD_NOLOAD
// open adds a reference, so it is closed again to leave the count unchanged.
bool loadedFrom(const ProviderFolder& folder, const char* name)
{
    void* handle = dlopen((folder.path() / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST(ExportsWithALibraryMissing, InitialisationFailsWithTheLibrarysCode)
{
    qaxtest::ScopedRegistry registry;

    struct Case
    {
        const char* missing;
        int32_t result;
        int32_t code;
    };

    // Each case removes one library. The expected result and code come from the provider. Every
    // listed library must be unloaded after finalize.
    const Case cases[] = {
        {"libTarvel.so", 0, 3},
        {"libObel.so", 0, 3},
        {"libFennix.so", 0, 3},
        {"libQuillon.so", 0, 3},
        {"libTendril.so", 0, 65535},
        {"libDornick.so", 1, 0}, // the provider goes on without LDAP
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        ProviderFolder folder(ProviderFolder::allBut(c.missing));
        Nostrel nst(folder);
        ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
        int32_t code = -1;
        EXPECT_EQ(nst.initialize(1, &code, nullptr), c.result);
        EXPECT_EQ(code, c.code);
        nst.finalize();
        for (const char* name : {"libFennix.so", "libObel.so", "libDornick.so", "libTendril.so", "libTarvel.so"}) {
            EXPECT_FALSE(loadedFrom(folder, name)) << name;
        }
    }
}

TEST_F(ExportsTest, TheSilentFlagOutlivesFinalisationButDialogExportsStillShowBoxes)
{
    ASSERT_EQ(nst.initialize(1, nullptr, nullptr), 1);
    for (const char* name : {"libFennix.so", "libObel.so", "libDornick.so", "libTendril.so", "libTarvel.so"}) {
        EXPECT_TRUE(loadedFrom(folder, name)) << name;
    }
    nst.finalize();
    platform::MessageBoxRecorder boxes;
    int32_t code = -1;
    // After finalize, rereading still reports code 1 without a box because the silent flag from
    // initialize remains. ShowCRLs shows the not-initialised box anyway.
    EXPECT_EQ(nst.fn<decltype(&NstRereadStorage)>("NstRereadStorage")(&code, nullptr), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(boxes.count(), 0u);
    nst.fn<decltype(&NstShowCRLs)>("NstShowCRLs")();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, kNotInitialised);
}

TEST(ExportsInAService, InitialisationSucceedsWithoutTheDialogLibrary)
{
    qaxtest::ScopedRegistry registry;
    ProviderFolder folder(ProviderFolder::allBut("libTarvel.so"));
    Nostrel nst(folder);
    ASSERT_TRUE(nst.library.isLoaded()) << nst.library.error();
    ::setenv("QAX_SERVICE", "1", 1);
    int32_t code = -1;
    EXPECT_EQ(nst.initialize(1, &code, nullptr), 1);
    EXPECT_EQ(code, 0);
    nst.finalize();
    ::unsetenv("QAX_SERVICE");
}

} // namespace
