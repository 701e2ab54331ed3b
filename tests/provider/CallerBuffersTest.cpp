// Every export that writes text into a buffer of the caller, through libNostrel.so: each buffer exactly the size
// the interface gives it, followed by guard bytes that must stay as they were (under AddressSanitizer the guard
// is poisoned, so a write into it stops the test at once). Inputs sit at and just past each size: what fits
// comes back whole; an identifier that does not fit is refused; a display text is cut.

#include "../cms/CmsTestSupport.h"
#include "ProviderFolder.h"
#include "SettingsWriter.h"
#include "TarvelDouble.h"

#include "nostrel/nostrel.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qaxtest::ProviderFolder;

constexpr std::size_t kGuard = 32;
// Fill byte of the guard; any other value found there afterwards means the export wrote past its
// buffer.
constexpr unsigned char kGuardByte = 0xA5;
// Type index given to the dialog double and expected back in the key-medium record.
constexpr int32_t kFileSystem = 4;
// Message-box text expected when a gateway subject is too long for its buffer.
constexpr const char* kGatewaySubjectText = "Виникла помилка при визначенні даних про шлюз з обраного сертифіката";

// size bytes for the export and a guard right after them, its start aligned so that the sanitizer can poison
// the guard whole.
class GuardedBuffer
{
public:
    // The storage has 16 spare bytes so the start can shift: with base 0x1000 and size 5,
    // base+size+7 rounds down to the multiple of 8 at 0x1008, data_ starts at 0x1003, and the
    // guard runs from 0x1008 to 0x1028, inside the 53 bytes.
    explicit GuardedBuffer(std::size_t size)
        : size_(size)
        , storage_(size + kGuard + 16, 0)
    {
        auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
        const std::uintptr_t guardAt = (base + size + 7) & ~std::uintptr_t{7};
        data_ = reinterpret_cast<char*>(guardAt - size);
        std::fill(data_ + size, data_ + size + kGuard, static_cast<char>(kGuardByte));
        ASAN_POISON_MEMORY_REGION(data_ + size, kGuard);
    }

    // The guard is unpoisoned before the vector frees its storage.
    ~GuardedBuffer() { ASAN_UNPOISON_MEMORY_REGION(data_ + size_, kGuard); }

    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() { return data_; }

    // The guard is unpoisoned only for the read and poisoned again, so later writes into it still
    // stop the test.
    bool guardIntact()
    {
        ASAN_UNPOISON_MEMORY_REGION(data_ + size_, kGuard);
        const bool intact = std::all_of(
            data_ + size_, data_ + size_ + kGuard, [](char c) { return static_cast<unsigned char>(c) == kGuardByte; });
        ASAN_POISON_MEMORY_REGION(data_ + size_, kGuard);
        return intact;
    }

    // The text in the buffer, which must end inside it.
    std::string text() const
    {
        // strnlen never reads past size; when there is no terminator n equals size, the
        // expectation fails, and all size bytes are still returned.
        const std::size_t n = strnlen(data_, size_);
        EXPECT_LT(n, size_) << "no terminator inside the buffer";
        return std::string(data_, n);
    }

private:
    std::size_t size_;
    std::vector<char> storage_;
    char* data_ = nullptr;
};

// One buffer of one export: its size and the call, which checks what the export answered.
struct Row
{
    std::string what;
    std::size_t size;
    // Receives the buffer start and an accessor for its text; the accessor is called inside the
    // row, after the export has written.
    std::function<void(char*, const std::function<std::string()>&)> call;
};

std::string repeated(char c, std::size_t n)
{
    return std::string(n, c);
}

// Subject attributes whose name text ("OU=..., OU=..., CN=Gateway") is exactly length characters long.
std::vector<std::pair<std::string, std::string>> subjectOfLength(std::size_t length)
{
    const std::string cn = "Gateway";
    // rest is what the OU units must fill; each unit costs 5 characters besides its value.
    const std::size_t rest = length - (3 + cn.size()); // each unit before the CN adds "OU=" value ", "
    // Ceiling of rest/69, so no value is longer than 64 characters.
    const std::size_t units = (rest + 68) / 69;
    // For 1024: rest 1014, 15 units, 1014 - 75 = 939 value characters; these are split 62 or 63
    // per unit, each unit a different letter. length must be at least 10.
    std::size_t values = rest - units * 5;
    std::vector<std::pair<std::string, std::string>> subject;
    for (std::size_t i = 0; i < units; ++i) {
        // Dividing what is left by the units still to come spreads the values evenly, with lengths
        // differing by at most one.
        const std::size_t n = values / (units - i);
        subject.emplace_back("2.5.4.11", repeated(static_cast<char>('a' + i), n));
        values -= n;
    }
    subject.emplace_back("2.5.4.3", cn);
    return subject;
}

std::string nameText(const std::vector<std::pair<std::string, std::string>>& subject)
{
    std::string text;
    for (const auto& [oid, value] : subject) {
        text += (text.empty() ? "" : ", ")
                + std::string(oid == "2.5.4.3"   ? "CN="
                              : oid == "2.5.4.5" ? "SN="
                                                 : "OU=")
                + value;
    }
    return text;
}

class CallerBuffersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.path().empty());
        // A store folder whose path takes the whole storage-path buffer.
        fs::path store = folder_.path() / "work";
        // Whole 200-character components, each 201 with its separator, are added until fewer than
        // 201 characters are left.
        while (store.string().size() < NST_STORAGE_PATH_SIZE - 1 - 201) {
            store /= repeated('d', 200);
        }
        // One last component fills the path to exactly NST_STORAGE_PATH_SIZE - 1 characters; the
        // extra -1 leaves room for the separator that /= adds.
        store /= repeated('s', NST_STORAGE_PATH_SIZE - 1 - store.string().size() - 1);
        store_ = store;
        ASSERT_EQ(store_.string().size(), NST_STORAGE_PATH_SIZE - 1u);
        fs::create_directories(store_);
        // The settings naming the store are written before the library is loaded.
        ASSERT_TRUE(qaxtest::writeMachineSettings(store_.string()));
        library_ = platform::Library::loadFrom(folder_.path(), "libNostrel.so");
        ASSERT_TRUE(library_.isLoaded()) << library_.error();
    }

    void TearDown() override
    {
        // NstFinalize is called only if the library was loaded, so a failed SetUp does not call
        // through an empty library.
        if (library_.isLoaded()) {
            fn<void (*)()>("NstFinalize")();
        }
    }

    template <typename F> F fn(const char* name) { return library_.function<F>(name); }

    void initialise()
    {
        int32_t code = -1;
        char text[NST_ERROR_TEXT_SIZE] = {};
        // The library must be initialised before the dialog double is attached.
        ASSERT_EQ(fn<decltype(&NstInitialize)>("NstInitialize")(0, &code, text), 1) << code;
        tarvel_ = qaxtest::attachTarvelDouble(folder_.path());
        ASSERT_NE(tarvel_, nullptr);
    }

    TarvelDoubleAnswer& answer(int32_t result)
    {
        // Takes the next free answer slot, clears what an earlier test left in it, and sets the
        // result; the caller fills in any other fields.
        TarvelDoubleAnswer& a = tarvel_->answers[tarvel_->answerCount++];
        a = TarvelDoubleAnswer{};
        a.result = result;
        return a;
    }

    // A gateway-like certificate in the store, chosen by the serial the dialog double is told.
    void storeCertificate(uint64_t serial, const std::vector<std::pair<std::string, std::string>>& subject)
    {
        cms_test::CertificateOptions options;
        options.subject = subject;
        options.serial = serial;
        options.keyUsage = 0x01 | 0x10;
        // The DER is kept in certificates_ under its serial so rows can pass the exact bytes back
        // to the library.
        const cms_test::DstuSigner signer = cms_test::makeDstuSigner(6, "", options);
        cms_test::writeFile(store_ / ("gw-" + std::to_string(serial) + ".cer"), signer.certificate);
        certificates_[serial] = signer.certificate;
    }

    static void run(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            // Each row gets a fresh buffer of its own size. The guard is checked only after the
            // call and the row's own checks.
            GuardedBuffer buffer(row.size);
            row.call(buffer.data(), [&] { return buffer.text(); });
            EXPECT_TRUE(buffer.guardIntact()) << "written past " << row.size << " bytes";
        }
    }

    qaxtest::ScopedRegistry registry_;
    ProviderFolder folder_{ProviderFolder::all()};
    fs::path store_;
    platform::Library library_;
    TarvelDoubleState* tarvel_ = nullptr;
    std::map<uint64_t, cms_test::Bytes> certificates_;
};

TEST_F(CallerBuffersTest, EveryTextOutputStaysInsideItsBuffer)
{
    using Text = const std::function<std::string()>&;
    // The exports answer in CP1251, so the expected text is converted before comparing.
    const std::string notInitialised = platform::utf8ToCp1251(
        "Криптографічну бібліотеку не ініціалізовано. Опис помилки: Бібліотека не ініціалізована");
    int32_t code = -1;
    // Every export called before initialisation must return 0, set code to 1 and give this text;
    // code is shared, and each call overwrites it.
    const auto reportsNotInitialised = [&](int32_t result, Text text) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(text(), notInitialised);
    };
    platform::MessageBoxRecorder boxes;

    // Error texts of the code-reporting exports, before initialisation.
    void* block = nullptr;
    int32_t length = 0;
    run({
        {"NstReadPrivateKey error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             reportsNotInitialised(fn<decltype(&NstReadPrivateKey)>("NstReadPrivateKey")(
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &code, b),
                                   text);
         }},
        {"NstGetCertOwnerInfo error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             CertOwnerInfo info{};
             reportsNotInitialised(
                 fn<decltype(&NstGetCertOwnerInfo)>("NstGetCertOwnerInfo")("x", 1, &info, nullptr, nullptr, &code, b),
                 text);
         }},
        {"NstFindClientCert error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             reportsNotInitialised(
                 fn<decltype(&NstFindClientCert)>("NstFindClientCert")("1", nullptr, 0, &block, &length, &code, b),
                 text);
         }},
        {"NstFindGatewayCert error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             reportsNotInitialised(
                 fn<decltype(&NstFindGatewayCert)>("NstFindGatewayCert")("1", 0, &block, &length, &code, b), text);
         }},
        {"NstProtectData error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             const char data[] = "x";
             reportsNotInitialised(
                 fn<decltype(&NstProtectData)>("NstProtectData")(
                     data, 1, &block, &length, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, b),
                 text);
         }},
        {"NstRereadStorage error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             reportsNotInitialised(fn<decltype(&NstRereadStorage)>("NstRereadStorage")(&code, b), text);
         }},
        {"NstPreValidateStorage error text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             reportsNotInitialised(
                 fn<decltype(&NstPreValidateStorage)>("NstPreValidateStorage")(store_.c_str(), &code, b), text);
         }},
        {"NstGetErrorDescr, the longest table text",
         NST_ERROR_TEXT_SIZE,
         [&](char* b, Text text) {
             // The returned count must equal the length of the text in the buffer, and that text
             // must be longer than 100 characters.
             const int32_t n = fn<decltype(&NstGetErrorDescr)>("NstGetErrorDescr")(55, b);
             EXPECT_EQ(text().size(), static_cast<std::size_t>(n));
             EXPECT_GT(n, 100);
         }},
    });

    // Gateway certificates whose subject text is 1024 (fits) to 1027 characters (the longest the facade gives),
    // and one whose common name is longer than the common-name buffer.
    for (const std::size_t n : {1024u, 1025u, 1026u, 1027u}) {
        // Serials 0x6000 + n, so a row can pick the certificate by the length of its subject.
        storeCertificate(0x6000 + n, subjectOfLength(n));
    }
    // Five characters longer than the common-name buffer can hold.
    const std::string longName = repeated('N', NST_COMMON_NAME_SIZE + 5);
    storeCertificate(0x7001, {{"2.5.4.10", "Gateway"}, {"2.5.4.3", longName}});
    // An authority identifier as long as its buffer allows (the certificates are their own issuers).
    const std::string caIdentifier = repeated('7', NST_CA_IDENTIFIER_SIZE - 1);
    storeCertificate(0x7002, {{"2.5.4.5", caIdentifier}, {"2.5.4.3", "Authority"}});
    initialise();

    // Queues two answers of the double: the first picks the certificate by serial, the second
    // passes the check.
    const auto select = [&](char* subject, char* commonName, uint64_t serial) {
        answer(1).selectSerial = static_cast<int32_t>(serial);
        answer(1); // the check of the chosen certificate passes
        return fn<decltype(&NstSelectGatewayCert)>("NstSelectGatewayCert")(subject, commonName, "Шлюз");
    };
    std::vector<Row> rows;
    // Rows run later, in run(rows), so n is captured by value; the objects captured by reference
    // live until the end of the test.
    for (const std::size_t n : {1024u, 1025u, 1026u, 1027u}) {
        rows.push_back({"NstSelectGatewayCert subject of " + std::to_string(n) + " characters",
                        NST_SUBJECT_SIZE,
                        [&, n](char* b, Text text) {
                            char commonName[NST_COMMON_NAME_SIZE] = {};
                            // The box count is taken before the call, so exactly one new box can
                            // be required.
                            const std::size_t before = boxes.count();
                            const int32_t chosen = select(b, commonName, 0x6000 + n);
                            // Which lengths fit follows from NST_SUBJECT_SIZE; a text of n
                            // characters needs n + 1 bytes.
                            if (n < NST_SUBJECT_SIZE) {
                                ASSERT_EQ(chosen, 1);
                                EXPECT_EQ(text(), nameText(subjectOfLength(n)));
                                EXPECT_EQ(std::string(commonName), "Gateway");
                            } else {
                                // The subject names the gateway: it is refused, never cut.
                                EXPECT_EQ(chosen, 0);
                                ASSERT_EQ(boxes.count(), before + 1);
                                EXPECT_EQ(boxes.last().text, kGatewaySubjectText);
                            }
                        }});
    }
    rows.push_back({"NstSelectGatewayCert common name", NST_COMMON_NAME_SIZE, [&](char* b, Text text) {
                        char subject[NST_SUBJECT_SIZE] = {};
                        ASSERT_EQ(select(subject, b, 0x7001), 1);
                        // A display text: cut to the buffer.
                        EXPECT_EQ(text(), longName.substr(0, NST_COMMON_NAME_SIZE - 1));
                    }});
    rows.push_back({"NstGetCertOwnerInfo CA identifier", NST_CA_IDENTIFIER_SIZE, [&](char* b, Text text) {
                        // The DER stored under serial 0x7002 is handed to the export, which writes
                        // the authority identifier into b.
                        const cms_test::Bytes& der = certificates_.at(0x7002);
                        CertOwnerInfo info{};
                        int32_t infoCode = -1;
                        char infoText[NST_ERROR_TEXT_SIZE] = {};
                        ASSERT_EQ(
                            fn<decltype(&NstGetCertOwnerInfo)>("NstGetCertOwnerInfo")(
                                der.data(), static_cast<int32_t>(der.size()), &info, nullptr, b, &infoCode, infoText),
                            1)
                            << infoCode;
                        EXPECT_EQ(text(), caIdentifier);
                        // The owner info is released through the library once the identifier has
                        // been read.
                        fn<decltype(&NstFreeCertOwnerInfo)>("NstFreeCertOwnerInfo")(&info);
                    }});
    rows.push_back({"NstGetStoragePath", NST_STORAGE_PATH_SIZE, [&](char* b, Text text) {
                        ASSERT_EQ(fn<decltype(&NstGetStoragePath)>("NstGetStoragePath")(b), 1);
                        // The path fills the buffer to its last byte but one, so the terminator
                        // lands on the last byte.
                        EXPECT_EQ(text(), store_.string());
                    }});
    // The key-medium record: its password field holds 63 characters; 64 are refused, not cut.
    for (const std::size_t n : {std::size_t{NST_PASSWORD_SIZE - 1}, std::size_t{NST_PASSWORD_SIZE}}) {
        rows.push_back({"NstGetPrivateKeyMedia password of " + std::to_string(n) + " characters",
                        sizeof(KeyMediaParams),
                        [&, n](char* b, Text) {
                            TarvelDoubleAnswer& a = answer(1);
                            a.typeIndex = kFileSystem;
                            const std::string password = repeated('p', n);
                            // answer() cleared the answer before the copy, so the bytes after the
                            // n copied characters are zero.
                            std::memcpy(a.keyPassword, password.data(), n);
                            auto* media = reinterpret_cast<KeyMediaParams*>(b);
                            const int32_t r = fn<decltype(&NstGetPrivateKeyMedia)>("NstGetPrivateKeyMedia")("", media);
                            if (n < NST_PASSWORD_SIZE) {
                                ASSERT_EQ(r, 1);
                                EXPECT_EQ(std::string(media->Password), password);
                                EXPECT_EQ(media->TypeIndex, kFileSystem);
                            } else {
                                EXPECT_EQ(r, 0);
                                // On refusal the record's password is left empty.
                                EXPECT_EQ(media->Password[0], '\0');
                            }
                        }});
    }
    // The answers each row queues are taken by its own call, because rows run one after another.
    run(rows);
}

} // namespace
