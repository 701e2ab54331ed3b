/*
 * Exercises the key-media wrapper: the password policy flags and their texts, loading and
 * unloading the media library, the reference-counted shared instance, the file-system medium read
 * from registry folder entries, and two test media from a fixture library that add a device
 * password and a signing key module. SetUp points QAX_REGISTRY_DIR at a fresh temporary directory,
 * so registry writes stay inside the test. TearDown restores the default provider folder, clears
 * the test variables and removes the directory, so the next test starts from the default library.
 * Devices are driven in one order: load, pick a type, select a device, open it, then read, write,
 * clear or close it, and release.
 */
#include "outside/dstu4145/Dstu4145.h"
#include "outside/quillon/Quillon.h"
#include "provider/core/media/KeyMediaWrapper.h"
#include "provider/core/settings/RegistryFunctions.h"

#include "ext/Csp.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nostrel::KeyMediaWrapper;
namespace fs = std::filesystem;

TEST(PasswordPolicy, Flags)
{
    const struct
    {
        const char* password;
        uint32_t minLength;
        uint32_t maxLength;
        int32_t flags;
    } cases[] = {
        {"A1B2C3D", 8, 64, OBEL_POLICY_TOO_SHORT},
        {"QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ", 8, 64, OBEL_POLICY_TOO_LONG},
        {"A1B2C3D4E5A", 8, 64, OBEL_POLICY_REPEATED},
        {"aA1b2B3c", 8, 64, 0},                            // a lower-case letter and its capital differ
        {"X7EWQ2M5", 8, 64, OBEL_POLICY_KEYBOARD_RUN},     // first row backwards
        {"A1M5Z70-+", 8, 64, OBEL_POLICY_KEYBOARD_RUN},    // ends with the digit row's last three
        {"ABC2D5F8", 8, 64, 0},                            // alphabetical, not neighbours on a row
        {"A1B2C3D\xc6", 8, 64, OBEL_POLICY_BAD_CHARACTER}, // a Cyrillic letter in windows-1251
        {"QWE1QWE1", 8, 64, OBEL_POLICY_REPEATED | OBEL_POLICY_KEYBOARD_RUN},
        {"", 0, 64, 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Each case checks the flag bits CheckPassword returns for the password, the bounds and a
        // keyboard-run length of 3; an empty password with a minimum of 0 passes.
        EXPECT_EQ(KeyMediaWrapper::CheckPassword(c.password, c.minLength, c.maxLength, 3), c.flags);
    }
    // POI, a backward run on the row, gives 0; the same letters broken by an X give 1.
    EXPECT_EQ(KeyMediaWrapper::ContainsKeyboardRun("XXPOIXX", "QWERTYUIOP", 3), 0);
    EXPECT_EQ(KeyMediaWrapper::ContainsKeyboardRun("XXPOXIX", "QWERTYUIOP", 3), 1);
}

TEST(PasswordPolicy, TextsAndKeyTypeNames)
{
    KeyMediaWrapper w;
    ObelWrapper* o = w.object();
    char text[OBEL_POLICY_TEXT_SIZE];
    // Three flag bits give three sentences, one per line, in cp1251, converted here for
    // comparison; flags 0 give an empty text.
    EXPECT_EQ(o->ops->PasswordPolicyText(o, 8 | 4 | 16, text), 0);
    EXPECT_EQ(platform::cp1251ToUtf8(text),
              "Пароль містить однакові символи.\n"
              "Пароль містить підряд більше ніж 2 символи з розкладинки клавіатури.\n"
              "Пароль містить недозволені символи (дозволені - 'a-z', 'A-Z', '0-9', '+', '-')");
    o->ops->PasswordPolicyText(o, 0, text);
    EXPECT_STREQ(text, "");
    o->ops->PasswordPolicyText(o, 1, text);
    EXPECT_EQ(platform::cp1251ToUtf8(text), "Пароль занадто короткий (меньше 8 символів)");

    // code switches to the short code name only when lowerCase is 0; with lowerCase set, the full
    // name comes in lower case. Indexes 9 and 16 give the unknown-key text, and index 9 with code
    // set gives an empty name.
    const struct
    {
        uint32_t index;
        int32_t lowerCase;
        int32_t code;
        const char* name;
    } names[] = {
        {6, 0, 0, "Особистий ключ користувача ЦСК"},
        {6, 1, 1, "особистий ключ користувача ЦСК"},
        {6, 0, 1, "EU"},
        {5, 0, 1, "RAAdministrator"},
        {9, 1, 0, "невідомий ключ"},
        {9, 0, 1, ""},
        {16, 1, 0, "Невідомий ключ"},
    };

    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        char out[OBEL_KEY_TYPE_NAME_SIZE];
        o->ops->KeyTypeName(o, n.index, out, n.lowerCase, n.code);
        EXPECT_EQ(platform::cp1251ToUtf8(out), n.name);
    }
}

class KeyMediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qax-keymedia-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl names the created directory afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("QAX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    }

    void TearDown() override
    {
        nostrel::setProviderFolder({});
        ::unsetenv("QAX_REGISTRY_DIR");
        ::unsetenv("QAX_OBEL_TEST_MEDIA");
        ::unsetenv("QAX_OBEL_TEST_FAIL_WRITE");
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing inside TearDown.
        fs::remove_all(dir_, ec);
    }

    // The medium type named by index through the wrapper's entry points, with its device interface.
    static ObelDevice* deviceOfType(ObelWrapper* o, uint32_t index)
    {
        char name[OBEL_NAME_SIZE];
        // A nonzero return means the index is past the last type, and the caller gets null.
        if (o->ObelEnumDeviceTypes(index, name) != 0) {
            return nullptr;
        }
        return o->ObelGetInterface(name);
    }

    fs::path dir_;
};

TEST_F(KeyMediaTest, LoadOnceUnloadAndMissingEntryPoint)
{
    KeyMediaWrapper w;
    ObelWrapper* o = w.object();
    EXPECT_EQ(o->ops->Load(o), 1);
    void* module = o->module;
    // A second Load also returns 1 and keeps the same module handle.
    EXPECT_EQ(o->ops->Load(o), 1);
    EXPECT_EQ(o->module, module);
    std::vector<std::string> types;
    char name[OBEL_NAME_SIZE];
    // Types are enumerated until ObelEnumDeviceTypes returns nonzero.
    for (uint32_t i = 0; o->ObelEnumDeviceTypes(i, name) == 0; ++i) {
        types.push_back(name);
    }
    EXPECT_EQ(types.size(), 5u); // no test medium in the shipped library
    o->ops->Unload(o);
    EXPECT_EQ(o->module, nullptr);

    // This fixture's library lacks an entry point: Load returns 0 and keeps no module, and
    // InitializeKeyMedia returns 3 with no shared wrapper.
    nostrel::setProviderFolder(std::string(OBEL_FIXTURES) + "/obel-missing-entry");
    EXPECT_EQ(o->ops->Load(o), 0);
    EXPECT_EQ(o->module, nullptr);
    o->ops->Unload(o); // nothing loaded: nothing happens
    EXPECT_EQ(nostrel::InitializeKeyMedia(), 3);
    EXPECT_EQ(nostrel::keyMediaWrapper(), nullptr);

    nostrel::setProviderFolder({});
    // Two initializations need two finalizations: after the first, the shared wrapper is still the
    // same pointer.
    EXPECT_EQ(nostrel::InitializeKeyMedia(), 0);
    EXPECT_EQ(nostrel::InitializeKeyMedia(), 0);
    ObelWrapper* shared = nostrel::keyMediaWrapper();
    ASSERT_NE(shared, nullptr);
    nostrel::FinalizeKeyMedia();
    EXPECT_EQ(nostrel::keyMediaWrapper(), shared);
    nostrel::FinalizeKeyMedia();
    EXPECT_EQ(nostrel::keyMediaWrapper(), nullptr);
}

TEST_F(KeyMediaTest, FileSystemMediumListsTheRegisteredFolders)
{
    // The per-user key-folder list as the client writes it for a profile.
    const char* roles[] = {"Бухгалтер", "Директор", "Печатка"};
    // Each role gets a folder path under the test directory and OrderNumber 0, 1 or 2;
    // SelectDevice returns the folders in that order, and index 3 fails.
    for (uint32_t k = 0; k < 3; ++k) {
        platform::RegistryKey key;
        ASSERT_TRUE(key.create(platform::HKEY_CURRENT_USER,
                               std::string("Software\\Velmora\\Key Medias\\File System\\Folders\\") + roles[k]));
        key.writeString("Path", (dir_ / ("ключі-" + std::to_string(k))).string());
        key.writeDword("OrderNumber", k);
    }
    KeyMediaWrapper w;
    ObelWrapper* o = w.object();
    ASSERT_EQ(o->ops->Load(o), 1);
    char typeName[OBEL_NAME_SIZE];
    // In the default library the file-system medium is type 4.
    ASSERT_EQ(o->ObelEnumDeviceTypes(4, typeName), 0);
    EXPECT_EQ(platform::cp1251ToUtf8(typeName), "Файлова система (каталоги системи)");
    ObelDevice* d = o->ObelGetInterface(typeName);
    ASSERT_NE(d, nullptr);
    uint32_t flags = 0;
    EXPECT_EQ(d->ops->GetFlags(d, nullptr, &flags, nullptr), 0);
    EXPECT_EQ(flags, 0x3u);

    char device[OBEL_NAME_SIZE];
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(d->ops->SelectDevice(d, k, device, 0), 0);
        EXPECT_EQ(fs::path(platform::cp1251ToUtf8(device)), dir_ / ("ключі-" + std::to_string(k)));
    }
    EXPECT_NE(d->ops->SelectDevice(d, 3, device, 0), 0);

    ASSERT_EQ(d->ops->SelectDevice(d, 1, device, 0), 0);
    const uint8_t key[] = {1, 2, 3, 4, 5};
    // Writing before OpenDevice fails.
    EXPECT_NE(d->ops->WriteItem(d, device, 6, key, sizeof key, 0), 0); // not opened
    // Opening with an empty password creates the folder with mode 0700; each item becomes
    // Key-<n>.dat with mode 0600.
    ASSERT_EQ(d->ops->OpenDevice(d, device, "", 0), 0);
    // With a device name GetFlags reports that device's flags, which differ from the type's flags
    // read above.
    EXPECT_EQ(d->ops->GetFlags(d, device, &flags, nullptr), 0);
    EXPECT_EQ(flags, 0x1u);
    const fs::path folder = dir_ / "ключі-1";

    struct stat st
    {};

    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(d->ops->WriteItem(d, device, 6, key, sizeof key, 0), 0);
    const fs::path file = folder / "Key-6.dat";
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int32_t size = 0;
    // A null buffer asks only for the size; a 4-byte buffer for the 5-byte item fails.
    ASSERT_EQ(d->ops->ReadItem(d, device, 6, nullptr, &size, 0), 0);
    EXPECT_EQ(size, 5);
    uint8_t back[5] = {};
    int32_t small = 4;
    EXPECT_NE(d->ops->ReadItem(d, device, 6, back, &small, 0), 0);
    ASSERT_EQ(d->ops->ReadItem(d, device, 6, back, &size, 0), 0);
    EXPECT_EQ(std::memcmp(back, key, sizeof key), 0);
    // Item 17 was never written.
    EXPECT_NE(d->ops->ReadItem(d, device, 17, nullptr, &size, 0), 0);
    EXPECT_EQ(d->ops->DeleteItem(d, device, 6, 0), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(d->ops->CloseDevice(d, device, 0), 0);
    EXPECT_EQ(d->ops->ReleaseDevice(d), 0);
}

TEST_F(KeyMediaTest, ProtectedTestMediumHasItsOwnPassword)
{
    nostrel::setProviderFolder(std::string(OBEL_FIXTURES) + "/obel-test");
    ::setenv("QAX_OBEL_TEST_MEDIA", (dir_ / "protected").c_str(), 1);
    KeyMediaWrapper w;
    ObelWrapper* o = w.object();
    ASSERT_EQ(o->ops->Load(o), 1);
    ObelDevice* d = deviceOfType(o, 5);
    ASSERT_NE(d, nullptr);
    uint32_t flags = 0;
    EXPECT_EQ(d->ops->GetFlags(d, nullptr, &flags, nullptr), 0);
    EXPECT_EQ(flags, 0x9u);
    char device[OBEL_NAME_SIZE];
    ASSERT_EQ(d->ops->SelectDevice(d, 0, device, 0), 0);
    // This medium has its own password: a wrong one fails and the fixture's one opens it.
    EXPECT_NE(d->ops->OpenDevice(d, device, "wrong", 0), 0);
    ASSERT_EQ(d->ops->OpenDevice(d, device, "12345678", 0), 0);
    EXPECT_EQ(d->ops->GetFlags(d, device, &flags, nullptr), 0);
    EXPECT_EQ(flags, 0x5u);
    const uint8_t item[] = {9};
    ASSERT_EQ(d->ops->WriteItem(d, device, 6, item, 1, 0), 0);
    ASSERT_EQ(d->ops->WriteItem(d, device, 17, item, 1, 0), 0);
    ::setenv("QAX_OBEL_TEST_FAIL_WRITE", "1", 1);
    EXPECT_NE(d->ops->WriteItem(d, device, 6, item, 1, 0), 0);
    ::unsetenv("QAX_OBEL_TEST_FAIL_WRITE");
    // After a password change and a clear both items are gone, and after closing only the new
    // password opens the device.
    EXPECT_EQ(d->ops->ChangeDevicePassword(d, device, "NEWPASS1", 0), 0);
    EXPECT_EQ(d->ops->ClearDevice(d, device, 0), 0);
    int32_t size = 0;
    EXPECT_NE(d->ops->ReadItem(d, device, 6, nullptr, &size, 0), 0);
    EXPECT_NE(d->ops->ReadItem(d, device, 17, nullptr, &size, 0), 0);
    EXPECT_EQ(d->ops->CloseDevice(d, device, 0), 0);
    EXPECT_NE(d->ops->OpenDevice(d, device, "12345678", 0), 0);
    EXPECT_EQ(d->ops->OpenDevice(d, device, "NEWPASS1", 0), 0);
    d->ops->ReleaseDevice(d);
}

TEST_F(KeyMediaTest, HardwareTestMediumHandsOutAKeyModuleThatSigns)
{
    nostrel::setProviderFolder(std::string(OBEL_FIXTURES) + "/obel-test");
    ::setenv("QAX_OBEL_TEST_MEDIA", (dir_ / "protected").c_str(), 1);
    KeyMediaWrapper w;
    ObelWrapper* o = w.object();
    ASSERT_EQ(o->ops->Load(o), 1);
    ObelDevice* d = deviceOfType(o, 6);
    ASSERT_NE(d, nullptr);
    uint32_t flags = 0;
    ASSERT_EQ(d->ops->GetFlags(d, nullptr, &flags, nullptr), 0);
    EXPECT_EQ(flags, 0x109u);
    char device[OBEL_NAME_SIZE];
    ASSERT_EQ(d->ops->SelectDevice(d, 0, device, 0), 0);
    void* module = nullptr;
    EXPECT_NE(d->ops->GetFlags(d, device, &flags, &module), 0); // not opened yet
    ASSERT_EQ(d->ops->OpenDevice(d, device, "12345678", 0), 0);
    // Once the device is open, GetFlags also hands out the key module through its last argument.
    ASSERT_EQ(d->ops->GetFlags(d, device, &flags, &module), 0);
    ASSERT_NE(module, nullptr);
    auto* km = static_cast<CSPKeyModule*>(module);

    // The adapter's probe: an empty curve and the operation asked about in the order-length field.
    uint8_t emptyCurve[CSP_CURVE_BLOCK_SIZE] = {};
    // The probe answers 1 for operations 2 and 8 and 0 for 3 and 9.
    for (const auto& [operation, answer] : {std::pair{2u, 1}, {3u, 0}, {8u, 1}, {9u, 0}}) {
        CSPParamBlock probe{};
        probe.orderLength = operation;
        EXPECT_EQ(km->ops->GenerateKeyAlt(km, emptyCurve, reinterpret_cast<uint8_t*>(&probe), nullptr), answer)
            << operation;
    }

    // Standard polynomial-basis curve 0, laid out as the module's curve and parameter blocks.
    auto curve = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 0);
    ASSERT_NE(curve, nullptr);
    std::array<uint8_t, dstu4145::kCurveBlockBytes> curveBlock{};
    std::array<uint8_t, dstu4145::kParamBlockBytes> params{};
    curve->domain().toBlocks(curveBlock, params, 0);
    uint8_t publicKey[CSP_PUBLIC_KEY_SIZE] = {};
    // GenerateKey keeps the private key in the module and fills the public key; CheckKeyPair
    // accepts that key and refuses another.
    ASSERT_EQ(km->ops->GenerateKey(km, curveBlock.data(), params.data(), publicKey), 1);
    EXPECT_EQ(km->ops->CheckKeyPair(km, curveBlock.data(), params.data(), publicKey), 1);
    uint8_t otherKey[CSP_PUBLIC_KEY_SIZE] = {1};
    EXPECT_EQ(km->ops->CheckKeyPair(km, curveBlock.data(), params.data(), otherKey), 0);

    uint8_t hash[32];
    for (int i = 0; i < 32; ++i) {
        hash[i] = static_cast<uint8_t>(i + 1);
    }
    uint8_t signature[152] = {};
    ASSERT_EQ(km->ops->Sign(km, curveBlock.data(), params.data(), hash, signature), 1);

    // Our DSTU 4145 code accepts the signature with the module's public key.
    void* state = quillon::DSTU4145AcquireState(0, 0);
    ASSERT_NE(state, nullptr);
    // Slots 2, 3, 6, 9 and 12 take the curve, parameters, public key, signature and hash; the &&
    // chain stops at the first failing call.
    EXPECT_TRUE(quillon::DSTU4145SetStateParameters(state, curveBlock.data(), 2)
                && quillon::DSTU4145SetStateParameters(state, params.data(), 3)
                && quillon::DSTU4145SetStateParameters(state, publicKey, 6)
                && quillon::DSTU4145SetStateParameters(state, signature, 9)
                && quillon::DSTU4145SetStateParameters(state, hash, 12) && quillon::DSTU4145VerifySignature(state));
    quillon::DSTU4145ReleaseState(state);

    // Verification through the module with the adapter's verification block.
    CSPVerificationBlock block{};
    // Copies the curve block up to marker; an all-ones marker and the public key make Sign verify:
    // 1 for the signed hash, 0 once a bit of the hash flips.
    std::memcpy(&block, curveBlock.data(), offsetof(CSPVerificationBlock, marker));
    block.marker = 0xffffffffu;
    std::memcpy(block.publicKey, publicKey, sizeof publicKey);
    EXPECT_EQ(km->ops->Sign(km, reinterpret_cast<const uint8_t*>(&block), params.data(), hash, signature), 1);
    hash[0] ^= 1;
    EXPECT_EQ(km->ops->Sign(km, reinterpret_cast<const uint8_t*>(&block), params.data(), hash, signature), 0);
    uint8_t keyHash[32] = {};
    EXPECT_EQ(km->ops->HashKey(km, keyHash), 1);

    EXPECT_EQ(d->ops->ClearDevice(d, device, 0), 0); // the medium's key goes with it
    // The module held from before the clear can no longer sign.
    EXPECT_EQ(km->ops->Sign(km, curveBlock.data(), params.data(), hash, signature), 0);
    d->ops->ReleaseDevice(d);
}

} // namespace
