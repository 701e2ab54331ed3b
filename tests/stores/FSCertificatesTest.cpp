// The certificate store: its table, reading a folder, adding and deleting, marks, filters and memory-only use.
#include "provider/core/stores/FSCertificates.h"

#include "StoreTestSupport.h"

#include "platform/Text.h"

#include <set>

using namespace store_test;

// Slot counts of the store tables as seen from C, compared below with the C++ table size so both
// languages agree on the layout.
extern "C" size_t certificateStoreSlotsInC(void);
extern "C" size_t crlStoreSlotsInC(void);

namespace {

class CertificateStore : public StoreTest
{
protected:
    // Closes on every exit path. Several tests close the store themselves first, so this second
    // Close must have no effect.
    ~CertificateStore() override { store.ops->Close(&store); }

    // The same serial argument always gives the same plan, so a certificate can be rebuilt later
    // to find its node. The serial is {0x10, serial} and the key seed equals the argument.
    static Bytes certificate(uint8_t serial, const std::u16string& cn = u"Subscriber")
    {
        CertPlan plan;
        plan.serial = {0x10, serial};
        plan.commonName = cn;
        plan.keySeed = serial;
        return makeCertificate(plan);
    }

    std::string pathText() const { return folder.string(); }

    // With the default 1, undecodable files are moved into ".undecodable"; with 0 they stay in
    // place, as the test of undecodable files shows.
    int32_t open(int32_t deleteUndecodable = 1)
    {
        return store.ops->Open(&store, pathText().c_str(), 0, deleteUndecodable);
    }

    // Starts at -1 so a Count call that fails without writing shows as -1. The three zeros ask for
    // no subject-type filter.
    int32_t count()
    {
        int32_t n = -1;
        EXPECT_EQ(store.ops->Count(&store, &n, 0, 0, 0), 0);
        return n;
    }

    // Returns nullptr when the certificate is not in the store, because a miss leaves the handle
    // as it was set here.
    StoreHandle find(const Bytes& der)
    {
        const Bytes serial = serial20(serialOf(der));
        StoreHandle h = nullptr;
        store.ops->FindByIssuerAndSerial(&store, issuerOf(der).c_str(), serial.data(), &h);
        return h;
    }

    // Reads the 20-byte serial through the facade and strips its leading zero bytes, always
    // keeping at least the last byte. For example, a serial ending in 0x10 0x01 gives back {0x10,
    // 0x01}, which serial20 turns into the same 20 bytes the store compares.
    Bytes serialOf(const Bytes& der)
    {
        const DataBlob in = blob(der);
        FnxCertificate* cert = nullptr;
        EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
        uint8_t serial[20] = {};
        s->ops->GetCertificateIssuerAndSerial(s, cert, nullptr, serial, nullptr);
        cert->ops->Release(cert);
        size_t skip = 0;
        while (skip < 19 && serial[skip] == 0) {
            ++skip;
        }
        return Bytes(serial + skip, serial + 20);
    }

    // Lists regular files only, so the ".undecodable" folder and anything inside it never appear.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file()) {
                names.insert(e.path().filename().string());
            }
        }
        return names;
    }

    nostrel::FSCertificates store{s};
};

} // namespace

TEST(CertificateStoreTable, PositionsAndEveryTableSlotFilled)
{
    struct Slot
    {
        size_t slot;
        size_t offset;
    };

// Pairs a slot index with the byte offset of the named member. The loop then checks that each
// member sits at index × pointer size with no gaps.
#define SLOT(n, name)                                                                                                  \
    Slot                                                                                                               \
    {                                                                                                                  \
        n, offsetof(FSCertificatesOperations, name)                                                                    \
    }
    const Slot expected[] = {
        SLOT(0, Open),
        SLOT(3, FindFirst),
        SLOT(9, Delete),
        SLOT(10, FindByIssuerAndSerial),
        SLOT(15, AddCertificate),
        SLOT(17, Close),
        SLOT(21, FindBySerialValue),
        SLOT(25, CreateEmpty),
        SLOT(26, Release),
        SLOT(27, FindBySubjectOrKeyIdEx),
        SLOT(33, FindByDRFOEx),
        SLOT(34, AddBundle),
    };
#undef SLOT
    for (const Slot& e : expected) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(e.offset, e.slot * sizeof(void*));
    }
    // The operations table is exactly 35 pointers. The C side agrees on 35 for certificates and
    // reports 21 for the CRL store table.
    EXPECT_EQ(sizeof(FSCertificatesOperations), 35 * sizeof(void*));
    EXPECT_EQ(certificateStoreSlotsInC(), 35u);
    EXPECT_EQ(crlStoreSlotsInC(), 21u);
    // Reads the table as a plain pointer array to check that every one of the FSC_SLOT_COUNT
    // entries is set.
    const auto* slots = reinterpret_cast<void* const*>(&nostrel::fsCertificatesOperations());
    for (size_t i = 0; i < FSC_SLOT_COUNT; ++i) {
        EXPECT_NE(slots[i], nullptr) << i;
    }

    // An object that carries the table but is no store is refused by every slot.
    struct Fake
    {
        FSCertificatesObject object;
        // Zero-filled space of an FSCertificates' size behind the header, so slots that look past
        // the header read zeros instead of running off the object.
        unsigned char rest[sizeof(nostrel::FSCertificates)];
    } fake{};

    // IsOpen says 0, Open fails with FSTORE_E_FILE, and Close returns without touching anything.
    fake.object.ops = &nostrel::fsCertificatesOperations();
    EXPECT_EQ(fake.object.ops->IsOpen(&fake.object), 0);
    EXPECT_EQ(fake.object.ops->Open(&fake.object, "/tmp", 0, 1), FSTORE_E_FILE);
    fake.object.ops->Close(&fake.object);
}

TEST_F(CertificateStore, CertificateFileAndBundleOfThreeThenDeletingOutOfTheBundle)
{
    const Bytes single = certificate(1);
    const Bytes a = certificate(2), b = certificate(3), c = certificate(4);
    writeFile(folder / "one.cer", single);
    writeFile(folder / "three.p7b", makeBundle({a, b, c}));
    ASSERT_EQ(open(), 0);
    // One single file plus three certificates from one bundle make four nodes.
    EXPECT_EQ(count(), 4);

    // Nodes come in store order: certificate files first, then the bundle's certificates in order.
    StoreHandle h = nullptr;
    std::vector<StoreHandle> order;
    for (int32_t rc = store.ops->FindFirst(&store, &h, 0, 0, 0); rc == 0;
         rc = store.ops->FindNext(&store, &h, 0, 0, 0)) {
        order.push_back(h);
    }
    EXPECT_EQ(order, (std::vector<StoreHandle>{find(single), find(a), find(b), find(c)}));
    // Past the last node, FindNext returns FSTORE_END and also clears the handle.
    EXPECT_EQ(store.ops->FindNext(&store, &h, 0, 0, 0), FSTORE_END);
    EXPECT_EQ(h, nullptr);

    // Deleting b, the middle certificate of the bundle, leaves a and c in the rewritten file.
    ASSERT_EQ(store.ops->Delete(&store, find(b)), 0);
    EXPECT_EQ(count(), 3);
    // The rewritten bundle holds the other two, and a reread leaves it alone.
    nostrel::FSCertificates reader(s);
    ASSERT_EQ(reader.ops->Open(&reader, pathText().c_str(), 0, 1), 0);
    int32_t n = 0;
    reader.ops->Count(&reader, &n, 0, 0, 0);
    EXPECT_EQ(n, 3);
    reader.ops->Close(&reader);
    // A decode-counting facade shows whether reopening decodes the rewritten bundle again.
    CountingFacade counting(s);
    nostrel::FSCertificates counted(&counting);
    ASSERT_EQ(counted.ops->Open(&counted, pathText().c_str(), 0, 1), 0);
    const int firstRead = counting.certificateDecodes.load();
    // The handle comes from the counted store's own nodes, because handles of the first store are
    // not valid in another store object.
    ASSERT_EQ(counted.ops->Delete(&counted,
                                  [&] {
                                      StoreHandle x = nullptr;
                                      const Bytes serial = serial20(serialOf(a));
                                      counted.ops->FindByIssuerAndSerial(
                                          &counted, issuerOf(a).c_str(), serial.data(), &x);
                                      return x;
                                  }()),
              0);
    // A null folder reopens the last one. The decode count stays at firstRead, so the bundle
    // rewritten by this store's own delete is not decoded again.
    EXPECT_EQ(counted.ops->Open(&counted, nullptr, 0, 1), 0);
    EXPECT_EQ(counting.certificateDecodes.load(), firstRead);
    counted.ops->Close(&counted);

    // The first store still holds its own nodes, so it is opened again from the folder. Of the two
    // bundle certificates, a was deleted through the counted store, leaving c and the single file.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(store.ops->Delete(&store, find(c)), 0);
    // Deleting the bundle's last certificate removes the bundle file itself instead of leaving an
    // empty one.
    EXPECT_EQ(files(), (std::set<std::string>{"one.cer"}));
    ASSERT_EQ(store.ops->Delete(&store, find(single)), 0);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(count(), 0);
}

TEST_F(CertificateStore, UndecodableFilesAreAProblemAndSetAsideOnlyWhenAsked)
{
    // Runs twice, first moving undecodable files aside and then leaving them in place. The folder
    // is wiped between rounds so each round starts from the same three files.
    for (const int32_t setAside : {1, 0}) {
        SCOPED_TRACE(setAside);
        writeFile(folder / "good.cer", certificate(1));
        writeFile(folder / "junk.cer", Bytes{0x30, 0x03, 0x02, 0x01, 0x01});
        writeFile(folder / "junk.p7b", Bytes{0x01, 0x02});
        // FSTORE_PARTIAL still leaves the store open with the one good certificate; the two
        // undecodable files only lower the result.
        EXPECT_EQ(open(setAside), FSTORE_PARTIAL);
        EXPECT_EQ(store.ops->IsOpen(&store), 1);
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(fs::exists(folder / "junk.cer"), setAside == 0);
        EXPECT_EQ(fs::exists(folder / "junk.p7b"), setAside == 0);
        // Only the .cer file is checked inside ".undecodable".
        EXPECT_EQ(fs::exists(folder / ".undecodable" / "junk.cer"), setAside == 1);
        store.ops->Close(&store);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // A ContentInfo that is no signed data stays where it is.
    writeFile(folder / "data.p7b", fennix::der::sequence({fennix::der::oid("1.2.840.113549.1.7.1")}));
    // open() asks for undecodable files to be set aside, yet this file stays where it is while the
    // open still reports FSTORE_PARTIAL.
    EXPECT_EQ(open(), FSTORE_PARTIAL);
    EXPECT_TRUE(fs::exists(folder / "data.p7b"));
}

TEST_F(CertificateStore, AddingWhatTheStoreHoldsWritesNothing)
{
    const Bytes cert = certificate(0x2A);
    writeFile(folder / "bundle.p7b", makeBundle({cert}));
    writeFile(folder / "copy.cer", cert);
    ASSERT_EQ(open(), 0);
    // The same certificate in a bundle and in a loose file gives one node.
    EXPECT_EQ(count(), 1);
    const auto before = files();
    StoreHandle h = nullptr;
    const DataBlob in = blob(cert);
    // Adding a certificate already held returns its existing handle and writes no file.
    EXPECT_EQ(store.ops->AddCertificate(&store, &in, &h), 0);
    EXPECT_EQ(h, find(cert));
    EXPECT_EQ(files(), before);

    const Bytes fresh = certificate(0x2B);
    const DataBlob added = blob(fresh);
    ASSERT_EQ(store.ops->AddCertificate(&store, &added, &h), 0);
    // A new certificate is written under "CA-" followed by its serial in hex: certificate(0x2B)
    // has serial bytes 0x10 0x2B, so the file is CA-102B.cer.
    EXPECT_EQ(readBytes(folder / "CA-102B.cer"), fresh);
    EXPECT_EQ(h, find(fresh));
    EXPECT_EQ(count(), 2);

    const Bytes junk = {1, 2, 3};
    const DataBlob bad = blob(junk);
    // Bytes that do not decode give FSTORE_E_FORMAT, and a null out-handle is accepted.
    EXPECT_EQ(store.ops->AddCertificate(&store, &bad, nullptr), FSTORE_E_FORMAT);
    // A name that leaves the folder is refused; a plain name is written as it is.
    const Bytes named = certificate(0x2C);
    const DataBlob in2 = blob(named);
    // The store appends ".cer" to the given name. A name leading out of the folder fails with
    // FSTORE_E_FILE, and nothing appears beside the folder.
    EXPECT_EQ(store.ops->AddCertificateAs(&store, "../escape", &in2, nullptr), FSTORE_E_FILE);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.cer"));
    EXPECT_EQ(store.ops->AddCertificateAs(&store, "named", &in2, nullptr), 0);
    EXPECT_TRUE(fs::exists(folder / "named.cer"));
    store.ops->Close(&store);
    // Adding after Close reports FSTORE_NOT_OPEN.
    EXPECT_EQ(store.ops->AddCertificate(&store, &added, nullptr), FSTORE_NOT_OPEN);
}

TEST_F(CertificateStore, BundleFileIsNamedAfterTheClockAndItsCount)
{
    setClock({2013, 5, 20, 9, 7, 3, 45});
    ASSERT_EQ(open(), 0);
    const Bytes bundle = makeBundle({certificate(1), certificate(2), certificate(3)});
    const DataBlob in = blob(bundle);
    ASSERT_EQ(store.ops->AddBundle(&store, &in), 0);
    // The name is the clock down to milliseconds, then the bundle's certificate count in four
    // digits: 09:07:03.045 with three certificates gives CA-2013-05-20-09-07-03-045-0003.p7b.
    EXPECT_EQ(files(), (std::set<std::string>{"CA-2013-05-20-09-07-03-045-0003.p7b"}));
    EXPECT_EQ(count(), 3);
    const Bytes junk = {0x30, 0x00};
    const DataBlob bad = blob(junk);
    EXPECT_EQ(store.ops->AddBundle(&store, &bad), FSTORE_E_FORMAT);

    // A bundle of what the store holds already (however it came, in whatever order) writes no second file; one
    // new certificate is enough for a file.
    setClock({2013, 5, 20, 9, 7, 4, 0});
    writeFile(folder / "four.cer", certificate(4));
    // Reopening the last folder picks up four.cer, written behind the store's back.
    ASSERT_EQ(store.ops->Open(&store, nullptr, 0, 1), 0);
    for (const Bytes& held :
         {makeBundle({certificate(3), certificate(1)}), makeBundle({certificate(4), certificate(2), certificate(3)})}) {
        const DataBlob again = blob(held);
        EXPECT_EQ(store.ops->AddBundle(&store, &again), 0);
    }
    // Neither bundle, one of them reordered and one including the loose four.cer, adds a file.
    EXPECT_EQ(files(), (std::set<std::string>{"CA-2013-05-20-09-07-03-045-0003.p7b", "four.cer"}));
    EXPECT_EQ(count(), 4);
    const Bytes mixed = makeBundle({certificate(1), certificate(5)});
    const DataBlob withNew = blob(mixed);
    ASSERT_EQ(store.ops->AddBundle(&store, &withNew), 0);
    // The new file's count is 0002, the bundle's full size, even though only certificate 5 was
    // new.
    EXPECT_TRUE(fs::exists(folder / "CA-2013-05-20-09-07-04-000-0002.p7b"));
    EXPECT_EQ(count(), 5);
}

TEST_F(CertificateStore, FilesLargerThanTheDecoderTakesAreRefusedUnread)
{
    // Sparse files: their size costs no disk and, refused from it, no memory.
    const auto sized = [&](const char* name, uintmax_t size) {
        writeFile(folder / name, Bytes{0x30});
        fs::resize_file(folder / name, size);
    };
    // 600 MiB and 16 MiB + 1 lie above the limit, and exactly 16 MiB lies at it. Each file holds
    // only a 0x30 byte followed by zeros.
    sized("huge.cer", uintmax_t{600} << 20);
    sized("over.cer", (uintmax_t{16} << 20) + 1);
    sized("limit.cer", uintmax_t{16} << 20);
    writeFile(folder / "good.cer", certificate(1));
    CountingFacade counting(s);
    nostrel::FSCertificates counted(&counting);
    // The same store object is opened twice, so the second round reads the folder again with
    // set-aside on. The decode count is reset before each round.
    for (const int32_t setAside : {0, 1}) {
        SCOPED_TRACE(setAside);
        counting.certificateDecodes = 0;
        EXPECT_EQ(counted.ops->Open(&counted, pathText().c_str(), 0, setAside), FSTORE_PARTIAL);
        // The good file and the one at the limit reach the decoder; the larger ones do not.
        EXPECT_EQ(counting.certificateDecodes.load(), 2);
        int32_t n = 0;
        counted.ops->Count(&counted, &n, 0, 0, 0);
        EXPECT_EQ(n, 1);
        // Only the set-aside round moves the oversized files; limit.cer, which failed in the
        // decoder, is not checked here.
        EXPECT_EQ(fs::exists(folder / ".undecodable" / "huge.cer"), setAside == 1);
        EXPECT_EQ(fs::exists(folder / ".undecodable" / "over.cer"), setAside == 1);
    }
    counted.ops->Close(&counted);
}

TEST_F(CertificateStore, StatusMarksLastTheirLifetime)
{
    // The clock is set to noon on 2025-06-01, after the expired certificate's notAfter of
    // 2025-01-01.
    setClock({2025, 6, 1, 12, 0, 0, 0});
    CertPlan expired;
    expired.serial = {0x77};
    expired.notAfter = {2025, 1, 1, 0, 0, 0, 0};
    writeFile(folder / "valid.cer", certificate(1));
    writeFile(folder / "expired.cer", makeCertificate(expired));
    ASSERT_EQ(open(), 0);
    const StoreHandle valid = find(certificate(1));
    const StoreHandle old = find(makeCertificate(expired));
    // Marks both nodes as checked at the same instant, and both read as fresh at that instant.
    store.ops->SetStatusChecked(&store, valid, 1);
    store.ops->SetStatusChecked(&store, old, 1);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, valid), 1);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, old), 1);
    advanceClock(1);
    // One tick later the expired certificate's mark no longer counts.
    EXPECT_EQ(store.ops->IsStatusFresh(&store, old), 0);
    // Together with the earlier tick the clock has moved exactly 3600 × 10^7 ticks, and the valid
    // mark still holds. One more tick ends it.
    advanceClock(3600LL * 10000000 - 1);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, valid), 1);
    advanceClock(1);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, valid), 0);

    store.ops->SetStatusChecked(&store, valid, 1);
    // A mark set before the lifetime is changed to 60 reads as not fresh right after the change.
    store.ops->SetStatusLifetime(&store, 60);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, valid), 0);
    store.ops->SetStatusChecked(&store, valid, 1);
    // Passing 0 clears a mark that was just set.
    store.ops->SetStatusChecked(&store, valid, 0);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, valid), 0);
}

TEST_F(CertificateStore, SubjectTypeFilter)
{
    struct Made
    {
        const char* label;
        CertPlan plan;
    };

    std::vector<Made> made;
    // Each certificate gets a one-byte serial from its position, so the six never collide. The
    // file is named after the label.
    auto add = [&](const char* label, bool ca, std::vector<std::string> ekus) {
        CertPlan plan;
        plan.serial = {static_cast<uint8_t>(made.size() + 1)};
        plan.ca = ca;
        plan.extKeyUsages = std::move(ekus);
        made.push_back({label, plan});
        writeFile(folder / (std::string(label) + ".cer"), makeCertificate(plan));
    };
    add("a-ca", true, {});
    add("b-cmp", false, {kCmpUsage});
    add("c-ocsp", false, {kOcspUsage});
    add("d-tsp-and-ocsp", false, {kTspUsage, kOcspUsage});
    add("e-registrar", false, {kRegistrarUsage});
    add("f-user", false, {});
    ASSERT_EQ(open(), 0);

    struct Case
    {
        int32_t type;
        int32_t subtype;
        std::vector<std::string> expected;
    };

    // Each row gives a subject type, a subtype and the labels expected in store order. A
    // certificate with more than one extended usage, such as d-tsp-and-ocsp, can answer more than
    // one subtype.
    const Case cases[] = {
        {2, 3, {"c-ocsp", "d-tsp-and-ocsp"}},
        {2, 1, {"b-cmp", "d-tsp-and-ocsp"}},
        {2, 0, {"b-cmp", "c-ocsp", "d-tsp-and-ocsp"}},
        {1, 3, {"a-ca"}},
        {3, 0, {"e-registrar"}},
        {4, 2, {"f-user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.subtype);
        std::vector<std::string> got;
        StoreHandle h = nullptr;
        // The leading 1 turns the type filter on. Each handle is named by rebuilding every plan
        // and comparing its node.
        for (int32_t rc = store.ops->FindFirst(&store, &h, 1, c.type, c.subtype); rc == 0;
             rc = store.ops->FindNext(&store, &h, 1, c.type, c.subtype)) {
            for (const Made& m : made) {
                if (find(makeCertificate(m.plan)) == h) {
                    got.push_back(m.label);
                }
            }
        }
        EXPECT_EQ(got, c.expected);
        int32_t n = 0;
        // Count with the same filter must agree with the number of nodes the walk visited.
        EXPECT_EQ(store.ops->Count(&store, &n, 1, c.type, c.subtype), 0);
        EXPECT_EQ(n, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(CertificateStore, OpenWithoutFolderNeedsOneAndReopensTheLast)
{
    // A null folder with no earlier folder gives FSTORE_NO_FOLDER and leaves the store closed, so
    // Count reports FSTORE_NOT_OPEN.
    EXPECT_EQ(store.ops->Open(&store, nullptr, 0, 1), FSTORE_NO_FOLDER);
    EXPECT_EQ(store.ops->IsOpen(&store), 0);
    int32_t n = 0;
    EXPECT_EQ(store.ops->Count(&store, &n, 0, 0, 0), FSTORE_NOT_OPEN);
    writeFile(folder / "a.cer", certificate(1));
    ASSERT_EQ(open(), 0);
    store.ops->Close(&store);
    EXPECT_EQ(store.ops->IsOpen(&store), 0);
    char path[FSTORE_PATH_SIZE] = {};
    // The path of the last open outlives Close, which is what lets a null folder reopen it.
    store.ops->GetPath(&store, path);
    EXPECT_EQ(std::string(path), pathText());
    ASSERT_EQ(store.ops->Open(&store, nullptr, 0, 1), 0);
    EXPECT_EQ(count(), 1);
    // Opening a missing folder fails with FSTORE_E_FILE and closes the store, even though it was
    // open before.
    EXPECT_EQ(store.ops->Open(&store, (folder / "missing").string().c_str(), 0, 1), FSTORE_E_FILE);
    EXPECT_EQ(store.ops->IsOpen(&store), 0);
}

TEST_F(CertificateStore, UpperCaseCerIsReadButDeletedAsABundle)
{
    const Bytes cert = certificate(5);
    writeFile(folder / "UPPER.CER", cert);
    ASSERT_EQ(open(), 0);
    const StoreHandle h = find(cert);
    ASSERT_NE(h, nullptr);
    // The upper-case ".CER" file is read as a certificate, but deleting it fails with
    // FSTORE_E_FORMAT. The node is still dropped while the file stays on disk.
    EXPECT_EQ(store.ops->Delete(&store, h), FSTORE_E_FORMAT);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(fs::exists(folder / "UPPER.CER"));
    EXPECT_EQ(store.ops->Open(&store, nullptr, 0, 1), 0);
    EXPECT_EQ(count(), 0); // unchanged, so not read again
    // A full open with the folder given reads the folder again, and the certificate returns.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(count(), 1);
}

TEST_F(CertificateStore, HandlesOutliveNeitherDeleteNorClose)
{
    writeFile(folder / "a.cer", certificate(1));
    writeFile(folder / "b.cer", certificate(2));
    ASSERT_EQ(open(), 0);
    const StoreHandle a = find(certificate(1));
    ASSERT_EQ(store.ops->Delete(&store, a), 0);
    // A deleted handle is unknown to both Delete and GetCertificate, and GetCertificate also nulls
    // its out-parameter.
    EXPECT_EQ(store.ops->Delete(&store, a), FSTORE_NOT_FOUND);
    FnxCertificate* cert = reinterpret_cast<FnxCertificate*>(1);
    EXPECT_EQ(store.ops->GetCertificate(&store, a, &cert), FSTORE_NOT_FOUND);
    EXPECT_EQ(cert, nullptr);
    // A new node never takes an old handle.
    const Bytes first = certificate(1);
    const DataBlob in = blob(first);
    StoreHandle again = nullptr;
    // Re-adding the same certificate gives a handle different from the deleted one.
    ASSERT_EQ(store.ops->AddCertificate(&store, &in, &again), 0);
    EXPECT_NE(again, a);
    ASSERT_EQ(store.ops->GetCertificate(&store, again, &cert), 0);
    ASSERT_NE(cert, nullptr);
    // Removal by certificate object works once. The object from GetCertificate stays the caller's
    // to release.
    EXPECT_EQ(store.ops->RemoveCertificate(&store, cert), 0);
    EXPECT_EQ(store.ops->RemoveCertificate(&store, cert), FSTORE_NOT_FOUND);
    cert->ops->Release(cert);
    const StoreHandle b = find(certificate(2));
    store.ops->Close(&store);
    // Close ends every handle: after reopening, b has no status mark and cannot be deleted.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(store.ops->IsStatusFresh(&store, b), 0);
    EXPECT_EQ(store.ops->Delete(&store, b), FSTORE_NOT_FOUND);
}

TEST_F(CertificateStore, TemporaryStoreWithoutFolderWritesNothing)
{
    FSCertificatesObject* temp = nullptr;
    // The store from CreateEmpty starts closed and opens with a null folder, unlike the provider's
    // store.
    ASSERT_EQ(store.ops->CreateEmpty(&store, &temp), 0);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->ops->IsOpen(temp), 0);
    ASSERT_EQ(temp->ops->Open(temp, nullptr, 0, 1), 0);
    const Bytes bundle = makeBundle({certificate(1), certificate(2)});
    const DataBlob in = blob(bundle);
    ASSERT_EQ(temp->ops->AddBundle(temp, &in), 0);
    const Bytes third = certificate(3);
    const DataBlob one = blob(third);
    StoreHandle h = nullptr;
    ASSERT_EQ(temp->ops->AddCertificate(temp, &one, &h), 0);
    int32_t n = 0;
    temp->ops->Count(temp, &n, 0, 0, 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(temp->ops->Delete(temp, h), 0);
    // Pre-filled with 'x' so the check shows that GetPath writes an empty string for a store
    // without a folder.
    char path[FSTORE_PATH_SIZE] = {'x'};
    temp->ops->GetPath(temp, path);
    EXPECT_EQ(path[0], 0);
    temp->ops->Release(temp);
    // A bundle, a single add and a delete in the store without a folder leave the test folder
    // empty.
    EXPECT_TRUE(files().empty());
    // The provider's own store keeps needing a folder.
    EXPECT_EQ(store.ops->Open(&store, nullptr, 0, 1), FSTORE_NO_FOLDER);
}

TEST_F(CertificateStore, RealCertificatesOfTheNationalPki)
{
    const fs::path fixtures = fs::path(QAX_SHARED_DIR) / "fixtures" / "national-pki";
    for (const char* name : {"tax-authority-gateway-2016.cer", "test-ca-self-signed.cer", "test-ca-bundle.p7b"}) {
        fs::copy_file(fixtures / name, folder / name);
    }
    ASSERT_EQ(open(), 0);
    // At least three nodes, since the bundle holds one or more certificates of its own.
    EXPECT_GE(count(), 3);
    for (const char* name : {"tax-authority-gateway-2016.cer", "test-ca-self-signed.cer"}) {
        SCOPED_TRACE(name);
        const Bytes der = readBytes(fixtures / name);
        StoreHandle h = find(der);
        ASSERT_NE(h, nullptr);
        FnxCertificate* cert = nullptr;
        ASSERT_EQ(store.ops->GetCertificate(&store, h, &cert), 0);
        DataBlob encoded{0, nullptr};
        // Encoding a stored node gives back the file's bytes exactly.
        ASSERT_EQ(cert->ops->Encode(cert, &encoded), FNX_OK);
        EXPECT_EQ(Bytes(encoded.data, encoded.data + encoded.length), der);
        model->ops->FreeBuffer(model, &encoded);
        cert->ops->Release(cert);
    }
    // Every certificate of the bundle is found by its issuer and serial.
    const Bytes bundle = readBytes(fixtures / "test-ca-bundle.p7b");
    FnxSignedData* sd = nullptr;
    const DataBlob in = blob(bundle);
    ASSERT_EQ(s->ops->DecodeSignedDataContentInfo(s, &in, &sd), 1);
    int32_t n = 0;
    ASSERT_EQ(sd->ops->GetCertificateCount(sd, &n), FNX_OK);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) {
        FnxCertificate* c = nullptr;
        // Each certificate's issuer text and raw 20-byte serial come from the facade itself, so
        // the lookup uses exactly what the store reads.
        ASSERT_EQ(s->ops->GetSignedDataCertificate(s, sd, i, &c), 1);
        char issuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t serial[20] = {};
        ASSERT_EQ(s->ops->GetCertificateIssuerAndSerial(s, c, issuer, serial, nullptr), 1);
        StoreHandle h = nullptr;
        EXPECT_EQ(store.ops->FindByIssuerAndSerial(&store, issuer, serial, &h), 0) << i;
        c->ops->Release(c);
    }
    sd->ops->Release(sd);
}

TEST_F(CertificateStore, FolderNamesAreCodePage1251AtTheBoundary)
{
    const fs::path cyrillic = folder / "Сертифікати";
    fs::create_directories(cyrillic);
    writeFile(cyrillic / "a.cer", certificate(1));
    // The store takes and gives back folder and file names in code page 1251. The assertion
    // ensures the conversion really changed the bytes, so the test cannot pass on UTF-8 alone.
    const std::string narrow = platform::utf8ToCp1251(cyrillic.string());
    ASSERT_NE(narrow, cyrillic.string());
    ASSERT_EQ(store.ops->Open(&store, narrow.c_str(), 0, 1), 0);
    EXPECT_EQ(count(), 1);
    char path[FSTORE_PATH_SIZE] = {};
    store.ops->GetPath(&store, path);
    EXPECT_EQ(std::string(path), narrow);
    const Bytes fresh = certificate(2);
    const DataBlob in = blob(fresh);
    // The name passed in code page 1251 appears on disk as the UTF-8 name plus ".cer".
    ASSERT_EQ(store.ops->AddCertificateAs(&store, platform::utf8ToCp1251("Новий").c_str(), &in, nullptr), 0);
    EXPECT_TRUE(fs::exists(cyrillic / "Новий.cer"));
    // A folder longer than the settings' field is refused.
    EXPECT_EQ(store.ops->Open(&store, std::string(FSTORE_PATH_SIZE, 'x').c_str(), 0, 1), FSTORE_E_FILE);
}
