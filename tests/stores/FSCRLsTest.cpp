// The CRL store: its table, naming and replacing files, valid CRLs, the revocation timeline and lookups.
#include "provider/core/stores/FSCRLs.h"

#include "StoreTestSupport.h"

using namespace store_test;

namespace {

// Fixture that runs one FSCRLs store over the test folder through its operation table, passing
// &store first on every call. The destructor closes the store again even when a test has already
// closed it.
class CrlStore : public StoreTest
{
protected:
    ~CrlStore() override { store.ops->Close(&store); }

    // With deleteUndecodable 1, a file that will not decode is moved under ".undecodable". With 0
    // it stays where it is, as FilesThatAreNoCrlAndLookups shows.
    int32_t open(int32_t deleteUndecodable = 1)
    {
        return store.ops->Open(&store, folder.string().c_str(), 0, deleteUndecodable);
    }

    // Tests pass full as 1 for full CRLs and 0 for deltas, and the stored file name ends in
    // -Full.crl or -Delta.crl to match.
    int32_t add(const CrlPlan& plan, int32_t full)
    {
        const Bytes der = makeCrl(plan);
        const DataBlob in = blob(der);
        return store.ops->AddCRL(&store, &in, full);
    }

    int32_t count()
    {
        // Starting at -1 makes a Count that returns without writing n show up as -1 rather than as
        // a plausible count.
        int32_t n = -1;
        EXPECT_EQ(store.ops->Count(&store, &n), 0);
        return n;
    }

    // Revoked flag and reason of a serial at a time, with a key identifier seed (0: none).
    std::pair<int32_t, int32_t>
    revocation(const Bytes& serial, const Time& at, uint8_t keySeed = 100, int32_t keyType = 0)
    {
        // The key identifier is always built, but it is passed only when keySeed is nonzero, so
        // seed 0 sends a null key pointer.
        const Bytes key = keyId(keySeed);
        // The serial goes in through serial20, the same form FindByIssuerAndNumber takes in a
        // later test.
        const Bytes s20 = serial20(serial);
        const SYSTEMTIME t = systemTime(at);
        // Both outputs start at -1 so that one left unwritten by the store is visible in the
        // returned pair.
        int32_t revoked = -1, reason = -1;
        EXPECT_EQ(
            store.ops->CheckRevocationAt(
                &store, issuer.c_str(), keySeed ? key.data() : nullptr, keyType, s20.data(), &revoked, &t, &reason),
            0);
        return {revoked, reason};
    }

    // Returns HasValidCRLAt unchanged: 1 when a valid CRL is found and 0 otherwise, including
    // after Close, as the check at the end of ValidCrlsWithAnyAndWithout shows.
    int32_t valid(const Time& at, int32_t any, uint8_t keySeed = 100, int32_t keyType = 0)
    {
        const Bytes key = keyId(keySeed);
        const SYSTEMTIME t = systemTime(at);
        return store.ops->HasValidCRLAt(&store, issuer.c_str(), keySeed ? key.data() : nullptr, keyType, &t, any);
    }

    nostrel::FSCRLs store{s};
    // Every lookup in these tests uses this issuer string, so CRLs from makeCrl must carry the
    // same issuer for the lookups to find them.
    std::string issuer = issuerOf(makeCertificate(CertPlan{}));
};

// A full CRL plan. namesDeltaPoint true is what the validity cases below react to when any is 0.
CrlPlan full(const Bytes& number, Time thisUpdate, Time nextUpdate)
{
    CrlPlan plan;
    plan.number = number;
    plan.thisUpdate = thisUpdate;
    plan.nextUpdate = nextUpdate;
    plan.namesDeltaPoint = true;
    return plan;
}

// A delta is a full plan with the delta point cleared and deltaBase naming the number of its full
// CRL.
CrlPlan delta(const Bytes& number, const Bytes& base, Time thisUpdate, Time nextUpdate)
{
    CrlPlan plan = full(number, thisUpdate, nextUpdate);
    plan.namesDeltaPoint = false;
    plan.deltaBase = base;
    return plan;
}

} // namespace

// Checks the operation table's layout: each listed member sits at slot times pointer size, the
// table is exactly 21 pointers, and no slot is null.
TEST(CrlStoreTable, PositionsAndEveryTableSlotFilled)
{
    struct Slot
    {
        size_t slot;
        size_t offset;
    };

#define SLOT(n, name)                                                                                                  \
    Slot                                                                                                               \
    {                                                                                                                  \
        n, offsetof(FSCRLsOperations, name)                                                                            \
    }
    const Slot expected[] = {
        SLOT(0, Open),
        SLOT(3, HasValidCRLAt),
        SLOT(7, GetCRL),
        SLOT(12, CheckRevocationAt),
        SLOT(14, AddCRLAs),
        SLOT(16, CompareTimes),
        SLOT(18, GetFileName),
        SLOT(20, Count),
    };
#undef SLOT
    for (const Slot& e : expected) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(e.offset, e.slot * sizeof(void*));
    }
    EXPECT_EQ(sizeof(FSCRLsOperations), 21 * sizeof(void*));
    // Reading the table as an array of pointers relies on the size check just above, which shows
    // it holds pointers only.
    const auto* slots = reinterpret_cast<void* const*>(&nostrel::fsCRLsOperations());
    for (size_t i = 0; i < FSCRL_SLOT_COUNT; ++i) {
        EXPECT_NE(slots[i], nullptr) << i;
    }

    // A zeroed block the size of an FSCRLs behind a bare object header stands for a store that was
    // never opened. HasValidCRL then gives 0, and Count with a null output gives FSTORE_E_FILE.
    struct Fake
    {
        FSCRLsObject object;
        unsigned char rest[sizeof(nostrel::FSCRLs)];
    } fake{};

    fake.object.ops = &nostrel::fsCRLsOperations();
    EXPECT_EQ(fake.object.ops->HasValidCRL(&fake.object, "x", nullptr, 0, 1), 0);
    EXPECT_EQ(fake.object.ops->Count(&fake.object, nullptr), FSTORE_E_FILE);
}

TEST_F(CrlStore, AddCrlNamesTheFileAndANewerOneReplacesIt)
{
    ASSERT_EQ(open(), 0);
    // The 32-byte key identifier begins 1A 2B 3C 4D, and the file is named from those four bytes
    // in upper-case hex: CA-1A2B3C4D-Full.crl.
    CrlPlan first = full({0x01}, {2024, 1, 1}, {2024, 2, 1});
    first.authorityKeyId = Bytes(32, 0x11);
    first.authorityKeyId[0] = 0x1A;
    first.authorityKeyId[1] = 0x2B;
    first.authorityKeyId[2] = 0x3C;
    first.authorityKeyId[3] = 0x4D;
    ASSERT_EQ(add(first, 1), 0);
    EXPECT_TRUE(fs::exists(folder / "CA-1A2B3C4D-Full.crl"));
    // Same key, number 2 and a later thisUpdate: the file is overwritten with the newer CRL's
    // bytes, and the count stays 1.
    CrlPlan newer = first;
    newer.number = {0x02};
    newer.thisUpdate = {2024, 2, 1};
    ASSERT_EQ(add(newer, 1), 0);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(readBytes(folder / "CA-1A2B3C4D-Full.crl"), makeCrl(newer));
    // Adding it with full 0 and a deltaBase puts it in its own -Delta file beside the full one,
    // which makes the count 2.
    CrlPlan d = first;
    d.deltaBase = Bytes{0x02};
    d.number = {0x03};
    ASSERT_EQ(add(d, 0), 0);
    EXPECT_TRUE(fs::exists(folder / "CA-1A2B3C4D-Delta.crl"));
    EXPECT_EQ(count(), 2);

    // The store reads what it wrote back the same.
    nostrel::FSCRLs other(s);
    // A second store opened on the same folder reads back both files that the first one wrote.
    ASSERT_EQ(other.ops->Open(&other, folder.string().c_str(), 0, 1), 0);
    int32_t n = 0;
    other.ops->Count(&other, &n);
    EXPECT_EQ(n, 2);
    other.ops->Close(&other);

    const Bytes junk = {0x30, 0x01, 0x00};
    const DataBlob bad = blob(junk);
    // Bytes that are no CRL are refused with FSTORE_E_FORMAT, and after Close even a good CRL gets
    // FSTORE_NOT_OPEN.
    EXPECT_EQ(store.ops->AddCRL(&store, &bad, 1), FSTORE_E_FORMAT);
    store.ops->Close(&store);
    const Bytes der = makeCrl(first);
    const DataBlob in = blob(der);
    EXPECT_EQ(store.ops->AddCRL(&store, &in, 1), FSTORE_NOT_OPEN);
}

TEST_F(CrlStore, ValidCrlsWithAnyAndWithout)
{
    ASSERT_EQ(open(), 0);
    // An expired full CRL: no valid CRL, but its entries still count.
    CrlPlan old = full({0x01}, {2013, 1, 1}, {2013, 2, 1});
    // The CRL covers January 2013. On March 1 it has expired, so valid is 0, while on January 15
    // it is 1. Its entry for serial 55, reason 1, still reports (1, 1) on March 1.
    old.entries = {{{0x55}, {2012, 12, 1}, 1}};
    ASSERT_EQ(add(old, 1), 0);
    EXPECT_EQ(valid({2013, 3, 1}, 1), 0);
    EXPECT_EQ(valid({2013, 1, 15}, 1), 1);
    EXPECT_EQ(revocation({0x55}, {2013, 3, 1}), std::make_pair(1, 1));

    struct Case
    {
        const char* what;
        std::vector<std::pair<CrlPlan, int32_t>> crls;
        int32_t any;
        int32_t expected;
    };

    const Time at{2024, 1, 10};
    // All cases are checked at 2024-01-10. A full CRL that names a delta point counts on its own
    // only with any 1. With any 0 it needs a delta for its number that is current, like the one
    // valid from Jan 5 to Jan 20. A delta that ended Jan 5, or a second full CRL added with full
    // 0, gives 0.
    const Case cases[] = {
        {"a full CRL alone, any 1", {{full({0x10}, {2024, 1, 1}, {2024, 2, 1}), 1}}, 1, 1},
        {"a full CRL alone, any 0", {{full({0x10}, {2024, 1, 1}, {2024, 2, 1}), 1}}, 0, 0},
        {"a full and a delta of different numbers",
         {{full({0x10}, {2024, 1, 1}, {2024, 2, 1}), 1}, {delta({0x11}, {0x10}, {2024, 1, 5}, {2024, 1, 20}), 0}},
         0,
         1},
        {"a full and an expired delta",
         {{full({0x10}, {2024, 1, 1}, {2024, 2, 1}), 1}, {delta({0x11}, {0x10}, {2024, 1, 1}, {2024, 1, 5}), 0}},
         0,
         0},
        {"two full CRLs that both name delta points",
         {{full({0x10}, {2024, 1, 1}, {2024, 2, 1}), 1}, {full({0x12}, {2024, 1, 2}, {2024, 2, 1}), 0}},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a fresh store, and the folder is emptied afterwards so that no case sees
        // another's files.
        ASSERT_EQ(open(), 0);
        for (const auto& [plan, isFull] : c.crls) {
            ASSERT_EQ(add(plan, isFull), 0);
        }
        EXPECT_EQ(valid(at, c.any), c.expected);
        store.ops->Close(&store);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    EXPECT_EQ(valid(at, 1), 0); // closed
}

TEST_F(CrlStore, RevocationTimelineWithRemovalInADelta)
{
    ASSERT_EQ(open(), 0);
    const Bytes serial = {0x0A, 0x0B};
    CrlPlan base = full({0x01}, {2013, 3, 10}, {2014, 1, 1});
    // Serial 99 has reason -1, which the plan reads as no reason. The serial is revoked on
    // 2013-03-1 with reason 1, in a base CRL whose thisUpdate is 2013-03-10.
    base.entries = {{{0x99}, {2013, 1, 1}, -1}, {serial, {2013, 3, 1}, 1}};
    ASSERT_EQ(add(base, 1), 0);
    CrlPlan removal = delta({0x02}, {0x01}, {2013, 5, 2}, {2014, 1, 1});
    // The delta, issued 2013-05-2, lists the serial again on 2013-05-1 with reason 8, and the
    // timeline treats that as lifting the revocation.
    removal.entries = {{serial, {2013, 5, 1}, 8}};
    ASSERT_EQ(add(removal, 0), 0);

    struct Case
    {
        Time at;
        std::pair<int32_t, int32_t> expected;
    };

    // Feb 1 is before the revocation date, so (0,0). Mar 1 is revoked even though the base CRL's
    // thisUpdate comes later, because the entry's own date decides. On Jun 1 the serial is
    // unrevoked, but the reason still reads 8.
    const Case cases[] = {
        {{2013, 2, 1}, {0, 0}},
        {{2013, 3, 1}, {1, 1}},
        {{2013, 4, 1}, {1, 1}},
        {{2013, 6, 1}, {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.year << "-" << c.at.month);
        EXPECT_EQ(revocation(serial, c.at), c.expected);
    }
    // An entry without a reason revokes (reason unspecified).
    EXPECT_EQ(revocation({0x99}, {2013, 6, 1}), std::make_pair(1, 0));
    EXPECT_EQ(revocation({0x42}, {2013, 6, 1}), std::make_pair(0, 0));
    // Another key type matches no CRL, and then nothing is revoked.
    EXPECT_EQ(revocation(serial, {2013, 4, 1}, 100, 2), std::make_pair(0, 0));

    int32_t revoked = -1;
    const Bytes s20 = serial20(serial);
    // CheckRevocation takes its time from the clock set here. With a null key it still finds the
    // CRL by issuer and reports the serial revoked.
    setClock({2013, 4, 1});
    EXPECT_EQ(store.ops->CheckRevocation(&store, issuer.c_str(), nullptr, 0, s20.data(), &revoked), 0);
    EXPECT_EQ(revoked, 1);
    store.ops->Close(&store);
    EXPECT_EQ(store.ops->CheckRevocation(&store, issuer.c_str(), nullptr, 0, s20.data(), &revoked), FSTORE_NOT_OPEN);
}

TEST_F(CrlStore, KeyIdentifierThatMatchesNothingFallsBackToTheIssuer)
{
    ASSERT_EQ(open(), 0);
    CrlPlan plan = full({0x01}, {2024, 1, 1}, {2024, 2, 1});
    plan.entries = {{{0x33}, {2023, 12, 1}, 4}};
    ASSERT_EQ(add(plan, 1), 0);
    // Key seed 7 differs from the CRL's key identifier, yet both the validity check and the
    // revocation lookup still find the CRL by issuer, as they do with no key at all.
    EXPECT_EQ(valid({2024, 1, 10}, 1, 7), 1);
    EXPECT_EQ(revocation({0x33}, {2024, 1, 10}, 7), std::make_pair(1, 4));
    EXPECT_EQ(revocation({0x33}, {2024, 1, 10}, 0), std::make_pair(1, 4));
    // Another issuer has no CRLs at all.
    int32_t revoked = -1, reason = -1;
    const Bytes s20 = serial20({0x33});
    const SYSTEMTIME t = systemTime({2024, 1, 10});
    // An issuer with no CRLs is not an error: the call returns 0 and revoked is 0.
    EXPECT_EQ(store.ops->CheckRevocationAt(&store, "CN=Nobody", nullptr, 0, s20.data(), &revoked, &t, &reason), 0);
    EXPECT_EQ(revoked, 0);
    EXPECT_EQ(store.ops->HasValidCRLAt(&store, "CN=Nobody", nullptr, 0, &t, 1), 0);
}

TEST_F(CrlStore, FilesThatAreNoCrlAndLookups)
{
    // broken.crl decodes as no CRL. Opening with 0 leaves it in place, opening with 1 moves it
    // under ".undecodable", and both opens report FSTORE_PARTIAL.
    writeFile(folder / "broken.crl", Bytes{0x30, 0x03, 0x01, 0x01, 0x00});
    writeFile(folder / "good.crl", makeCrl(full({0x05}, {2024, 1, 1}, {2024, 2, 1})));
    EXPECT_EQ(open(0), FSTORE_PARTIAL);
    EXPECT_TRUE(fs::exists(folder / "broken.crl"));
    store.ops->Close(&store);
    EXPECT_EQ(open(1), FSTORE_PARTIAL);
    EXPECT_FALSE(fs::exists(folder / "broken.crl"));
    EXPECT_TRUE(fs::exists(folder / ".undecodable" / "broken.crl"));
    EXPECT_EQ(count(), 1);
    // A null path rereads the folder that was already open.
    EXPECT_EQ(store.ops->Open(&store, nullptr, 0, 1), 0);

    StoreHandle h = nullptr;
    const Bytes number = serial20({0x05});
    // The CRL number goes in through serial20. FindFirst returns the same handle, and with only
    // one CRL stored, FindNext reports FSTORE_END.
    ASSERT_EQ(store.ops->FindByIssuerAndNumber(&store, issuer.c_str(), number.data(), &h), 0);
    StoreHandle first = nullptr;
    ASSERT_EQ(store.ops->FindFirst(&store, &first), 0);
    EXPECT_EQ(first, h);
    EXPECT_EQ(store.ops->FindNext(&store, &first), FSTORE_END);
    char name[FSTORE_FILE_PATH_SIZE] = {};
    ASSERT_EQ(store.ops->GetFileName(&store, h, name), 0);
    EXPECT_EQ(std::string(name), (folder / "good.crl").string());
    FnxCRL* crl = nullptr;
    ASSERT_EQ(store.ops->GetCRL(&store, h, &crl), 0);
    ASSERT_NE(crl, nullptr);
    // GetCRL hands out a CRL that the caller must release through the CRL's own ops.
    crl->ops->Release(crl);
    // A status mark starts at 0. One set to 3 survives a reread, because good.crl has not changed.
    EXPECT_EQ(store.ops->GetStatusMark(&store, h), 0);
    store.ops->SetStatusMark(&store, h, 3);
    EXPECT_EQ(store.ops->GetStatusMark(&store, h), 3);
    // A reread keeps the mark of an unchanged file.
    EXPECT_EQ(store.ops->Open(&store, nullptr, 0, 1), 0);
    EXPECT_EQ(store.ops->GetStatusMark(&store, h), 3);

    // AddCRLAs writes only into the store folder.
    const Bytes other = makeCrl(full({0x06}, {2024, 1, 1}, {2024, 2, 1}));
    const DataBlob in = blob(other);
    // A path that climbs out with ".." is refused with FSTORE_E_FILE, and nothing is written
    // outside the folder. A backslash separator is accepted, and the file lands in the folder as
    // imported.crl.
    EXPECT_EQ(store.ops->AddCRLAs(&store, (folder / ".." / "outside.crl").string().c_str(), &in), FSTORE_E_FILE);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "outside.crl"));
    const std::string windowsStyle = folder.string() + "\\imported.crl";
    ASSERT_EQ(store.ops->AddCRLAs(&store, windowsStyle.c_str(), &in), 0);
    EXPECT_EQ(readBytes(folder / "imported.crl"), other);
    EXPECT_EQ(count(), 2);

    // Delete removes the file. The same handle afterwards gives FSTORE_NOT_FOUND and a mark of 0.
    ASSERT_EQ(store.ops->Delete(&store, h), 0);
    EXPECT_FALSE(fs::exists(folder / "good.crl"));
    EXPECT_EQ(store.ops->Delete(&store, h), FSTORE_NOT_FOUND);
    EXPECT_EQ(store.ops->GetStatusMark(&store, h), 0);
    EXPECT_EQ(count(), 1);

    const SYSTEMTIME a = systemTime({2024, 1, 1}), b = systemTime({2024, 1, 2});
    // CompareTimes orders times like a three-way compare: -1 when the first is earlier, 1 when it
    // is later, 0 when they are equal.
    EXPECT_EQ(store.ops->CompareTimes(&store, &a, &b), -1);
    EXPECT_EQ(store.ops->CompareTimes(&store, &b, &a), 1);
    EXPECT_EQ(store.ops->CompareTimes(&store, &a, &a), 0);
}

TEST_F(CrlStore, AFileLargerThanTheDecoderTakesIsRefusedUnread)
{
    // A sparse 600 MiB file, over the decoder's limit of 512 MiB: refused from its size, as undecodable.
    writeFile(folder / "huge.crl", Bytes{0x30});
    fs::resize_file(folder / "huge.crl", uintmax_t{600} << 20);
    writeFile(folder / "good.crl", makeCrl(full({0x05}, {2024, 1, 1}, {2024, 2, 1})));
    // The counting facade counts CRL decodes. One decode after the first Open means only good.crl
    // reached the decoder.
    CountingFacade counting(s);
    nostrel::FSCRLs counted(&counting);
    EXPECT_EQ(counted.ops->Open(&counted, folder.string().c_str(), 0, 0), FSTORE_PARTIAL);
    EXPECT_EQ(counting.crlDecodes.load(), 1);
    EXPECT_TRUE(fs::exists(folder / "huge.crl"));
    // The reread decodes nothing more, so the unchanged good.crl is reused. The huge file is moved
    // under ".undecodable" without being read, and one CRL remains.
    EXPECT_EQ(counted.ops->Open(&counted, nullptr, 0, 1), FSTORE_PARTIAL);
    EXPECT_EQ(counting.crlDecodes.load(), 1);
    EXPECT_TRUE(fs::exists(folder / ".undecodable" / "huge.crl"));
    int32_t n = 0;
    counted.ops->Count(&counted, &n);
    EXPECT_EQ(n, 1);
    counted.ops->Close(&counted);
}
