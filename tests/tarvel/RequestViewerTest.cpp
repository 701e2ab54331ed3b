// The certificate request viewer (alone and with the request records that complete a request) and the
// status-change request viewer, on requests and records made at test time by the formats facade.
#include "ViewerRows.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/viewers/CRForm.h"
#include "dialogs/viewers/ChangeCSRequestForm.h"
#include "outside/fennix/Der.h"
#include "tests/requests/RequestSupport.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "qax/Boundary.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace tarvel;
using namespace viewer_test;
using namespace request_test;
using pki_test::DstuIdentity;
using pki_test::TestPrivateKey;

namespace der = fennix::der;

namespace {

// SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, millisecond; the
// viewers' record time comes from this clock, as the print check of "Час запису" shows.
const SYSTEMTIME kFixedNow{2025, 7, 0, 4, 9, 5, 3, 0};
// The curve this key is made on gives the 257-bit key length that BareRequestThroughShowCR
// expects.
constexpr const char* kCurve257 = "1.2.804.2.1.1.1.1.3.1.1.2.6";

// Offsets of the registration block and of the record header that the tests write.
constexpr size_t kBlockVersion = 1830;
// Offset in a made record of the block length that record() rewrites for versions 1 and 2.
constexpr size_t kRecordBlockLength = 12;

// The string's bytes as they are, so the Cyrillic literals pass on as UTF-8.
Bytes text(const std::string& t)
{
    return Bytes(t.begin(), t.end());
}

// An otherName GeneralName: a constructed context tag 0 holding the OID and an explicit tag 0
// around a UTF8String.
Bytes otherName(const std::string& oid, const std::string& utf8)
{
    const Bytes value = der::encode(der::Universal, false, der::Utf8String, text(utf8));
    return der::encode(der::Context, true, 0, der::concat({der::oid(oid), der::explicitTag(0, value)}));
}

void putText(std::vector<uint8_t>& block, size_t offset, const std::string& utf8)
{
    // The text is converted by cp and copied with no terminator; the zero-filled block ends any
    // text shorter than its field.
    const std::string narrow = cp(utf8);
    std::memcpy(block.data() + offset, narrow.data(), narrow.size());
}

// A registration block of the given version with every field the viewer reads.
std::vector<uint8_t> registrationBlock(uint32_t version)
{
    // Zero filling leaves every unwritten field empty and every shorter text NUL-ended.
    std::vector<uint8_t> b(kRegistrationBlockSize, 0);
    // A little-endian number at the start of the block; 4242 comes back as SERIALNUMBER=4242 in
    // the composed name.
    qax::storeLe32(b.data(), 4242);
    putText(b, 4, "Іван Петренко");
    putText(b, 69, "Київ");
    putText(b, 198, "Київська");
    putText(b, 327, "ТОВ Ромашка");
    putText(b, 392, "Бухгалтерія");
    putText(b, 457, "Бухгалтер");
    putText(b, 522, "адреса з запису");
    putText(b, 651, "+380441112233");
    putText(b, 684, "Петренко");
    putText(b, 725, "Іван");
    putText(b, 758, "record@example.ua");
    putText(b, 887, "record.example.ua");
    putText(b, 1144, "12345678");
    putText(b, 1155, "1234567890");
    putText(b, 1166, "123456");
    putText(b, 1173, "SPFM1");
    // The version is stored little-endian between the text fields; the tests use 1, 2 and 3.
    qax::storeLe32(b.data() + kBlockVersion, version);
    putText(b, 1834, "ORG-7");
    putText(b, 1867, "UNIT-8");
    putText(b, 1900, "USER-9");
    return b;
}

struct Shown
{
    // Stays false when show() returned without a viewer window, as it does when only an error
    // message appears.
    bool seen = false;
    QString caption;
    QString title;
    std::vector<Row> rows;
};

// Runs a show routine and reads its window back before closing it.
Shown shown(const std::function<void()>& show, const QString& screenshotName = {})
{
    // A 10 ms timer polls for the active modal viewer while show() blocks in its modal loop; the
    // first time it finds one it copies the caption, title and rows, can take a screenshot, and
    // clicks OK so that show() returns.
    Shown out;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        auto* form = dynamic_cast<TViewerForm*>(QApplication::activeModalWidget());
        // Ticks before the window appears, and after it was read, do nothing, since clicking OK
        // does not stop the timer.
        if (form == nullptr || out.seen) {
            return;
        }
        out.seen = true;
        out.caption = form->windowTitle();
        out.title = form->TopLabel->text();
        out.rows = rows(*form);
        if (!screenshotName.isEmpty()) {
            // The first row is selected so the screenshot shows a selection.
            form->DataListView->setCurrentItem(form->DataListView->topLevelItem(0));
            EXPECT_TRUE(screenshot(form, screenshotName));
        }
        form->OKButton->click();
    });
    // Started before show(), which does not return until the window is closed.
    guard.start(10);
    show();
    return out;
}

// Returns the sentinel "<absent>" when no row has the label, so absence can be checked with
// EXPECT_EQ.
std::string valueIn(const std::vector<Row>& all, const std::string& label)
{
    for (const Row& r : all) {
        if (r.label == label) {
            return r.value;
        }
    }
    return "<absent>";
}

class RequestViewers : public pki_test::FacadeFixture
{
protected:
    RequestViewers()
    {
        // Every fixture fixes the viewer clock and keeps the previous one to restore in the
        // destructor.
        previousClock_ = setViewerClock([] { return kFixedNow; });
    }

    ~RequestViewers() override
    {
        setViewerClock(previousClock_);
        // Releases each request kept by decode(), so the tests never release those themselves.
        for (FnxRequest* r : requests_) {
            r->ops->Release(r);
        }
    }

    static const DstuKey& dstuKey()
    {
        // A function-local static, so the DSTU key is made once and shared by all tests.
        static const DstuKey k = makeDstuKey(pki->csp(), kCurve257);
        return k;
    }

    // A request over the DSTU 4145 key with these extensions, signed by its own key.
    Bytes dstuRequest(const std::u16string& subject, const std::vector<std::pair<std::string, Bytes>>& extensions)
    {
        const DstuIdentity id = identityOf(dstuKey());
        TestPrivateKey key(&id, nullptr);
        RequestHolder made(newDstuRequest(model, dstuKey(), subject));
        for (const auto& [oid, value] : extensions) {
            addExtension(made.get(), oid, value);
        }
        // The request is signed with the key it carries, which the viewer lists as self-signed.
        return signWith(made.get(), key.get(), FNX_SIGN_DSTU);
    }

    Bytes rsaRequest()
    {
        // Made once; bits goes in as the key's length and may be written back by the call.
        static const RsaKey k = makeRsaKey(model);
        int32_t bits = k.bits;
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->MakeRSAKeyRequest(s, k.privateKey.get(), k.publicKey.data(), &bits, &out), 1);
        return take(out);
    }

    FnxRequest* decode(const Bytes& bytes)
    {
        const DataBlob in{static_cast<int32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
        FnxRequest* r = nullptr;
        // Each decoded request is kept in requests_ for release when the fixture ends.
        EXPECT_EQ(s->ops->DecodeCertificateRequest(s, &in, &r), 1);
        if (r != nullptr) {
            requests_.push_back(r);
        }
        return r;
    }

    // A request record of one role over the signing request and the RSA request (either may be empty), with the
    // registration block of that version (0: none).
    Bytes record(const Bytes& signing, const Bytes& rsa, uint32_t version, int32_t type = 4, int32_t subtype = 0)
    {
        // The same two times serve both as the certificate validity and as the key usage period.
        const SYSTEMTIME t1{2027, 3, 1, 1, 8, 0, 0, 0};
        const SYSTEMTIME t2{2028, 3, 3, 1, 8, 0, 0, 0};
        // Two NUL-terminated OIDs followed by the literal's own NUL, so sizeof counts the closing
        // double NUL; the escape takes all three octal digits of \000, so the next '1' stays text.
        static const char eku[] = "1.3.6.1.5.5.7.3.2\0001.3.6.1.5.5.7.3.4\0";
        // Version 0 passes no block at all; a version-3 block is still built but goes unused.
        const std::vector<uint8_t> block = registrationBlock(version == 0 ? 3 : version);
        const DataBlob s1{static_cast<int32_t>(signing.size()), const_cast<uint8_t*>(signing.data())};
        const DataBlob s3{static_cast<int32_t>(rsa.size()), const_cast<uint8_t*>(rsa.data())};
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->MakeRequestRecord(s,
                                            version == 0 ? nullptr : block.data(),
                                            &t1,
                                            &t2,
                                            &t1,
                                            &t2,
                                            eku,
                                            static_cast<int32_t>(sizeof eku),
                                            type,
                                            subtype,
                                            "http://ca/full.crl",
                                            "http://ca/delta.crl",
                                            "http://ca/rsa.crl",
                                            nullptr,
                                            "http://ca/ocsp",
                                            "",
                                            signing.empty() ? nullptr : &s1,
                                            nullptr,
                                            rsa.empty() ? nullptr : &s3,
                                            0,
                                            0,
                                            nullptr,
                                            &out),
                  1);
        Bytes made = take(out);
        // The records of older versions keep a shorter block.
        if (version == 1 || version == 2) {
            // Only the stored length changes; the block bytes after it stay full size.
            qax::storeLe32(made.data() + kRecordBlockLength, version == 1 ? 1830 : 1937);
        }
        return made;
    }

    Shown showRecord(const Bytes& rec, int index, const QString& caption = {}, const QString& png = {})
    {
        const DataBlob in{static_cast<int32_t>(rec.size()), const_cast<uint8_t*>(rec.data())};
        // The trailing arguments follow ShowCR: no single border, the caption given, and owner 0.
        return shown([&] { ShowCRData(s, &in, index, false, caption, 0); }, png);
    }

    std::string subjectTypeText(int32_t type, int32_t subtype)
    {
        char out[SFNX_DISPLAY_SIZE] = {};
        // The text comes back in code page 1251 and is converted to UTF-8 to match the rows.
        s->ops->SubjectTypeToText(s, type, subtype, out, 0, 0);
        return platform::cp1251ToUtf8(out);
    }

private:
    ViewerClock previousClock_;
    std::vector<FnxRequest*> requests_;
};

TEST_F(RequestViewers, BareRequestThroughShowCR)
{
    FnxRequest* r = decode(dstuRequest(u"CN=Заявник", {}));
    TCRForm form;
    ASSERT_TRUE(form.FillFields(s, nullptr, r, nullptr));
    const std::vector<std::string> expected = {"Реквізити заявника",
                                               "Додаткові дані відсутні",
                                               "Тип заявника",
                                               "Строк чинності сертифіката відсутній",
                                               "Строк дії особистого ключа відсутній",
                                               "Параметри відкритого ключа",
                                               "Тип ключа",
                                               "Довжина ключа",
                                               "Відкритий ключ",
                                               "Ідентифікатор відкритого ключа",
                                               "Уточнене призначення ключів відсутнє",
                                               "Запит самопідписаний"};
    EXPECT_EQ(labels(form), expected);
    EXPECT_EQ(valueOf(form, "Реквізити заявника"), "CN=Заявник");
    EXPECT_EQ(valueOf(form, "Тип заявника"), "Не вказаний");
    EXPECT_EQ(valueOf(form, "Тип ключа"), "ДСТУ 4145-2002");
    EXPECT_EQ(valueOf(form, "Довжина ключа"), "257 біт(а)");
    // Each byte is shown as two hex digits and a space, so the 33 key bytes and 32 identifier
    // bytes give three characters apiece.
    EXPECT_EQ(valueOf(form, "Відкритий ключ").size(), 33u * 3);
    EXPECT_EQ(valueOf(form, "Ідентифікатор відкритого ключа").size(), 32u * 3);

    // The caller's request stays the caller's.
    const Shown window = shown([&] { ShowCR(s, r, false, QString(), 0); }, QStringLiteral("certificate-request.png"));
    ASSERT_TRUE(window.seen);
    EXPECT_EQ(window.caption, QStringLiteral("Запит на формування сертифіката"));
    // AddRef giving 2 and Release giving 1 show that the viewer left the caller's single reference
    // as it found it.
    EXPECT_EQ(r->ops->AddRef(r), 2);
    EXPECT_EQ(r->ops->Release(r), 1);
    int32_t type = 0;
    EXPECT_EQ(s->ops->GetRequestKind(s, r, &type, nullptr), 0);

    platform::MessageBoxRecorder boxes;
    // A null request shows neither a window nor a message.
    ShowCR(s, nullptr, false, QString(), 0);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(RequestViewers, RequestSignedByACertificateNamesIt)
{
    const DstuIdentity holder = pki->make("Holder", pki_test::kSign);
    TestPrivateKey holderKey(&holder, nullptr);
    RequestHolder made(newDstuRequest(model, dstuKey(), u"CN=Оновлення"));
    // With a signer certificate set, the request is signed by the holder's key and not by its own.
    ASSERT_EQ(made.get()->ops->SetSigner(made.get(), certificate(holder)), FNX_OK);
    FnxRequest* r = decode(signWith(made.get(), holderKey.get(), FNX_SIGN_DSTU));
    TCRForm form;
    ASSERT_TRUE(form.FillFields(s, nullptr, r, nullptr));
    const std::vector<std::string> l = labels(form);
    ASSERT_GE(l.size(), 3u);
    // The signature block is the third row from the end.
    EXPECT_EQ(l[l.size() - 3], "Дані про підпис запита");
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, certificate(holder), issuer, serial, nullptr), 1);
    EXPECT_EQ(valueOf(form, "Реквізити ЦСК заявника"), platform::cp1251ToUtf8(issuer));
    const std::string number = valueOf(form, "РН сертифіката заявника");
    EXPECT_FALSE(number.empty());
    // The serial number is printed with no leading zero byte and no spaces.
    EXPECT_NE(number.substr(0, 2), "00");
    EXPECT_EQ(number.find(' '), std::string::npos);
    EXPECT_FALSE(has(form, "Запит самопідписаний"));
}

TEST_F(RequestViewers, RecordFillsWhatTheRequestLacks)
{
    // No name, no phone, an address and a validity of its own; no key usage period, points or usages.
    const Bytes names = der::sequence({otherName("1.3.6.1.4.1.19398.1.1.4.2", "адреса з запиту"),
                                       der::encode(der::Context, false, 1, text("own@example.ua"))});
    // An empty subject, so the name has to be composed from the record's block.
    const Bytes request = dstuRequest(u"",
                                      {{"2.5.29.17", names},
                                       {"1.3.6.1.4.1.19398.1.1.10.2",
                                        der::sequence({der::generalizedTime({2025, 1, 2, 3, 4, 5, 0}),
                                                       der::generalizedTime({2026, 1, 2, 3, 4, 5, 0})})}});
    // A version-3 record with a signing entry only.
    const Shown w = showRecord(record(request, {}, 3), 0);
    ASSERT_TRUE(w.seen);
    const std::string name = valueIn(w.rows, "Реквізити заявника");
    ASSERT_NE(name, "<absent>");
    // The record number and the country lead the composed attributes; the name text orders them its own way.
    for (const char* part : {"SERIALNUMBER=4242", "C=UA", "CN=Іван Петренко", "ST=Київська", "L=Київ", "T=Бухгалтер"}) {
        EXPECT_NE(name.find(part), std::string::npos) << part << " in " << name;
    }
    EXPECT_EQ(valueIn(w.rows, "Адреса"), "адреса з запиту");
    EXPECT_EQ(valueIn(w.rows, "Телефон"), "+380441112233");
    EXPECT_EQ(valueIn(w.rows, "Адреса електронної пошти"), "own@example.ua");
    EXPECT_EQ(valueIn(w.rows, "DNS-ім'я чи інше технічного засобу"), "record.example.ua");
    EXPECT_EQ(valueIn(w.rows, "Код ЄДРПОУ"), "12345678");
    EXPECT_EQ(valueIn(w.rows, "Код СПФМ"), "SPFM1");
    EXPECT_EQ(valueIn(w.rows, "Код організації"), "ORG-7");
    EXPECT_EQ(valueIn(w.rows, "Код користувача"), "USER-9");
    EXPECT_EQ(valueIn(w.rows, "Точка доступу до СВС (1)"), "http://ca/full.crl");
    EXPECT_EQ(valueIn(w.rows, "Точка доступу до СВС (2)"), "http://ca/delta.crl");
    EXPECT_EQ(valueIn(w.rows, "Тип заявника"), subjectTypeText(4, 0));
    // Its own validity wins; the key usage period comes from the record (local time, summer).
    EXPECT_EQ(valueIn(w.rows, "Сертифікат чинний з"), "02.01.2025 05:04:05");
    EXPECT_EQ(valueIn(w.rows, "Час введення в дію ос. ключа"), "01.03.2027 10:00:00");
    // The record carries two extended usages, which are joined with ", ".
    EXPECT_NE(valueIn(w.rows, "Уточнене призначення ключів").find(", "), std::string::npos);
    EXPECT_EQ(w.title, QStringLiteral("Запит на формування сертифіката"));
}

TEST_F(RequestViewers, RecordVersionsAndTheirCodes)
{
    const Bytes request = dstuRequest(u"CN=Версії", {});
    for (uint32_t version : {1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        const Shown w = showRecord(record(request, {}, version), 0);
        ASSERT_TRUE(w.seen);
        EXPECT_EQ(valueIn(w.rows, "Реквізити заявника"), "CN=Версії");
        EXPECT_EQ(valueIn(w.rows, "Код ДРФО"), "1234567890");
        // Version 1 gives no unit code, while versions 2 and 3 read UNIT-8 from the block.
        EXPECT_EQ(valueIn(w.rows, "Код підрозділу"), version == 1 ? "<absent>" : "UNIT-8");
    }
    // A version-1 block never gives the codes, even where its bytes hold some.
    TCRForm form;
    const std::vector<uint8_t> block = registrationBlock(1);
    // The block goes straight to FillFields here, without a record, yet the organisation and user
    // codes still stay out of the rows.
    ASSERT_TRUE(form.FillFields(s, block.data(), decode(request), nullptr));
    EXPECT_FALSE(has(form, "Код організації"));
    EXPECT_FALSE(has(form, "Код користувача"));
    EXPECT_EQ(valueOf(form, "Код НБУ"), "<absent>");
    EXPECT_EQ(valueOf(form, "Ідентифікатор НБУ"), "123456");
}

TEST_F(RequestViewers, FullFieldsAreReadNoFurtherThanTheirEnd)
{
    // A phone that fills its field up to the surname, and a user code running to the end of the block.
    std::vector<uint8_t> block = registrationBlock(3);
    // The phone fills all 684 - 651 = 33 bytes with no terminator, and the value shown is exactly
    // those 33 characters, not running on into the surname.
    std::memset(block.data() + 651, '7', 684 - 651);
    // The user code runs up to kRegistrationBlockSize with no terminator, and is read only up to
    // that size.
    std::memset(block.data() + 1900, 'U', kRegistrationBlockSize - 1900);
    TCRForm form;
    ASSERT_TRUE(form.FillFields(s, block.data(), decode(dstuRequest(u"CN=Повні", {})), nullptr));
    EXPECT_EQ(valueOf(form, "Телефон"), std::string(684 - 651, '7'));
    EXPECT_EQ(valueOf(form, "Код користувача"), std::string(kRegistrationBlockSize - 1900, 'U'));
}

TEST_F(RequestViewers, CaptionFollowsKeyKindAndUsage)
{
    // Usage is a bit set: combined bits give the combined caption, bit 0x08 alone gives none, and
    // key type 2 gives the RSA caption.
    const struct
    {
        int32_t keyType, usage;
        const char* caption;
    } cases[] = {
        {1, 0x01 | 0x10, "Запит на формування сертифіката з відкритим ключем ЕЦП та протоколу розподілу"},
        {1, 0x40, "Запит на формування сертифіката з відкритим ключем ЕЦП"},
        {1, 0x10, "Запит на формування сертифіката з відкритим ключем протоколу розподілу"},
        {1, 0x08, ""},
        {2, 0x01, "Запит на формування сертифіката з відкритим ключем RSA"},
    };

    for (const auto& c : cases) {
        EXPECT_EQ(requestCaption(c.keyType, c.usage), QString::fromUtf8(c.caption)) << c.usage;
    }

    // Through the record: the caption of the entry's kind and usage, unless the caller gives one.
    const Bytes rec = record(dstuRequest(u"CN=Підпис", {}), rsaRequest(), 3);
    const DataBlob in{static_cast<int32_t>(rec.size()), const_cast<uint8_t*>(rec.data())};
    int32_t usage = 0;
    // The usage of entry 0 is read from the record so the expected caption can be computed from
    // it.
    ASSERT_EQ(s->ops->GetRequestRecordEntry(s, &in, 0, nullptr, nullptr, nullptr, nullptr, &usage, nullptr, nullptr),
              1);
    const Shown signing = showRecord(rec, 0);
    EXPECT_EQ(signing.caption, requestCaption(1, usage));
    EXPECT_FALSE(signing.caption.isEmpty());
    // Entry 1 is the RSA request, whose first distribution point is the RSA list's address.
    const Shown international = showRecord(rec, 1, QString(), QStringLiteral("certificate-request-record.png"));
    EXPECT_EQ(international.caption, QStringLiteral("Запит на формування сертифіката з відкритим ключем RSA"));
    EXPECT_EQ(valueIn(international.rows, "Тип ключа"), "RSA");
    EXPECT_EQ(valueIn(international.rows, "Довжина ключа"), "2048 біт(а)");
    EXPECT_NE(valueIn(international.rows, "Модуль"), "<absent>");
    EXPECT_EQ(valueIn(international.rows, "Експонента"), "01 00 01 ");
    EXPECT_EQ(valueIn(international.rows, "Точка доступу до СВС (1)"), "http://ca/rsa.crl");
    // A caption from the caller replaces the computed one.
    EXPECT_EQ(showRecord(rec, 1, QStringLiteral("Свій")).caption, QStringLiteral("Свій"));
}

TEST_F(RequestViewers, BrokenRecordsShowOnlyTheMessage)
{
    const Bytes rec = record(dstuRequest(u"CN=Один", {}), {}, 3);
    // Only the first 100 bytes are kept, so parsing the record fails.
    Bytes truncated(rec.begin(), rec.begin() + 100);

    const struct
    {
        const char* name;
        Bytes bytes;
        int index;
    } cases[] = {{"index past the last", rec, 1}, {"negative index", rec, -1}, {"truncated", truncated, 0}};

    // Each broken input gives exactly one parse message and no viewer window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MessageBoxRecorder boxes;
        const Shown w = showRecord(c.bytes, c.index);
        EXPECT_FALSE(w.seen);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.calls()[0].text, "Виникла помилка при розборі запиту на формування сертифіката");
    }
    platform::MessageBoxRecorder boxes;
    // Null data shows no message at all.
    ShowCRData(s, nullptr, 0, false, QString(), 0);
    EXPECT_EQ(boxes.count(), 0u);
}

class StatusChangeViewer : public RequestViewers
{
protected:
    // A request of the model that nobody signed, naming a certificate by issuer and serial.
    FnxStatusChange* unsigned_(int32_t change, int32_t reason)
    {
        void* made = nullptr;
        // Created through the model, kept in held_ and released by the destructor.
        EXPECT_EQ(model->ops->CreateObject(model, FNX_CLASS_STATUS_CHANGE, FNX_IID_STATUS_CHANGE, &made), FNX_OK);
        auto* r = static_cast<FnxStatusChange*>(made);
        held_.push_back(r);
        const std::u16string issuer = u"CN=Тестовий ЦСК";
        std::vector<uint16_t> wide(issuer.begin(), issuer.end());
        wide.push_back(0);
        // Only the last three of the 20 serial bytes are set, and the viewer shows them as
        // "0A0B0C" with the leading zero bytes dropped.
        uint8_t serial[20] = {};
        serial[17] = 0x0A;
        serial[18] = 0x0B;
        serial[19] = 0x0C;
        EXPECT_EQ(r->ops->SetTarget(r, wide.data(), serial), FNX_OK);
        EXPECT_EQ(r->ops->SetChange(r, change, reason), FNX_OK);
        return r;
    }

    ~StatusChangeViewer() override
    {
        for (FnxStatusChange* r : held_) {
            r->ops->Release(r);
        }
    }

    std::vector<FnxStatusChange*> held_;
};

TEST_F(StatusChangeViewer, UnsignedRequestNamingACertificate)
{
    TChangeCSRequestForm form;
    // Change 2 with reason 3 gives the revocation and compromise texts.
    ASSERT_TRUE(form.FillFields(s, unsigned_(2, 3)));
    const std::vector<std::string> expected = {"Інформація про зміну статусу",
                                               "Тип зміни",
                                               "Причина зміни (скасування)",
                                               "Ревізити власника відсутні",
                                               "Дані про сертифікат",
                                               "Реквізити ЦСК",
                                               "РН сертифіката",
                                               "Запит не підписано"};
    EXPECT_EQ(labels(form), expected);
    EXPECT_EQ(valueOf(form, "Тип зміни"), "Скасування");
    EXPECT_EQ(valueOf(form, "Причина зміни (скасування)"), "Компрометація ос. ключа");
    EXPECT_EQ(valueOf(form, "Реквізити ЦСК"), "CN=Тестовий ЦСК");
    EXPECT_EQ(valueOf(form, "РН сертифіката"), "0A0B0C");

    // A status whose texts are empty lists neither row.
    TChangeCSRequestForm quiet;
    // Change 1 with reason 0 gives empty texts, so neither row is listed.
    ASSERT_TRUE(quiet.FillFields(s, unsigned_(1, 0)));
    EXPECT_FALSE(has(quiet, "Тип зміни"));
    EXPECT_FALSE(has(quiet, "Причина зміни (скасування)"));
    EXPECT_EQ(labels(quiet).front(), "Інформація про зміну статусу");
}

TEST_F(StatusChangeViewer, SignedRequestNamesOwnerAndRequester)
{
    const DstuIdentity target = pki->make("Certificate Owner", pki_test::kSign);
    const DstuIdentity signer = pki->make("Administrator", pki_test::kSign);
    TestPrivateKey key(&signer, nullptr);
    DataBlob out{0, nullptr};
    // Change 3 is shown as "Блокування" below.
    ASSERT_EQ(
        s->ops->MakeStatusChangeRequest(
            s, certificate(target), certificate(signer), key.get(), nullptr, nullptr, nullptr, nullptr, 3, 0, &out),
        1);
    const Bytes der = take(out);
    const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    FnxStatusChange* r = nullptr;
    ASSERT_EQ(s->ops->DecodeStatusChangeRequest(s, &in, &r), 1);
    // Kept in held_ so the destructor releases the decoded request.
    held_.push_back(r);

    TChangeCSRequestForm form;
    ASSERT_TRUE(form.FillFields(s, r));
    EXPECT_EQ(valueOf(form, "Тип зміни"), "Блокування");
    EXPECT_NE(valueOf(form, "Ревізити власника").find("Certificate Owner"), std::string::npos);
    char keyId[SFNX_KEY_ID_TEXT_SIZE] = {};
    s->ops->KeyIdToText(s, target.subjectKeyId.data(), 1, keyId);
    EXPECT_EQ(valueOf(form, "Ідентифікатор відкритого ключа ЕЦП"), keyId);
    EXPECT_TRUE(has(form, "Дані про запитувача"));
    EXPECT_FALSE(valueOf(form, "Реквізити ЦСК запитувача").empty());
    EXPECT_EQ(valueOf(form, "РН сертифіката запитувача").find(' '), std::string::npos);
    EXPECT_FALSE(has(form, "Запит не підписано"));

    // The window: its caption is the request's, its title the status change's, and the caller keeps the object.
    const Shown w = shown([&] { ShowChangeCSRequest(s, reinterpret_cast<FnxObject*>(r), false, QString(), 0); },
                          QStringLiteral("status-change-request.png"));
    ASSERT_TRUE(w.seen);
    EXPECT_EQ(w.caption, QStringLiteral("Запит на формування сертифіката"));
    EXPECT_EQ(w.title, QStringLiteral("Запит на зміну статусу сертифіката"));
    EXPECT_EQ(r->ops->AddRef(r), 2);
    EXPECT_EQ(r->ops->Release(r), 1);
    EXPECT_EQ(shown([&] {
                  ShowChangeCSRequest(s, reinterpret_cast<FnxObject*>(r), false, QStringLiteral("Свій"), 0);
              }).caption,
              QStringLiteral("Свій"));
    platform::MessageBoxRecorder boxes;
    ShowChangeCSRequest(s, nullptr, false, QString(), 0);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(StatusChangeViewer, BothRequestViewersPrintAndSave)
{
    // Both forms are filled without being shown, then printed and saved as text.
    TCRForm request;
    ASSERT_TRUE(request.FillFields(s, nullptr, decode(dstuRequest(u"CN=Друк", {})), nullptr));
    TChangeCSRequestForm change;
    ASSERT_TRUE(change.FillFields(s, unsigned_(2, 3)));

    const struct
    {
        TViewerForm* form;
        const char* job;
        const char* firstRow;
    } cases[] = {
        {&request, "CA.CR", "Реквізити заявника:"},
        {&change, "CA.ChangeCSRequest", "Інформація про зміну статусу"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        platform::MessageBoxRecorder boxes;
        const PrintedAndSaved out = printAndSave(*c.form);
        EXPECT_EQ(boxes.count(), 0u);
        EXPECT_EQ(out.jobTitle, QString::fromUtf8(c.job));
        EXPECT_GT(out.pdfSize, 0);
        EXPECT_TRUE(out.savedText.contains(QString::fromUtf8(c.firstRow))) << out.savedText.toStdString();
        EXPECT_TRUE(out.savedText.contains(QStringLiteral("Час запису:04.07.2025 09:05:03")));
        // The printed text begins with 18 blank lines.
        EXPECT_TRUE(c.form->PrintRichEdit->toPlainText().startsWith(QString(18, QLatin1Char('\n'))));
    }
}

} // namespace
