// The bridge to the dialog library through its scripted double: the context's contents in and back, the
// arguments each bridge routine passes, the result mapping, and the answers while no dialog library is loaded.

#include "provider/core/engine/Dialogs.h"

#include "ProviderFolder.h"
#include "SettingsWriter.h"
#include "TarvelDouble.h"
#include "provider/core/engine/Connectors.h"
#include "provider/core/engine/Engine.h"
#include "provider/core/settings/CASettings.h"
#include "provider/core/settings/RegistryFunctions.h"

#include "platform/Registry.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace {

using namespace nostrel;
using qaxtest::ProviderFolder;

// Exercises the bridge to the dialog library through its scripted double, which records each call
// it receives and answers from a queue the test fills. SetUp points the provider at a folder
// holding the double, starts the dialogs and fills the engine's objects. Each test queues answers
// with push, calls a bridge routine, and then reads the recorded calls and the outputs the routine
// wrote back. The double's answers, its recorded calls and the provider's proxy credentials are
// shared state, so the call indices in each test count every dialog call made since SetUp. kIssuer
// is the text that fakeIssuer copies into the context.
constexpr const char* kIssuer = "CN=Test CA, O=Qax, C=UA";

// Stands in for the facade's issuer lookup: it copies kIssuer into the caller's buffer and reports
// success, ignoring the certificate and the serial outputs.
int32_t fakeIssuer(SFennixObject*, FnxCertificate*, char* issuer, uint8_t*, uint8_t*)
{
    std::strcpy(issuer, kIssuer);
    return 1;
}

// A facade whose one used operation names the certificate's issuer.
struct FakeFormats
{
    SFennixOperations ops{};
    SFennixObject object{};

    // object.ops points at this instance's own ops member, so the struct must stay where it was
    // built; the fixture keeps it as a member for that reason.
    FakeFormats()
    {
        ops.GetCertificateIssuerAndSerial = fakeIssuer;
        object.ops = &ops;
    }
};

// Makes a distinct non-null address for each n, for example fake<T>(4) is 0x4000, so a test can
// check which engine object landed in which context field; the tests only compare these addresses.
template <typename T> T* fake(int n)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000 * n));
}

// Read through probeStores, which SetUp installs as the engine's probeStoresOpen; the first test
// sets it to true just before wiping the context and clears it afterwards.
bool gStoresOpen = false;

bool probeStores()
{
    return gStoresOpen;
}

// Queues one answer for the next dialog call that has not been answered yet, with every field
// reset and only result set; callers fill in the other fields through the returned reference
// before making the call.
TarvelDoubleAnswer& push(TarvelDoubleState* s, int32_t result)
{
    TarvelDoubleAnswer& a = s->answers[s->answerCount++];
    a = TarvelDoubleAnswer{};
    a.result = result;
    return a;
}

// Returns true when every one of the n bytes is zero, and also when n is 0.
bool allZero(const void* p, std::size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

class DialogsTest : public ::testing::Test
{
protected:
    // The folder is set before InitializeDialogs because the dialogs are looked up there
    // (DialogsStart shows that an empty folder gives 3). The double is attached only after that,
    // so its state belongs to the loaded copy. The fake indices 1, 4, 5, 6 and 7 are the values
    // the tests expect in the context fields. Credentials are forgotten so that none carry over
    // from an earlier test.
    void SetUp() override
    {
        setProviderFolder(folder_.path());
        ASSERT_EQ(InitializeDialogs(), 0);
        tarvel_ = qaxtest::attachTarvelDouble(folder_.path());
        ASSERT_NE(tarvel_, nullptr);
        EngineObjects& e = engine();
        e.keyMedia = fake<ObelWrapper>(1);
        e.formats = &formats_.object;
        e.ldap = fake<DornickObject>(4);
        e.settings = fake<CASettingsObject>(5);
        e.certificateStore = fake<FSCertificatesObject>(6);
        e.crlStore = fake<FSCRLsObject>(7);
        e.probeStoresOpen = probeStores;
        ForgetProxyCredentials();
    }

    // Undoes SetUp in reverse order and resets the engine and the credentials, so the next test
    // starts with no objects and no stored proxy user.
    void TearDown() override
    {
        FinalizeDialogs();
        engine() = EngineObjects{};
        ForgetProxyCredentials();
        setProviderFolder({});
    }

    ProviderFolder folder_{{"libTarvel.so"}};
    FakeFormats formats_;
    TarvelDoubleState* tarvel_ = nullptr;
};

TEST_F(DialogsTest, TheContextCarriesTheObjectsTheIssuerAndTheCredentialsAndIsWipedAfterwards)
{
    ProxyCredentials& credentials = proxyCredentials();
    credentials.known = 1;
    std::strcpy(credentials.user, "alice");
    std::strcpy(credentials.password, "s3cret");

    TarvelContext context;
    // Filling the record with 0xAB first shows which bytes BuildTarvelContext writes: any byte it
    // left alone would still be 0xAB and would fail the zero check on the text tails.
    std::memset(&context, 0xAB, sizeof context);
    BuildTarvelContext(fake<FnxCertificate>(9), &context);
    EXPECT_EQ(static_cast<void*>(context.obel), fake<void>(1));
    EXPECT_EQ(context.fennix, &formats_.object);
    EXPECT_EQ(context.connectors, nullptr); // connectors not started here
    EXPECT_EQ(static_cast<void*>(context.ldapInterface), fake<void>(4));
    EXPECT_EQ(static_cast<void*>(context.settingsObject), fake<void>(5));
    EXPECT_EQ(static_cast<void*>(context.certificateStore), fake<void>(6));
    EXPECT_EQ(static_cast<void*>(context.crlStore), fake<void>(7));
    EXPECT_EQ(context.proxyCredentialsKnown, 1);
    EXPECT_STREQ(context.proxyUser, "alice");
    EXPECT_STREQ(context.proxyPassword, "s3cret");
    EXPECT_STREQ(context.certIssuer, kIssuer);
    EXPECT_EQ(context.formatFirst, 0);
    // Bytes the record does not name are zero: the tails of the texts.
    EXPECT_TRUE(allZero(context.certIssuer + std::strlen(kIssuer), sizeof context.certIssuer - std::strlen(kIssuer)));

    // The dialog changed the credentials: they carry over, and the record is zero.
    context.proxyCredentialsKnown = 1;
    std::strcpy(context.proxyUser, "bob");
    std::strcpy(context.proxyPassword, "pw2");
    // With the probe reporting open stores, the wipe is expected to set engine().storesOpen, copy
    // the edited credentials back to the provider and zero the whole record.
    gStoresOpen = true;
    WipeTarvelContext(&context, nullptr);
    EXPECT_TRUE(allZero(&context, sizeof context));
    EXPECT_STREQ(credentials.user, "bob");
    EXPECT_STREQ(credentials.password, "pw2");
    EXPECT_TRUE(engine().storesOpen);
    gStoresOpen = false;
}

TEST_F(DialogsTest, RoutinesPassTheirArgumentsAndMapTheResults)
{
    // A dialog result of 1 maps to 0 and a result of 0 maps to 12. The true argument shows up as
    // args[1] == 1 in the second recorded call.
    push(tarvel_, 1);
    EXPECT_EQ(DialogSettings(false, nullptr, nullptr), 0);
    push(tarvel_, 0);
    EXPECT_EQ(DialogSettings(true, nullptr, "caption"), 12);
    ASSERT_EQ(tarvel_->callCount, 2);
    EXPECT_EQ(tarvel_->calls[0].slot, TARVEL_SLOT_Settings);
    EXPECT_EQ(tarvel_->calls[0].args[0], 0); // every page
    EXPECT_EQ(tarvel_->calls[1].args[1], 1);
    EXPECT_STREQ(tarvel_->calls[1].caption, "caption");
    EXPECT_EQ(static_cast<void*>(tarvel_->calls[1].context.settingsObject), fake<void>(5));

    HandleList selection{};
    push(tarvel_, 1);
    EXPECT_EQ(DialogSelectCertificates(
                  1, 4, 1, 1, 16, "header", 1, 0, fake<FnxCertificate>(9), &selection, false, nullptr, nullptr),
              0);
    const TarvelDoubleCall& chooser = tarvel_->calls[2];
    EXPECT_EQ(chooser.slot, TARVEL_SLOT_GetCertificatesEx);
    // The chooser's recorded integers are the seven integer arguments in order, followed by a 0.
    // The header string travels separately as text.
    const int32_t wanted[] = {1, 4, 1, 1, 16, 1, 0, 0};
    EXPECT_EQ(std::memcmp(chooser.args, wanted, sizeof wanted), 0);
    EXPECT_STREQ(chooser.text, "header");
    EXPECT_STREQ(chooser.context.certIssuer, kIssuer);
    // Releasing the selection goes through the library too, as its fourth recorded call.
    FreeSelection(&selection);
    EXPECT_EQ(tarvel_->calls[3].slot, TARVEL_SLOT_FreeCertificates);

    // The check dialog's result is the status it wrote, whatever it returned.
    push(tarvel_, 0).status = 53;
    FnxCertificate* certificate = nullptr;
    EXPECT_EQ(
        DialogCheckCertificate(
            &certificate, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 1, 1, 0, nullptr, false, nullptr, nullptr),
        53);
    push(tarvel_, 1).status = 0;
    EXPECT_EQ(
        DialogCheckCertificate(
            &certificate, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 1, 1, 0, nullptr, false, nullptr, nullptr),
        0);
    const int32_t checkArgs[] = {1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(tarvel_->calls[5].args, checkArgs, sizeof checkArgs), 0);

    SFennixSignerPart signer{};
    ShowProtectionInfo(&signer, 1, 0, 1, false, nullptr, nullptr);
    // The recorded integers are 1, 0 and 1 from the call, followed by a 0.
    const int32_t infoArgs[] = {1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(tarvel_->calls[6].args, infoArgs, sizeof infoArgs), 0);
    ShowCertificates(nullptr, false, nullptr, nullptr);
    EXPECT_EQ(tarvel_->calls[7].slot, TARVEL_SLOT_Certificates);
    EXPECT_EQ(tarvel_->calls[7].args[0], 0); // own types only
    ShowCRLs(nullptr, false, nullptr, nullptr);
    ShowCertificate(fake<FnxCertificate>(9), false, nullptr, nullptr);
    EXPECT_EQ(tarvel_->calls[8].slot, TARVEL_SLOT_CRLs);
    EXPECT_EQ(tarvel_->calls[9].slot, TARVEL_SLOT_Certificate);
}

TEST_F(DialogsTest, CredentialsEnteredInADialogAreTheProvidersNextCredentials)
{
    // setProxy makes the double write proxyKnown, proxyUser and proxyPassword back into the
    // context, and the routine is expected to store them as the provider's credentials.
    TarvelDoubleAnswer& a = push(tarvel_, 1);
    a.setProxy = 1;
    a.proxyKnown = 1;
    std::strcpy(a.proxyUser, "carol");
    std::strcpy(a.proxyPassword, "pw3");
    EXPECT_EQ(DialogSettings(false, nullptr, nullptr), 0);
    EXPECT_EQ(proxyCredentials().known, 1);
    EXPECT_STREQ(proxyCredentials().user, "carol");
    EXPECT_STREQ(proxyCredentials().password, "pw3");

    // The user buffer goes to the dialog as its text and receives the operator's entry. The
    // context still carries the password stored by the settings dialog above, as calls[1] shows.
    char user[TARVEL_USER_SIZE] = "carol";
    char password[TARVEL_PASSWORD_SIZE] = {};
    TarvelDoubleAnswer& login = push(tarvel_, 1);
    std::strcpy(login.user, "dave");
    std::strcpy(login.password, "pw4");
    EXPECT_EQ(DialogProxyAuth(user, password, false, nullptr, nullptr), 0);
    EXPECT_STREQ(user, "dave");
    EXPECT_STREQ(password, "pw4");
    EXPECT_STREQ(tarvel_->calls[1].text, "carol");
    EXPECT_STREQ(tarvel_->calls[1].context.proxyPassword, "pw3");
}

TEST_F(DialogsTest, KeyDialogsOfferTheSavedMediumAndSaveOnlyAConfirmedChoice)
{
    // ScopedRegistry gives the test its own registry, so the saved key medium (type 3, device 2)
    // is written only for this test.
    qaxtest::ScopedRegistry registry;
    CASettings settings(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
    engine().settings = settings.object();
    const KeyMediaSelection saved{3, 2, {}};
    ASSERT_EQ(settings.SetKeyMedia(&saved), 1);

    int32_t type = -7;
    int32_t device = -7;
    char password[KEY_MEDIA_PASSWORD_SIZE] = "untouched";
    // A result of 0 gives 12. It leaves type and password as they were and keeps the saved medium
    // at type 3, while the dialog was offered 3 and 2 in args[2] and args[3].
    push(tarvel_, 0);
    EXPECT_EQ(DialogReadKey(&type, &device, password, 0, nullptr, false, nullptr, nullptr), 12);
    EXPECT_EQ(type, -7);
    EXPECT_STREQ(password, "untouched");
    KeyMediaSelection now{};
    ASSERT_EQ(settings.GetKeyMedia(&now), 1);
    EXPECT_EQ(now.typeIndex, 3);
    EXPECT_EQ(tarvel_->calls[0].args[2], 3); // the saved medium was offered
    EXPECT_EQ(tarvel_->calls[0].args[3], 2);

    // A confirmed choice (result 1, type 5, device 0) is copied to the outputs and replaces the
    // saved medium.
    TarvelDoubleAnswer& chosen = push(tarvel_, 1);
    chosen.typeIndex = 5;
    chosen.deviceIndex = 0;
    std::strcpy(chosen.keyPassword, "key-pass");
    EXPECT_EQ(DialogReadKey(&type, &device, password, 0, nullptr, false, nullptr, nullptr), 0);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(device, 0);
    EXPECT_STREQ(password, "key-pass");
    ASSERT_EQ(settings.GetKeyMedia(&now), 1);
    EXPECT_EQ(now.typeIndex, 5);
    EXPECT_EQ(now.deviceIndex, 0);

    // The write dialog gets the format flag in and hands the operator's choice back.
    int32_t formatFirst = 0;
    // setFormatFirst makes the double write formatFirst back, so the caller's flag takes the
    // answer's 0. The test expects args[4] of the recorded call to be 1.
    TarvelDoubleAnswer& written = push(tarvel_, 1);
    written.setFormatFirst = 1;
    written.formatFirst = 0;
    EXPECT_EQ(DialogWriteKey(&type, &device, password, &formatFirst, nullptr, false, nullptr, nullptr), 0);
    EXPECT_EQ(tarvel_->calls[2].args[4], 1);
    EXPECT_EQ(formatFirst, 0);

    char newPassword[TARVEL_PASSWORD_SIZE] = {};
    TarvelDoubleAnswer& changed = push(tarvel_, 1);
    std::strcpy(changed.password, "new-pass");
    EXPECT_EQ(DialogChangePassword(&type, &device, password, newPassword, nullptr, false, nullptr, nullptr), 0);
    EXPECT_STREQ(newPassword, "new-pass");

    push(tarvel_, 0);
    EXPECT_EQ(DialogDestroyKey(&type, &device, password, nullptr, false, nullptr, nullptr), 12);
    // The caption is compared in CP1251, the encoding it reaches the dialog library in.
    EXPECT_EQ(std::string(tarvel_->calls[4].caption), platform::utf8ToCp1251("Знищення особистого ключа"));
    // Cleared before settings goes out of scope, so the engine does not keep the address of a
    // destroyed object until TearDown.
    engine().settings = nullptr;
}

TEST(DialogsNotLoaded, RoutinesAnswerNineOrDoNothing)
{
    // This test uses no fixture and never calls InitializeDialogs. Each routine that returns a
    // code gives 9, and the routines with no result only have to return without a dialog.
    EXPECT_FALSE(dialogsLoaded());
    char user[TARVEL_USER_SIZE] = {};
    char password[TARVEL_PASSWORD_SIZE] = {};
    HandleList selection{};
    FnxCertificate* certificate = nullptr;
    EXPECT_EQ(DialogSettings(false, nullptr, nullptr), 9);
    int32_t type = 0;
    EXPECT_EQ(DialogReadKey(&type, nullptr, nullptr, 0, nullptr, false, nullptr, nullptr), 9);
    EXPECT_EQ(DialogWriteKey(&type, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr), 9);
    EXPECT_EQ(DialogChangePassword(&type, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr), 9);
    EXPECT_EQ(DialogDestroyKey(&type, nullptr, nullptr, nullptr, false, nullptr, nullptr), 9);
    EXPECT_EQ(DialogProxyAuth(user, password, false, nullptr, nullptr), 9);
    EXPECT_EQ(DialogSelectCertificates(1, 4, 1, 1, 16, "", 1, 0, nullptr, &selection, false, nullptr, nullptr), 9);
    EXPECT_EQ(
        DialogCheckCertificate(
            &certificate, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 1, 1, 0, nullptr, false, nullptr, nullptr),
        9);
    ShowProgress(9, "x", false, nullptr, nullptr);
    HideProgress();
    FreeSelection(&selection);
    ShowCertificates(nullptr, false, nullptr, nullptr);
    ShowCRLs(nullptr, false, nullptr, nullptr);
}

TEST(DialogsStart, MissingLibraryIsThreeAndNoDialogObjectIs65535)
{
    {
        ProviderFolder empty({});
        setProviderFolder(empty.path());
        EXPECT_EQ(InitializeDialogs(), 3);
        EXPECT_FALSE(dialogsLoaded());
    }
    ProviderFolder folder({"libTarvel.so"});
    setProviderFolder(folder.path());
    // The double is opened here first so that attachTarvelDouble can reach its state and set
    // failGetInterface before InitializeDialogs runs. With that flag set, starting the dialogs
    // gives 65535 and leaves them unloaded.
    void* handle = dlopen((folder.path() / "libTarvel.so").c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    qaxtest::attachTarvelDouble(folder.path())->failGetInterface = 1;
    EXPECT_EQ(InitializeDialogs(), 65535);
    EXPECT_FALSE(dialogsLoaded());
    dlclose(handle);
    setProviderFolder({});
}

} // namespace
