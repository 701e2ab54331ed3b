// The private-key, time-stamp and time-stamp request viewers on keys, tokens and requests made at test time by
// the formats facade over the test PKI.
#include "ViewerRows.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/viewers/PKeyInfoForm.h"
#include "dialogs/viewers/TSForm.h"
#include "dialogs/viewers/TSRequestForm.h"
#include "outside/fennix/Der.h"
#include "tests/support/FacadeTestSupport.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace tarvel;
using namespace viewer_test;
using pki_test::Bytes;
using pki_test::DstuIdentity;

namespace der = fennix::der;

namespace {

// The fields are year, month, day of week, day, hour, minute, second and milliseconds, so this is
// 04.07.2025 09:05:03, the record time expected in every saved text.
const SYSTEMTIME kFixedNow{2025, 7, 0, 4, 9, 5, 3, 0};

// The fixture pins the viewer clock and owns every key and token made by key() and token(); all of
// them are released in the destructor.
class KeyAndStampViewers : public pki_test::FacadeFixture
{
protected:
    KeyAndStampViewers()
    {
        // setViewerClock returns the clock it replaces, so the destructor can put it back.
        previousClock_ = setViewerClock([] { return kFixedNow; });
    }

    ~KeyAndStampViewers() override
    {
        setViewerClock(previousClock_);
        for (FnxPrivateKey* k : keys_) {
            k->ops->Release(k);
        }
        for (FnxSignedData* t : tokens_) {
            t->ops->Release(t);
        }
    }

    // Function-local statics make each identity only once and share it across all tests, so key
    // identifiers match between the forms and the expectations.
    static const DstuIdentity& signing()
    {
        static const DstuIdentity id = pki->make("Signer", pki_test::kSign);
        return id;
    }

    static const DstuIdentity& agreement()
    {
        static const DstuIdentity id = pki->make("Agreement", pki_test::kAgree);
        return id;
    }

    static const pki_test::RsaIdentity& rsa()
    {
        static const pki_test::RsaIdentity id = pki_test::makeRsaIdentity("RSA", 0x01);
        return id;
    }

    // A private-key object of the facade holding the given keys.
    FnxPrivateKey* key(const DstuIdentity* sign, const DstuIdentity* agree, const pki_test::RsaIdentity* international)
    {
        FnxPrivateKey* k = nullptr;
        EXPECT_EQ(s->ops->CreatePrivateKey(s, &k), 1);
        keys_.push_back(k);
        const auto params = fennix::DstuParameters::decode(pki_test::TestPki::curveParameters(), true);
        uint8_t keyId[32] = {};
        if (sign) {
            EXPECT_EQ(s->ops->AddDSTUKeyToPrivateKey(s,
                                                     k,
                                                     sign->privateKey.data(),
                                                     sign->publicKey.data(),
                                                     params.curve().data(),
                                                     params.params().data(),
                                                     params.sbox().data(),
                                                     keyId),
                      1);
        }
        if (agree) {
            EXPECT_EQ(s->ops->AddDSTUAgreementKeyToPrivateKey(s,
                                                              k,
                                                              agree->privateKey.data(),
                                                              agree->publicKey.data(),
                                                              params.curve().data(),
                                                              params.params().data(),
                                                              params.sbox().data(),
                                                              0,
                                                              0,
                                                              keyId),
                      1);
        }
        if (international) {
            const fennix::RsaKeyMaterial& m = international->key;
            // The public half is 1200 bytes: the modulus is reversed into the first 600 and the
            // exponent into the 600 from offset 600. The RSA test rebuilds the same layout to
            // compute the expected identifier.
            std::vector<uint8_t> pub(1200, 0);
            std::reverse_copy(m.modulus.begin(), m.modulus.end(), pub.begin());
            std::reverse_copy(m.publicExponent.begin(), m.publicExponent.end(), pub.begin() + 600);
            // The private half is a DER SEQUENCE of version 0 followed by the eight integers in
            // PKCS#1 RSAPrivateKey order.
            const Bytes priv = der::sequence({der::integer(0),
                                              der::unsignedInteger(m.modulus),
                                              der::unsignedInteger(m.publicExponent),
                                              der::unsignedInteger(m.privateExponent),
                                              der::unsignedInteger(m.prime1),
                                              der::unsignedInteger(m.prime2),
                                              der::unsignedInteger(m.exponent1),
                                              der::unsignedInteger(m.exponent2),
                                              der::unsignedInteger(m.coefficient)});
            EXPECT_EQ(
                s->ops->AddRSAKeyToPrivateKey(s, k, pub.data(), priv.data(), static_cast<int32_t>(priv.size()), keyId),
                1);
        }
        return k;
    }

    std::string keyIdText(const uint8_t* id)
    {
        // The zero-filled buffer guarantees a terminator if KeyIdToText writes nothing.
        char text[SFNX_KEY_ID_TEXT_SIZE] = {};
        s->ops->KeyIdToText(s, id, 1, text);
        return text;
    }

    // The stamp time is the 15th of the given month of 2026 at 12:00:00 UTC, with every other
    // field zero.
    static SYSTEMTIME utc(int month)
    {
        SYSTEMTIME t{};
        t.wYear = 2026;
        t.wMonth = static_cast<uint16_t>(month);
        t.wDay = 15;
        t.wHour = 12;
        return t;
    }

    Bytes stampRequest(uint8_t fill)
    {
        uint8_t hash[32];
        std::memset(hash, fill, sizeof hash);
        DataBlob out{0, nullptr};
        EXPECT_EQ(s->ops->MakeTimeStampRequest(s, hash, &out), 1);
        return take(out);
    }

    // A token over a hash of 0xAB bytes, stamped at `when` by the time-stamp server's key.
    FnxSignedData* token(const SYSTEMTIME& when)
    {
        static const DstuIdentity tsa = pki->make("TSP server", pki_test::kSign);
        const Bytes request = stampRequest(0xAB);
        const DataBlob in{static_cast<int32_t>(request.size()), const_cast<uint8_t*>(request.data())};
        // All twenty bytes are zero but the last two, so the serial number is 0x012C, that is 300.
        uint8_t serial[20] = {};
        serial[18] = 0x01;
        serial[19] = 0x2C;
        DataBlob response{0, nullptr};
        EXPECT_EQ(s->ops->MakeTimeStampResponse(
                      s, &in, 0, 0, serial, &when, key(&tsa, nullptr, nullptr), certificate(tsa), &response),
                  1);
        const Bytes answer = take(response);
        const DataBlob answerIn{static_cast<int32_t>(answer.size()), const_cast<uint8_t*>(answer.data())};
        FnxTspResponse* decoded = nullptr;
        EXPECT_EQ(s->ops->DecodeTimeStampResponse(s, &answerIn, &decoded), 1);
        int32_t status = -1;
        std::vector<char> statusText(1025);
        DataBlob tokenBlob{0, nullptr};
        EXPECT_EQ(s->ops->GetTimeStampResponseToken(s, decoded, &status, statusText.data(), &tokenBlob), 1);
        // The decoded response is needed only long enough to take its token out.
        decoded->ops->Release(decoded);
        const Bytes tokenBytes = take(tokenBlob);
        const DataBlob tokenIn{static_cast<int32_t>(tokenBytes.size()), const_cast<uint8_t*>(tokenBytes.data())};
        FnxSignedData* sd = nullptr;
        EXPECT_EQ(s->ops->DecodeTimeStampToken(s, &tokenIn, &sd), 1);
        tokens_.push_back(sd);
        return sd;
    }

private:
    ViewerClock previousClock_;
    std::vector<FnxPrivateKey*> keys_;
    std::vector<FnxSignedData*> tokens_;
};

TEST_F(KeyAndStampViewers, PrivateKeyGroupsFollowTheKindsTheKeyHolds)
{
    // The lambda gives the raw bytes of an identity's subjectKeyId for keyIdText.
    const auto& id = [](const Bytes& b) { return b.data(); };

    const struct
    {
        const char* name;
        bool sign, agree, international;
        std::vector<std::string> headings;
    } cases[] = {
        {"signing only", true, false, false, {"Параметри особистих ключів", "Державний алгоритм ЕЦП"}},
        {"signing and agreement",
         true,
         true,
         false,
         {"Параметри особистих ключів", "Державний алгоритм ЕЦП", "Протокол розподілу ключів"}},
        {"RSA only", false, false, true, {"Параметри особистих ключів", "Міжнародний алгоритм"}},
        {"all three",
         true,
         true,
         true,
         {"Параметри особистих ключів", "Державний алгоритм ЕЦП", "Протокол розподілу ключів", "Міжнародний алгоритм"}},
        {"neither", false, false, false, {"Параметри особистих ключів"}},
    };

    // Every case builds a fresh key, so no group can carry over from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FnxPrivateKey* k =
            key(c.sign ? &signing() : nullptr, c.agree ? &agreement() : nullptr, c.international ? &rsa() : nullptr);
        TPKeyInfoForm form;
        ASSERT_TRUE(form.FillFields(s, k));
        std::vector<std::string> headings;
        for (const Row& r : rows(form)) {
            if (r.topLevel) {
                headings.push_back(r.label);
                EXPECT_EQ(r.picture, 0);
            }
        }
        EXPECT_EQ(headings, c.headings);
        // Every group: where the key lies, its length and its identifier, in this order.
        const std::vector<Row> all = rows(form);
        // Row 0 is the overall heading; after it each group takes four rows: a heading whose value
        // is the algorithm, then location, length and identifier. With all three kinds that is 1 +
        // 3 × 4 = 13 rows, with groups at 1, 5 and 9. With no keys there is a single row and the
        // loop does not run.
        for (size_t i = 1; i < all.size(); i += 4) {
            ASSERT_LE(i + 3, all.size());
            EXPECT_EQ(all[i + 1].label, "Розміщення ключа");
            EXPECT_EQ(all[i + 1].value, "Носій");
            EXPECT_EQ(all[i + 2].label, "Довжина ключа");
            EXPECT_NE(all[i + 2].value.find(" біт(а)"), std::string::npos);
            EXPECT_EQ(all[i + 3].label, "Ідентифікатор відкритого ключа");
        }
        // Where agreement is present, signing is too in every case, so the fixed indices 1 to 4
        // and 5 to 8 hold.
        if (c.sign) {
            EXPECT_EQ(all[3].value, "255 біт(а)");
            EXPECT_EQ(all[4].value, keyIdText(id(signing().subjectKeyId)));
            EXPECT_EQ(all[1].value, "ДСТУ 4145-2002");
        }
        if (c.agree) {
            EXPECT_EQ(all[5].value, "Д-Г в гр. точок ЕК");
            EXPECT_EQ(all[8].value, keyIdText(id(agreement().subjectKeyId)));
        }
        if (c.international) {
            EXPECT_EQ(all[all.size() - 4].value, "RSA");
            EXPECT_EQ(all[all.size() - 2].value, "2048 біт(а)");
            // The expected identifier is computed by the model from the same 1200-byte layout that
            // key() passed in.
            std::vector<uint8_t> pub(1200, 0);
            std::reverse_copy(rsa().key.modulus.begin(), rsa().key.modulus.end(), pub.begin());
            std::reverse_copy(rsa().key.publicExponent.begin(), rsa().key.publicExponent.end(), pub.begin() + 600);
            uint8_t rsaId[32] = {};
            ASSERT_EQ(model->ops->MakeRSAKeyIdentifier(model, pub.data(), rsaId), FNX_OK);
            EXPECT_EQ(all.back().value, keyIdText(rsaId));
        }
    }
}

TEST_F(KeyAndStampViewers, KeyInAModuleHasNoLength)
{
    // The model keeps a key's private value; a key module's key is a double that reports length 0.
    pki_test::TestPrivateKey k(&signing(), &agreement());
    k.holdInModule(0);
    TPKeyInfoForm form;
    ASSERT_TRUE(form.FillFields(s, k.get()));
    const std::vector<Row> all = rows(form);
    // Eight rows: the heading, a signing group of three rows (the module key shows no length row),
    // and an agreement group of the usual four, whose location is the medium and which keeps its
    // length.
    ASSERT_EQ(all.size(), 1u + 3 + 4);
    EXPECT_EQ(all[2].label, "Розміщення ключа");
    EXPECT_EQ(all[2].value, "Криптомодуль");
    EXPECT_EQ(all[3].label, "Ідентифікатор відкритого ключа");
    EXPECT_EQ(all[5].value, "Носій");
    EXPECT_EQ(all[6].label, "Довжина ключа");
}

// The single-line row is selected first to measure a baseline height. After the eight-line value
// is selected, the memo must be more than four times as tall with its scroll bar off, so it grows
// with its content. processEvents lets the selection and layout settle before the height is read.
TEST_F(KeyAndStampViewers, PrivateKeyMemoGrowsWithItsLines)
{
    TPKeyInfoForm form;
    form.show();
    form.AddField(cp("Багаторядкове"), "1\n2\n3\n4\n5\n6\n7\n8", true);
    form.AddField(cp("Однорядкове"), "1", true);
    form.DataListView->setCurrentItem(form.DataListView->topLevelItem(1));
    QApplication::processEvents();
    const int one = form.DataMemo->height();
    form.DataListView->setCurrentItem(form.DataListView->topLevelItem(0));
    QApplication::processEvents();
    EXPECT_EQ(form.DataMemo->toPlainText().count(QLatin1Char('\n')), 7);
    EXPECT_GT(form.DataMemo->height(), one * 4);
    EXPECT_EQ(form.DataMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(KeyAndStampViewers, TimeStampRowsInTheirOrder)
{
    FnxSignedData* summer = token(utc(7));
    TTSForm form;
    ASSERT_TRUE(form.FillFields(s, summer));
    const std::vector<Row> all = rows(form);
    ASSERT_EQ(all.size(), 8u);
    const char* expected[] = {"Сертифікат TSP-сервера",
                              "Реквізити ЦСК",
                              "Реєстраційний номер",
                              "Геш-значення від даних",
                              "Правила формування",
                              "Реєстраційний номер",
                              "Час формування (UTC)",
                              "Час формування"};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].label, expected[i]) << i;
    }
    // Rows 1 and 2 are not in this list: they sit under the certificate row and hold the CA
    // details and its registration number.
    for (size_t top : {0u, 3u, 4u, 5u}) {
        EXPECT_TRUE(all[top].topLevel) << top;
        EXPECT_EQ(all[top].picture, 0);
    }
    EXPECT_FALSE(all[2].value.empty());
    EXPECT_NE(all[2].value.substr(0, 2), "00");
    // 32 bytes of 0xAB at three characters each give 96 characters.
    EXPECT_EQ(all[3].value.size(), 96u);
    EXPECT_EQ(all[3].value.substr(0, 9), "AB AB AB ");
    EXPECT_EQ(all[5].value, "012C"); // the stamp's serial without its leading zero bytes
    // The UTC row shows the stamped 12:00. The local row follows the test machine's zone: three
    // hours ahead in July, and two in January for the winter token below.
    EXPECT_EQ(all[6].value, "15.07.2026 12:00:00");
    EXPECT_EQ(all[7].value, "15.07.2026 15:00:00");

    TTSForm winter;
    ASSERT_TRUE(winter.FillFields(s, token(utc(1))));
    EXPECT_EQ(valueOf(winter, "Час формування"), "15.01.2026 14:00:00");

    // Selecting the hash shows it whole in the detail pane.
    form.show();
    form.DataListView->setCurrentItem(form.DataListView->topLevelItem(3));
    QApplication::processEvents();
    // The detail pane holds the same text as the row value, which is the full hash string.
    EXPECT_EQ(form.DataMemo->toPlainText().toStdString(), all[3].value);
}

// After clearing, an empty top-level row is kept but an empty child row is dropped, so one field
// remains.
TEST_F(KeyAndStampViewers, TopLevelStampRowsStayWhenEmpty)
{
    TTSForm form;
    form.ClearFields();
    form.AddField(cp("Геш-значення від даних"), "", true);
    form.AddField(cp("Реквізити ЦСК"), "", false);
    ASSERT_EQ(form.fields().size(), 1u);
    EXPECT_EQ(form.DataListView->topLevelItemCount(), 1);
}

// Two tokens are broken on purpose: one has its own signer added a second time, the other has its
// content type set to plain PKCS#7 data. Each must fill no fields and give one parse-error box,
// while a null token gives no box at all.
TEST_F(KeyAndStampViewers, TokensThatAreNoStampShowOnlyTheMessage)
{
    FnxSignedData* twoSigners = token(utc(7));
    FnxSigner* signer = nullptr;
    ASSERT_EQ(twoSigners->ops->GetSigner(twoSigners, 0, &signer), FNX_OK);
    ASSERT_EQ(twoSigners->ops->AddSigner(twoSigners, signer), FNX_OK);
    signer->ops->Release(signer);
    FnxSignedData* otherContent = token(utc(7));
    ASSERT_EQ(otherContent->ops->SetContentType(otherContent, "1.2.840.113549.1.7.1"), FNX_OK);

    for (FnxSignedData* bad : {twoSigners, otherContent}) {
        // A new recorder for each token, so each count starts at zero.
        platform::MessageBoxRecorder boxes;
        TTSForm form;
        EXPECT_FALSE(form.FillFields(s, bad));
        EXPECT_TRUE(form.fields().empty());
        ShowTS(s, bad, false, QString(), 0);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.calls()[0].text, "Виникла помилка при розборі позначки часу");
        EXPECT_EQ(boxes.calls()[0].caption, "Повідомлення оператору");
    }
    platform::MessageBoxRecorder boxes;
    ShowTS(s, nullptr, false, QString(), 0);
    EXPECT_EQ(boxes.count(), 0u);
}

// The request gives the hash row and an empty row saying it is unsigned. The detail panel shows
// for the hash row and hides for the empty one.
TEST_F(KeyAndStampViewers, TimeStampRequestHasExactlyTwoRows)
{
    const Bytes request = stampRequest(0x5C);
    const DataBlob in{static_cast<int32_t>(request.size()), const_cast<uint8_t*>(request.data())};
    TTSRequestForm form;
    form.show();
    ASSERT_TRUE(form.FillFields(s, &in));
    const std::vector<Row> all = rows(form);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].label, "Геш-значення від даних");
    EXPECT_EQ(all[0].value.size(), 96u);
    EXPECT_EQ(all[0].value.substr(0, 6), "5C 5C ");
    EXPECT_EQ(all[1].label, "Запит не підписано");
    EXPECT_TRUE(all[1].value.empty());
    EXPECT_TRUE(all[0].topLevel && all[1].topLevel);
    EXPECT_EQ(all[0].picture + all[1].picture, 0);

    form.DataListView->setCurrentItem(form.DataListView->topLevelItem(0));
    QApplication::processEvents();
    EXPECT_TRUE(form.DetailedBottomPanel->isVisibleTo(&form));
    form.DataListView->setCurrentItem(form.DataListView->topLevelItem(1));
    QApplication::processEvents();
    EXPECT_FALSE(form.DetailedBottomPanel->isVisibleTo(&form));
}

TEST_F(KeyAndStampViewers, TimeStampRequestBlobsThatShowNothingOrTheMessage)
{
    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
    DataBlob empty{0, nullptr};
    DataBlob nullData{5, nullptr};
    DataBlob notARequest{static_cast<int32_t>(junk.size()), const_cast<uint8_t*>(junk.data())};

    // A null blob, a zero length and a null data pointer show nothing; five bytes that form no
    // request show one parse error.
    const struct
    {
        const DataBlob* blob;
        size_t messages;
    } cases[] = {{nullptr, 0}, {&empty, 0}, {&nullData, 0}, {&notARequest, 1}};

    for (const auto& c : cases) {
        platform::MessageBoxRecorder boxes;
        ShowTSRequest(s, c.blob, false, QString(), 0);
        ASSERT_EQ(boxes.count(), c.messages);
        if (c.messages != 0) {
            EXPECT_EQ(boxes.calls()[0].text, "Виникла помилка при розборі запиту на формування позначки часу");
        }
    }
}

// Each filled viewer is printed and saved without any message box. The print job title, a
// non-empty PDF, the first row and the record time from the pinned clock must all appear. In the
// request form's saved text, the first row carries a trailing colon.
TEST_F(KeyAndStampViewers, EachViewerPrintsSavesAndIsShown)
{
    const Bytes request = stampRequest(0x11);
    const DataBlob requestIn{static_cast<int32_t>(request.size()), const_cast<uint8_t*>(request.data())};
    FnxPrivateKey* k = key(&signing(), &agreement(), &rsa());
    FnxSignedData* stamp = token(utc(7));

    TPKeyInfoForm keyForm;
    ASSERT_TRUE(keyForm.FillFields(s, k));
    TTSForm stampForm;
    ASSERT_TRUE(stampForm.FillFields(s, stamp));
    TTSRequestForm requestForm;
    ASSERT_TRUE(requestForm.FillFields(s, &requestIn));

    const struct
    {
        TViewerForm* form;
        const char* job;
        const char* firstRow;
    } cases[] = {
        {&keyForm, "CA.PKeyInfo", "Параметри особистих ключів"},
        {&stampForm, "CA.TS", "Сертифікат TSP-сервера"},
        {&requestForm, "CA.TSRequest", "Геш-значення від даних:"},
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
        EXPECT_TRUE(c.form->PrintRichEdit->toPlainText().startsWith(QString(18, QLatin1Char('\n'))));
    }

    const struct
    {
        std::function<void()> show;
        const char* caption;
        QSize size;
        const char* png;
    } shown[] = {
        {[&] { ShowPKeyInfo(s, k, false, QString(), 0); }, "Особистий ключ", QSize(506, 484), "pkey-info.png"},
        {[&] { ShowTS(s, stamp, false, QString(), 0); }, "Позначка часу", QSize(467, 446), "time-stamp.png"},
        {[&] { ShowTSRequest(s, &requestIn, false, QString(), 0); },
         "Запит на формування позначки часу",
         QSize(467, 446),
         "time-stamp-request.png"},
    };

    // Each Show call opens a modal form. The handler checks its caption and size, selects row 1,
    // takes a screenshot and presses OK. seen proves the handler ran, so a Show that opened no
    // modal fails.
    for (const auto& c : shown) {
        SCOPED_TRACE(c.png);
        bool seen = false;
        // The handler is registered before c.show() because the call blocks until the modal
        // closes.
        onNextModal([&](QWidget* modal) {
            seen = true;
            auto* form = dynamic_cast<TViewerForm*>(modal);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption));
            EXPECT_EQ(form->size(), c.size);
            form->DataListView->setCurrentItem(form->DataListView->topLevelItem(1));
            EXPECT_TRUE(screenshot(form, QString::fromLatin1(c.png)));
            form->OKButton->click();
        });
        c.show();
        EXPECT_TRUE(seen);
    }
}

} // namespace
