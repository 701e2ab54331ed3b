// Request records, keys records and serial numbers: round trips, the roles' entries, and records that lie
// about their parts.
#include "tests/requests/RequestSupport.h"

#include "qax/Boundary.h"

#include <cstring>
#include <string>

using namespace pki_test;
using namespace request_test;

namespace {

// Length of the copy buffers and of the longest block the fields reader accepts;
// BlockVersionsAndLengths shows 2194 paired with version word 3.
constexpr int32_t kBlockSize = 2194;

// Fixture whose helpers wrap the facade's record calls so tests pass and get Bytes; each helper
// calls through the facade object s of FacadeFixture.
class RequestRecords : public FacadeFixture
{
protected:
    // Copies only the characters, without a terminating NUL, so bytes("r") is one byte long.
    static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // A record with the given parts; empty ones are left out.
    Bytes record(int32_t type,
                 int32_t subtype,
                 const Bytes& signing,
                 const Bytes& agreement,
                 const Bytes& rsa,
                 const uint8_t* block = nullptr,
                 const char* crl = "http://ca/full.crl",
                 const char* delta = nullptr)
    {
        // Fixed times: t1 is passed first and third, t2 second and fourth, so the second time read
        // back has year 2026 as the round-trip test checks.
        const SYSTEMTIME t1{2025, 1, 3, 2, 10, 0, 0, 0};
        const SYSTEMTIME t2{2026, 1, 5, 2, 10, 0, 0, 0};
        // Identifiers separated by NULs and closed by an empty one; the first NUL is spelled \000
        // with three digits so the following '1' is not taken into the octal escape. With the
        // implicit terminator sizeof is 17 + 1 + 17 + 1 + 1 = 37 bytes, the list size counted in
        // the bare record below.
        static const char eku[] = "1.3.6.1.5.5.7.3.2\0001.3.6.1.5.5.7.3.4\0";
        // The blob points into the caller's vector without copying it, so signing, agreement and
        // rsa must stay alive until MakeRequestRecord returns.
        const auto blob = [](const Bytes& b) {
            return DataBlob{static_cast<int32_t>(b.size()), const_cast<uint8_t*>(b.data())};
        };
        const DataBlob s1 = blob(signing), s2 = blob(agreement), s3 = blob(rsa);
        DataBlob out{0, nullptr};
        // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
        // returning void; an empty request is passed as a null pointer so its part is left out of
        // the record.
        EXPECT_EQ(s->ops->MakeRequestRecord(s,
                                            block,
                                            &t1,
                                            &t2,
                                            &t1,
                                            &t2,
                                            eku,
                                            static_cast<int32_t>(sizeof eku),
                                            type,
                                            subtype,
                                            crl,
                                            delta,
                                            "http://ca/rsa.crl",
                                            nullptr,
                                            "http://ca/ocsp",
                                            "",
                                            signing.empty() ? nullptr : &s1,
                                            agreement.empty() ? nullptr : &s2,
                                            rsa.empty() ? nullptr : &s3,
                                            1,
                                            1000,
                                            "UAH",
                                            &out),
                  1);
        return take(out);
    }

    // Outputs of one entry; the -1 and null defaults let a test tell a field the reader never
    // wrote.
    struct Entry
    {
        Bytes request;
        int32_t type = -1, subtype = -1, keyType = -1, usage = -1;
        const char* crl = nullptr;
        const char* delta = nullptr;
    };

    // Reads entry n, counting from zero; the request bytes are copied into e only when the facade
    // returns nonzero, while the other outputs are handed straight to it.
    int32_t entry(const Bytes& rec, int32_t n, Entry& e)
    {
        const DataBlob in{static_cast<int32_t>(rec.size()), const_cast<uint8_t*>(rec.data())};
        DataBlob req{0, nullptr};
        const int32_t rc =
            s->ops->GetRequestRecordEntry(s, &in, n, &req, &e.type, &e.subtype, &e.keyType, &e.usage, &e.crl, &e.delta);
        if (rc) {
            e.request.assign(req.data, req.data + req.length);
        }
        return rc;
    }

    // Reads the header fields, copying the block into block when it is not null; the four times
    // are requested but thrown away, and eku is filled only when the caller gives a place for it.
    int32_t fields(const Bytes& rec, uint8_t* block, const char** eku = nullptr)
    {
        const DataBlob in{static_cast<int32_t>(rec.size()), const_cast<uint8_t*>(rec.data())};
        const SYSTEMTIME* times[4] = {};
        return s->ops->GetRequestRecordFields(s, &in, block, &times[0], &times[1], &times[2], &times[3], eku);
    }
};

TEST_F(RequestRecords, RoundTripWithEveryPartAndEachAbsent)
{
    std::vector<uint8_t> block(kBlockSize, 0);
    // Marks at offsets 0, 4 and 1830 so a misplaced copy shows; the word at 1830 is the block's
    // version, and 3 is the one the full 2194-byte length needs, as BlockVersionsAndLengths shows.
    qax::storeLe32(block.data(), 4242);
    std::memcpy(block.data() + 4, "Ivan", 5);
    qax::storeLe32(block.data() + 1830, 3);
    const Bytes a = bytes("signing request"), b = bytes("agreement request"), c = bytes("rsa request");

    const Bytes full = record(4, 0, a, b, c, block.data());
    // Filled with 0xEE so that equality with block proves every one of the 2194 bytes was written
    // by the reader.
    std::vector<uint8_t> copy(kBlockSize, 0xEE);
    const char* eku = nullptr;
    ASSERT_EQ(fields(full, copy.data(), &eku), 1);
    EXPECT_EQ(copy, block);
    ASSERT_NE(eku, nullptr);
    // The pointer is the start of the list; STREQ stops at the first NUL, so only the first
    // identifier is compared.
    EXPECT_STREQ(eku, "1.3.6.1.5.5.7.3.2");
    const DataBlob in{static_cast<int32_t>(full.size()), const_cast<uint8_t*>(full.data())};
    const SYSTEMTIME* notAfter = nullptr;
    // Only the second time is asked for; the null block and the other null outputs are accepted
    // and skipped.
    ASSERT_EQ(s->ops->GetRequestRecordFields(s, &in, nullptr, nullptr, &notAfter, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(notAfter->wYear, 2026);
    // The trailing arguments of record, 1, 1000 and "UAH", sit at fixed header offsets, the text
    // with its NUL.
    EXPECT_EQ(qax::loadLe32(full.data() + 168), 1u);
    EXPECT_EQ(qax::loadLe32(full.data() + 172), 1000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(full.data() + 176), "UAH");

    const Bytes* parts[3] = {&a, &b, &c};
    // Entries come out in the order signing, agreement, RSA; only the RSA entry has key type 2 and
    // takes the RSA CRL text, the other two get the full CRL, and delta stays null because record
    // passes none.
    for (int n = 0; n < 3; ++n) {
        Entry e;
        ASSERT_EQ(entry(full, n, e), 1) << n;
        EXPECT_EQ(e.request, *parts[n]);
        EXPECT_EQ(e.keyType, n == 2 ? 2 : 1);
        EXPECT_STREQ(e.crl, n == 2 ? "http://ca/rsa.crl" : "http://ca/full.crl");
        EXPECT_EQ(e.delta, nullptr);
    }
    Entry none;
    // One past the last entry gives 0 and leaves the request empty.
    EXPECT_EQ(entry(full, 3, none), 0);

    // Each request absent in turn: the others keep their order.
    for (int absent = 0; absent < 3; ++absent) {
        SCOPED_TRACE(absent);
        // These records have no block, since block defaults to null.
        const Bytes rec = record(4, 0, absent == 0 ? Bytes{} : a, absent == 1 ? Bytes{} : b, absent == 2 ? Bytes{} : c);
        std::vector<Bytes> seen;
        Entry e;
        // e is reset after each read so one entry's outputs can't carry into the next; the loop
        // stops at the first 0.
        for (int n = 0; entry(rec, n, e); ++n, e = Entry{}) {
            seen.push_back(e.request);
        }
        ASSERT_EQ(seen.size(), 2u);
        // With the signing request gone the agreement request moves up to entry 0; otherwise the
        // signing request stays first.
        EXPECT_EQ(seen[0], absent == 0 ? b : a);
        // No block: the fields reader refuses to copy one, but the rest reads.
        EXPECT_EQ(fields(rec, copy.data()), 0);
        EXPECT_EQ(fields(rec, nullptr), 1);
    }
    // No requests, no block and a null full-CRL text; delta is null and the sixth text is empty.
    const Bytes bare = record(4, 0, {}, {}, {}, nullptr, nullptr);
    // A 180-byte header, the 37-byte identifier list, the RSA CRL text (17 characters and NUL) and
    // the OCSP text (14 and NUL) give 250, so null and empty texts add nothing.
    EXPECT_EQ(bare.size(), 180u + 37u + 18u + 15u); // header, list, two texts
    Entry e;
    // Without any request there is no entry 0.
    EXPECT_EQ(entry(bare, 0, e), 0);
}

TEST_F(RequestRecords, EntriesFollowTheRole)
{
    const Bytes req = bytes("request");

    struct Case
    {
        const char* name;
        int32_t type, subtype;
        bool signing, agreement, rsa;
        int32_t keyType, usage; // entry 0; keyType 0: no entry
    };

    // The two user cases with a signing request differ only by the 0x10 bit: a signing key alone
    // reports 0x13, the same as an RSA-only record, but with a separate agreement request entry 0
    // reports 0x03. The server record with subtype 0 gives no entry although it holds two
    // requests.
    const Case cases[] = {
        {"server without subtype has no usages", 2, 0, true, false, true, 0, 0},
        {"user with only an RSA request", 4, 0, false, false, true, 2, 0x13},
        {"user signing key serves key agreement", 4, 0, true, false, false, 1, 0x13},
        {"user with a separate agreement key", 4, 0, true, true, false, 1, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rec =
            record(c.type, c.subtype, c.signing ? req : Bytes{}, c.agreement ? req : Bytes{}, c.rsa ? req : Bytes{});
        Entry e;
        // keyType 0 in a case means entry 0 must be refused, so only the return value is checked.
        ASSERT_EQ(entry(rec, 0, e), c.keyType != 0 ? 1 : 0);
        if (c.keyType != 0) {
            EXPECT_EQ(e.keyType, c.keyType);
            EXPECT_EQ(e.usage, c.usage);
            EXPECT_EQ(e.type, c.type);
        }
    }
}

TEST_F(RequestRecords, BlockVersionsAndLengths)
{
    // A 1830-byte block (first version) comes back with version 1 and zeros from 1834 on.
    const Bytes req = bytes("r");
    Bytes rec = record(4, 0, req, {}, {});
    // Builds a record from the 180-byte header of rec followed by a block of 'A' bytes of the
    // given length; the version word at 1830 is written only when the block reaches 1834 bytes.
    const auto withBlock = [&](int32_t length, uint32_t version) {
        Bytes r(rec.begin(), rec.begin() + 180);
        Bytes block(static_cast<size_t>(length), 0x41);
        if (length >= 1834) {
            qax::storeLe32(block.data() + 1830, version);
        }
        // Word 8 gets 180, where the block starts right after the header, and word 12 the block
        // length.
        qax::storeLe32(r.data() + 8, static_cast<uint32_t>(r.size()));
        qax::storeLe32(r.data() + 12, static_cast<uint32_t>(length));
        // Zeroes the ten offset and length pairs from 88 through 167 so the header names no list,
        // text or request, matching the record cut down to header plus block.
        for (int field = 88; field < 168; field += 8) {
            qax::storeLe32(r.data() + field, 0);
            qax::storeLe32(r.data() + field + 4, 0);
        }
        r.insert(r.end(), block.begin(), block.end());
        return r;
    };
    std::vector<uint8_t> copy(kBlockSize, 0xEE);
    // 1830 bytes hold no version word: the copy shows version 1 at 1830, the 'A' bytes up to 1829,
    // and zeros from 1834 through the last byte 2193 over the 0xEE fill.
    ASSERT_EQ(fields(withBlock(1830, 0), copy.data()), 1);
    EXPECT_EQ(qax::loadLe32(copy.data() + 1830), 1u);
    EXPECT_EQ(copy[1829], 0x41);
    EXPECT_EQ(copy[1834], 0);
    EXPECT_EQ(copy[2193], 0);
    // Only length 1937 with version 2 and length 2194 with version 3 are taken; a swapped version
    // or the length 2000 is refused.
    EXPECT_EQ(fields(withBlock(1937, 2), copy.data()), 1);
    EXPECT_EQ(fields(withBlock(2194, 3), copy.data()), 1);
    EXPECT_EQ(fields(withBlock(1937, 3), copy.data()), 0);
    EXPECT_EQ(fields(withBlock(2194, 2), copy.data()), 0);
    EXPECT_EQ(fields(withBlock(2000, 3), copy.data()), 0);
}

TEST_F(RequestRecords, BrokenRecordsAreRefused)
{
    const Bytes req = bytes("request bytes");
    const Bytes good = record(4, 0, req, {}, {});

    struct Case
    {
        const char* name;
        int field; // word to overwrite
        uint32_t value;
        size_t cut = 0; // bytes cut from the end
    };

    // Words 144 and 148 are the request's offset and length, 96 and 100 the full CRL text's, 0 the
    // record version and 4 the header size; the last case stores 1 in word 0 and keeps only 179
    // bytes, one short of the header.
    const Case cases[] = {
        {"request length past the end", 148, 0x1000},
        {"offset and length overflow 32 bits", 144, 0xFFFFFFF0u},
        {"negative request length", 148, 0x80000000u},
        {"negative text length", 100, 0xFFFFFFFFu},
        {"text offset past the end", 96, 0x7FFFFFF0u},
        {"version 2", 0, 2},
        {"header size 3", 4, 3},
        {"shorter than a header", 0, 1, good.size() - 179},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rec = good;
        qax::storeLe32(rec.data() + c.field, c.value);
        // A cut of 0 keeps the size, so only the last case is shortened.
        rec.resize(rec.size() - c.cut);
        Entry e;
        EXPECT_EQ(entry(rec, 0, e), 0);
    }
    // A text without its terminator inside its part.
    Bytes rec = good;
    const uint32_t crlOffset = qax::loadLe32(rec.data() + 96);
    const uint32_t crlLength = qax::loadLe32(rec.data() + 100);
    // Offset and length come from words 96 and 100; the last byte of the part, its NUL, becomes
    // 'x', so the text runs to the end of its part.
    rec[crlOffset + crlLength - 1] = 'x';
    Entry e;
    EXPECT_EQ(entry(rec, 0, e), 0);
    // An extended-key-usage list without its closing empty identifier.
    rec = good;
    // Word 92 is the list length; 37 becomes 36, dropping the last NUL so the list ends without
    // its empty identifier, and the second write gives a length far beyond the record.
    qax::storeLe32(rec.data() + 92, qax::loadLe32(rec.data() + 92) - 1);
    const char* eku = nullptr;
    EXPECT_EQ(fields(rec, nullptr, &eku), 0);
    qax::storeLe32(rec.data() + 92, 0x7FFFFFFF);
    EXPECT_EQ(fields(rec, nullptr, &eku), 0);
}

// Keys records live in one DataBlob: created with a size, given a status and info word, filled
// slot by slot, read back, and freed with FreeBlob.
TEST_F(RequestRecords, KeysRecords)
{
    DataBlob rec{0, nullptr};
    // A first argument of 2 is refused; with 64 the record takes the 3, 2 and 40 key bytes added
    // below, 45 in all, but not 100 more.
    ASSERT_EQ(s->ops->CreateKeysRecord(s, 1, 64, &rec), 1);
    EXPECT_EQ(s->ops->CreateKeysRecord(s, 2, 64, &rec), 0);
    const Bytes sign = {1, 2, 3}, agree = {4, 5}, rsa(40, 7);
    const auto blob = [](const Bytes& b) {
        return DataBlob{static_cast<int32_t>(b.size()), const_cast<uint8_t*>(b.data())};
    };
    DataBlob k1 = blob(rsa), k2 = blob(sign), k3 = blob(agree);
    // Status 5 and info 9; the first successful add below resets the status to 0 while info keeps
    // 9.
    ASSERT_EQ(s->ops->SetKeysRecordInfo(s, &rec, 5, 9), 1);
    // Keys go in as RSA, signing, agreement; enumeration below returns signing, agreement, RSA.
    ASSERT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 2, 0x71, &k1), 1);
    ASSERT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 1, 0x01, &k2), 1);
    ASSERT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 1, 0x10, &k3), 1);
    EXPECT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 1, 0x10, &k3), 0); // the slot is taken
    int32_t status = -1, info = -1;
    ASSERT_EQ(s->ops->GetKeysRecordInfo(s, &rec, &status, &info), 1);
    EXPECT_EQ(status, 0); // adding reset it
    EXPECT_EQ(info, 9);

    // Enumerated in slot order, whatever order they came in.
    const Bytes* expected[3] = {&sign, &agree, &rsa};
    // Usages read back are not always those passed in: the signing key added with 0x01 reports
    // 0x61, while 0x10 and 0x71 come back unchanged.
    const int32_t types[3] = {1, 1, 2}, usages[3] = {0x61, 0x10, 0x71};
    for (int n = 0; n < 3; ++n) {
        DataBlob key{0, nullptr};
        int32_t type = 0, usage = 0;
        ASSERT_EQ(s->ops->EnumKeysRecord(s, &rec, n, &key, &type, &usage), 1);
        EXPECT_EQ(Bytes(key.data, key.data + key.length), *expected[n]);
        EXPECT_EQ(type, types[n]);
        EXPECT_EQ(usage, usages[n]);
    }
    DataBlob key{0, nullptr};
    // Index 3 is past the three slots; null type and usage outputs are accepted.
    EXPECT_EQ(s->ops->EnumKeysRecord(s, &rec, 3, &key, nullptr, nullptr), 0);
    DataBlob copy{0, nullptr};
    // Looks a key up by type 1 and usage 0x40, a bit of the 0x61 reported for the signing slot,
    // and gets the signing key.
    ASSERT_EQ(s->ops->GetKeyFromKeysRecord(s, &rec, 1, 0x40, &copy), 1);
    EXPECT_EQ(take(copy), sign);

    // No room: nothing changes.
    const Bytes before(rec.data, rec.data + rec.length);
    const Bytes big(100, 1);
    DataBlob k4 = blob(big);
    EXPECT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 2, 0, &k4), 0);
    // The whole record is compared byte for byte after the refused add.
    EXPECT_EQ(Bytes(rec.data, rec.data + rec.length), before);

    // A nonzero status hides the keys; a passing room check resets it even for an invalid key type.
    ASSERT_EQ(s->ops->SetKeysRecordInfo(s, &rec, 3, 0), 1);
    EXPECT_EQ(s->ops->EnumKeysRecord(s, &rec, 0, &key, nullptr, nullptr), 0);
    const Bytes one = {9};
    DataBlob k5 = blob(one);
    EXPECT_EQ(s->ops->AddKeyToKeysRecord(s, &rec, 7, 0, &k5), 0);
    ASSERT_EQ(s->ops->GetKeysRecordInfo(s, &rec, &status, nullptr), 1);
    EXPECT_EQ(status, 0);

    // A key slot pointing outside the record.
    qax::storeLe32(rec.data + 20, 1000);
    EXPECT_EQ(s->ops->EnumKeysRecord(s, &rec, 0, &key, nullptr, nullptr), 0);
    // The record blob is released through the facade.
    s->ops->FreeBlob(s, &rec);
}

TEST_F(RequestRecords, SerialsClearTheTopBitAndCarryThreeWords)
{
    const DstuIdentity issuer = pki->make("Serial CA", kCertSign);
    Bytes id = issuer.subjectKeyId;
    uint8_t serial[20] = {};
    // Serial from the issuer's certificate with parts 4, -2 and 0x01020304; no request is needed
    // when a certificate is given.
    ASSERT_EQ(s->ops->MakeCertificateSerial(s, certificate(issuer), nullptr, 4, -2, 0x01020304, serial), 1);
    uint8_t prefix[8] = {};
    ASSERT_EQ(s->ops->GetSerialPrefix(s, certificate(issuer), nullptr, prefix), 1);
    // The prefix is the first 8 bytes of the issuer's subject key identifier as they are; only the
    // serial clears the top bit of its first byte.
    EXPECT_EQ(std::memcmp(prefix, id.data(), 8), 0);
    EXPECT_EQ(serial[0], id[0] & 0x7F);
    EXPECT_EQ(std::memcmp(serial + 1, id.data() + 1, 7), 0);
    // The three words read back with their signs, -2 included.
    EXPECT_EQ(s->ops->GetSerialPart1(s, serial), 4);
    EXPECT_EQ(s->ops->GetSerialPart2(s, serial), -2);
    EXPECT_EQ(s->ops->GetSerialPart3(s, serial), 0x01020304);

    // Without an issuer, the identifier the request carries.
    const DstuKey k = makeDstuKey(pki->csp(), "1.2.804.2.1.1.1.1.3.1.1.2.6");
    DataBlob out{0, nullptr};
    // A fresh key's request, decoded below into a request object whose key identifier the serial
    // then takes.
    ASSERT_EQ(s->ops->MakeDSTUKeyRequest(s,
                                         k.privateKey.data(),
                                         k.publicKey.data(),
                                         k.curve.data(),
                                         k.params.data(),
                                         0,
                                         nullptr,
                                         nullptr,
                                         k.sbox.data(),
                                         &out),
              1);
    const Bytes der = take(out);
    RequestHolder r;
    const DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    // r.out() lets the decoder store the new request object in the holder, which releases it at
    // the end of the test.
    ASSERT_EQ(s->ops->DecodeCertificateRequest(s, &in, r.out()), 1);
    ASSERT_EQ(s->ops->MakeCertificateSerial(s, nullptr, r.get(), 1, 2, 3, serial), 1);
    EXPECT_EQ(serial[0], k.keyId[0] & 0x7F);
    // With neither certificate nor request there is nothing to take the prefix from, and 0 is
    // returned.
    EXPECT_EQ(s->ops->MakeCertificateSerial(s, nullptr, nullptr, 1, 2, 3, serial), 0);
}

} // namespace
