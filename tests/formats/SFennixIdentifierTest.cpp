// Identifier texts and display names.
#include "SFennixTestSupport.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>

using namespace formats_test;

namespace {

// Uses the shared facade fixture, whose member s is the facade whose table every test calls.
class SFennixIdentifiers : public FacadeTest
{};

} // namespace

TEST_F(SFennixIdentifiers, SerialsAndKeyIdentifiers)
{
    // SFNX_SERIAL_TEXT_SIZE has to hold the longest result, which is 60 characters for 20 bytes
    // with spaces, plus the terminator.
    char text[SFNX_SERIAL_TEXT_SIZE];
    uint8_t serial[20] = {};
    // The serial is always 20 bytes. Leading zero bytes are dropped, but at least one is kept, so
    // an all-zero serial prints as "00".
    ASSERT_EQ(s->ops->SerialToText(s, serial, 0, text), 1);
    EXPECT_STREQ(text, "00");
    serial[18] = 0x01;
    serial[19] = 0x2F;
    s->ops->SerialToText(s, serial, 0, text);
    EXPECT_STREQ(text, "012F");
    // With the spacing flag set, each byte is followed by a space, including the last one.
    s->ops->SerialToText(s, serial, 1, text);
    EXPECT_STREQ(text, "01 2F ");
    std::memset(serial, 0xAB, sizeof serial);
    s->ops->SerialToText(s, serial, 1, text);
    // With every byte non-zero, nothing is dropped: 20 bytes at three characters each gives 60.
    EXPECT_EQ(std::strlen(text), 60u);

    uint8_t back[20];
    // Parsed bytes are aligned to the right end of the 20-byte array and the rest is filled with
    // zeros, and spaces are skipped.
    ASSERT_EQ(s->ops->TextToSerial(s, "01 2F", back), 1);
    EXPECT_EQ(std::count(back, back + 18, 0), 18);
    EXPECT_EQ(back[18], 0x01);
    EXPECT_EQ(back[19], 0x2F);
    s->ops->TextToSerial(s, "12F", back);
    EXPECT_EQ(std::count(back, back + 19, 0), 19);
    EXPECT_EQ(back[19], 0x2F);
    // Lowercase hex digits are accepted.
    s->ops->TextToSerial(s, "ab cd", back);
    EXPECT_EQ(back[18], 0xAB);
    EXPECT_EQ(back[19], 0xCD);
    // "zz" holds no valid hex digit and gives a zero byte.
    s->ops->TextToSerial(s, "zz", back);
    EXPECT_EQ(back[19], 0x00);
    // A text longer than the serial keeps its last 20 bytes.
    s->ops->TextToSerial(s, "FF0102030405060708090A0B0C0D0E0F1011121314", back);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[19], 0x14);

    uint8_t id[32];
    for (int i = 0; i < 32; ++i) {
        id[i] = static_cast<uint8_t>(i);
    }
    char idText[SFNX_KEY_ID_TEXT_SIZE];
    // The key identifier is always 32 bytes; without spaces it gives 64 characters, starting with
    // "000102" for bytes 0, 1 and 2.
    s->ops->KeyIdToText(s, id, 0, idText);
    EXPECT_EQ(std::strlen(idText), 64u);
    EXPECT_EQ(std::string(idText).substr(0, 6), "000102");
    s->ops->KeyIdToText(s, id, 1, idText);
    EXPECT_EQ(std::strlen(idText), 96u);
    uint8_t idBack[32];
    // The spaced text of 96 characters parses back to the same 32 bytes, so the two calls undo
    // each other.
    s->ops->TextToKeyId(s, idText, idBack);
    EXPECT_EQ(std::memcmp(id, idBack, 32), 0);

    // Digits are case-insensitive and the first argument is the high half of the byte.
    EXPECT_EQ(s->ops->HexPairToByte(s, 'f', 'A'), 0xAF);
    // A character that is not a hex digit counts as zero, so 'x' and '1' give 0x10.
    EXPECT_EQ(s->ops->HexPairToByte(s, 'x', '1'), 0x10);
    char bytes[32];
    const uint8_t data[] = {0x0F, 0xA0, 0x01};
    s->ops->BytesToText(s, data, 0, 17, 1, bytes);
    EXPECT_STREQ(bytes, "0F A0 01 ");
    s->ops->BytesToText(s, data, 2, 0, 0, bytes);
    EXPECT_STREQ(bytes, "0FA0");
    // A negative value in the third position gives an empty string, not a crash.
    s->ops->BytesToText(s, data, -1, 0, 0, bytes);
    EXPECT_STREQ(bytes, "");
}

TEST_F(SFennixIdentifiers, UsageAndPolicyNames)
{
    char out[SFNX_DISPLAY_SIZE];
    // A known usage value gives a non-zero result and its names joined by a comma and a space.
    EXPECT_NE(s->ops->KeyUsageToText(s, 0x61, out), 0);
    EXPECT_EQ(std::string(out), cp1251("ЕЦП, Підпис сертифікатів, Підпис СВС"));
    // A value with no known names returns 0 and writes an empty string, so the buffer is still
    // safe to print.
    EXPECT_EQ(s->ops->KeyUsageToText(s, 0x80, out), 0);
    EXPECT_STREQ(out, "");
    s->ops->ExtKeyUsageToText(s, "1.3.6.1.5.5.7.3.9", out);
    EXPECT_EQ(std::string(out), cp1251("Підпис OCSP-відповідей"));
    EXPECT_NE(s->ops->PolicyToText(s, "1.2.804.2.1.1.1.2.2", out), 0);
    EXPECT_EQ(std::string(out), cp1251("Правила посиленої сертифікації"));
    // An unknown policy identifier is written back as it was given.
    s->ops->PolicyToText(s, "1.2.3", out);
    EXPECT_STREQ(out, "1.2.3");
}

TEST_F(SFennixIdentifiers, RegistryListsOfUsageNames)
{
    // The test's registry data is kept in this scratch folder.
    const std::filesystem::path folder = scratch() / "registry";
    std::filesystem::create_directories(folder);
    ::setenv("QAX_REGISTRY_DIR", folder.c_str(), 1);
    char out[SFNX_DISPLAY_SIZE];
    char names[SFNX_EKU_LIST_SIZE];
    // Before any key exists, an unknown extended key usage name falls back to the identifier
    // itself.
    s->ops->ExtKeyUsageToText(s, "1.2.3.4.5", out);
    EXPECT_STREQ(out, "1.2.3.4.5");
    EXPECT_EQ(s->ops->EnumExtKeyUsageNames(s, 4, names), 0); // no list at all

    platform::HKEY key = nullptr;
    // The values below are created in the EUser key, which the lookups for subject type 4 read.
    ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER,
                                        "SOFTWARE\\Velmora\\Holvard-1.3\\Common\\OIDs\\ExtKeyUsages\\EUser",
                                        0,
                                        nullptr,
                                        0,
                                        platform::KEY_ALL_ACCESS,
                                        nullptr,
                                        &key,
                                        nullptr),
              platform::ERROR_SUCCESS);
    const std::string name = cp1251("Звітність");
    // The length includes the terminating null, so the stored string ends properly.
    platform::RegSetValueExA(key,
                             "1.2.3.4.5",
                             0,
                             platform::REG_SZ,
                             reinterpret_cast<const platform::BYTE*>(name.c_str()),
                             static_cast<platform::DWORD>(name.size() + 1));
    const uint32_t number = 5;
    // A DWORD value is stored beside the string one, to check that only string values count as
    // names.
    platform::RegSetValueExA(
        key, "1.2.3.4.6", 0, platform::REG_DWORD, reinterpret_cast<const platform::BYTE*>(&number), 4);
    platform::RegCloseKey(key);

    s->ops->ExtKeyUsageToText(s, "1.2.3.4.5", out);
    EXPECT_EQ(std::string(out), name);
    // A lookup for type 4 now finds the stored name.
    EXPECT_EQ(s->ops->GetExtKeyUsageName(s, 4, "1.2.3.4.5", out), 1);
    EXPECT_EQ(s->ops->GetExtKeyUsageName(s, 4, "1.2.3.4.6", out), 0); // not a string value
    // Type 1 does not read this key, so the same identifier is not found.
    EXPECT_EQ(s->ops->GetExtKeyUsageName(s, 1, "1.2.3.4.5", out), 0);
    ASSERT_EQ(s->ops->EnumExtKeyUsageNames(s, 4, names), 1);
    // The list holds only the string value, and it ends with an empty entry, so there are two
    // nulls after the last name.
    EXPECT_EQ(std::memcmp(names, "1.2.3.4.5\0\0", 11), 0);
    // Type 2 has no entries here, so the list lookup fails.
    EXPECT_EQ(s->ops->EnumExtKeyUsageNames(s, 2, names), 0);
    ::unsetenv("QAX_REGISTRY_DIR");
}
