// The facade's table, its memory and file operations, and Kyiv time.
#include "SFennixTestSupport.h"
#include "provider/formats/FennixLoader.h"
#include "tests/support/SmallDisk.h"

#include "platform/Library.h"
#include "platform/Text.h"

#include <sys/stat.h>

#include <fstream>

using namespace formats_test;

namespace formats_test {

// Converts UTF-8 text to Windows-1251, so that expected names written in UTF-8 in the tests can be
// compared byte for byte with the facade's output.
std::string cp1251(const std::string& utf8)
{
    return platform::utf8ToCp1251(utf8);
}

} // namespace formats_test

TEST(SFennixTable, PositionsAndCleanFailures)
{
    // Each entry pairs a table index with the byte offset the compiler gave that member of
    // SFennixOperations, so the loop below can check that the struct has one pointer-sized slot
    // per index and no padding or reordering.
    struct Slot
    {
        size_t slot;
        size_t offset;
    };

// SLOT builds a Slot from an index and a member name through offsetof; it is undefined right after
// the array so the short name does not leak into later code.
#define SLOT(n, name)                                                                                                  \
    Slot                                                                                                               \
    {                                                                                                                  \
        n, offsetof(SFennixOperations, name)                                                                           \
    }
    const Slot expected[] = {
        SLOT(0, ReadFileBlob),
        SLOT(5, FreeBlob),
        SLOT(11, GetCSP),
        SLOT(28, GetRequestRecordEntry),
        SLOT(42, DecodeCertificate),
        SLOT(44, VerifyCertificateSignature),
        SLOT(58, VerifySelfSignedCertificate),
        SLOT(63, GetCertificateDSTUParameters),
        SLOT(65, GetCertificateSubjectInfo),
        SLOT(75, GetCertificateAccessPoints),
        SLOT(77, GetCertificateSubjectType),
        SLOT(86, PolicyToText),
        SLOT(142, SubjectTypeToIndex),
        SLOT(146, GetExtKeyUsageName),
        SLOT(153, CertificateHasKeyUsage),
        SLOT(157, CanAgreeKeys),
        SLOT(227, FillCertOwnerInfo),
        SLOT(232, CopyCertificate),
        SLOT(247, GetPublicKeyType),
        SLOT(260, MakeSubjectDirectoryAttributes),
    };
#undef SLOT
    // Each member must sit at index times the pointer size; for example, slot 5 on a 64-bit build
    // must be at offset 40.
    for (const Slot& e : expected) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(e.offset, e.slot * sizeof(void*));
    }
    // The whole table is exactly 261 pointers, so a member added or removed anywhere fails here
    // even if it is not in the sampled list.
    EXPECT_EQ(sizeof(SFennixOperations), 261 * sizeof(void*));

    // The facade takes two null arguments and the loaded model interface; only the table and the
    // failure paths are checked here.
    nostrel::SFennix facade(nullptr, nullptr, fennix::Library::instance().interface());
    const auto* slots = reinterpret_cast<void* const*>(facade.ops);
    // The table is read as a flat array of 261 pointers, and each entry must be filled.
    for (size_t i = 0; i < 261; ++i) {
        EXPECT_NE(slots[i], nullptr) << i;
    }
    // Decoders with an object output leave null there on failure, whatever the output held.
    auto* stale = reinterpret_cast<void*>(uintptr_t{0x5A5A5A5A});
    // The output pointers start as a non-null, made-up value so that a decoder that returned early
    // without writing would be caught, since the later check needs null and not just an unchanged
    // value.
    FnxRequest* request = static_cast<FnxRequest*>(stale);
    EXPECT_EQ(facade.ops->DecodeCertificateRequest(&facade, nullptr, &request), 0);
    EXPECT_EQ(request, nullptr);
    FnxStatusChange* change = static_cast<FnxStatusChange*>(stale);
    EXPECT_EQ(facade.ops->DecodeStatusChangeRequest(&facade, nullptr, &change), 0);
    EXPECT_EQ(change, nullptr);
    FnxSignedData* signedData = static_cast<FnxSignedData*>(stale);
    EXPECT_EQ(facade.ops->DecodeDVCSRequestSigner(&facade, nullptr, &signedData), 0);
    EXPECT_EQ(signedData, nullptr);
    signedData = static_cast<FnxSignedData*>(stale);
    EXPECT_EQ(facade.ops->DecodeDVCSResponseSigner(&facade, nullptr, &signedData), 0);
    EXPECT_EQ(signedData, nullptr);
    signedData = static_cast<FnxSignedData*>(stale);
    // DecryptMessage's only object output is its last argument; every other input is null or zero.
    EXPECT_EQ(facade.ops->DecryptMessage(
                  &facade, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &signedData),
              0);
    EXPECT_EQ(signedData, nullptr);
    FnxMessage* message = static_cast<FnxMessage*>(stale);
    EXPECT_EQ(facade.ops->ParseMessage(
                  &facade, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &message),
              0);
    EXPECT_EQ(message, nullptr);
    FnxDVCSRequest* dvcsRequest = static_cast<FnxDVCSRequest*>(stale);
    EXPECT_EQ(facade.ops->DecodeDVCSRequest(&facade, nullptr, nullptr, nullptr, &dvcsRequest), 0);
    EXPECT_EQ(dvcsRequest, nullptr);
    FnxDVCSResponse* dvcsResponse = static_cast<FnxDVCSResponse*>(stale);
    // FillDVCSResponse takes a zero in place of the facade's first argument after the facade
    // pointer, and still has to clear its output.
    EXPECT_EQ(facade.ops->FillDVCSResponse(&facade, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &dvcsResponse), 0);
    EXPECT_EQ(dvcsResponse, nullptr);
    dvcsResponse = static_cast<FnxDVCSResponse*>(stale);
    EXPECT_EQ(facade.ops->GetDVCSResponseInfo(
                  &facade, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dvcsResponse),
              0);
    EXPECT_EQ(dvcsResponse, nullptr);

    // An object that carries the table but is not a facade is refused.
    struct Fake
    {
        // The header comes first, so a pointer to it has the same layout a caller would pass for a
        // real facade.
        SFennixObject object;
        // The padding is as large as a whole facade, so any read past the header by the checks
        // stays inside this object while they refuse it.
        unsigned char rest[sizeof(nostrel::SFennix)];
    } fake{};

    // Copying the facade's own table into the fake shows that the refusal does not rest on the ops
    // pointer alone.
    fake.object.ops = facade.ops;
    EXPECT_EQ(facade.ops->AllocateMemory(&fake.object, 8), nullptr);
    EXPECT_EQ(facade.ops->GetFennix(&fake.object), nullptr);
    // A null object gets a null model rather than a crash.
    EXPECT_EQ(facade.ops->GetFennix(nullptr), nullptr);
}

class SFennixFrame : public FacadeTest
{};

TEST_F(SFennixFrame, Blocks)
{
    DataBlob block{0, nullptr};
    // A successful allocation returns 1, sets the length and gives memory filled with zeros, which
    // is why all 32 bytes are counted.
    ASSERT_EQ(s->ops->AllocateBlob(s, &block, 32), 1);
    EXPECT_EQ(block.length, 32);
    EXPECT_EQ(std::count(block.data, block.data + 32, 0), 32);
    // Freeing resets both fields, so a second FreeBlob on the same block finds nothing to free.
    s->ops->FreeBlob(s, &block);
    EXPECT_EQ(block.length, 0);
    EXPECT_EQ(block.data, nullptr);
    // A blob with a length but no data is left exactly as it was, so the length stays 5.
    DataBlob odd{5, nullptr};
    s->ops->FreeBlob(s, &odd);
    EXPECT_EQ(odd.length, 5);
    // A negative size is refused with 0.
    EXPECT_EQ(s->ops->AllocateBlob(s, &block, -1), 0);

    void* p = s->ops->AllocateMemory(s, 12);
    ASSERT_NE(p, nullptr);
    s->ops->FreeMemory(s, p);
    s->ops->FreeMemory(s, nullptr);
    EXPECT_EQ(s->ops->AllocateMemory(s, 0), nullptr); // the model gives an empty block for size 0

    uint8_t x[] = {1, 2, 3}, y[] = {1, 2, 3, 4};
    DataBlob a{3, x}, b{3, y}, c{4, y}, e1{0, nullptr}, e2{0, nullptr};
    // Blobs are compared by length and content, not by buffer address: x and y differ as arrays
    // but hold the same first three bytes, so a and b match, while b and c differ only in length.
    // Two empty blobs count as equal.
    EXPECT_EQ(s->ops->CompareBlobs(s, &a, &b), 1);
    EXPECT_EQ(s->ops->CompareBlobs(s, &b, &c), 0);
    EXPECT_EQ(s->ops->CompareBlobs(s, &e1, &e2), 1);

    // Without the model the C heap serves.
    nostrel::SFennix bare(nullptr, nullptr, nullptr);
    // The facade is used through its SFennixObject base, the same way callers hold it.
    SFennixObject* h = &bare;
    ASSERT_EQ(h->ops->AllocateBlob(h, &block, 7), 1);
    EXPECT_EQ(block.length, 7);
    h->ops->FreeBlob(h, &block);
    EXPECT_EQ(block.data, nullptr);
    // With no model given, there is no model to hand out.
    EXPECT_EQ(h->ops->GetFennix(h), nullptr);
}

TEST_F(SFennixFrame, Files)
{
    const std::filesystem::path empty = scratch() / "empty.bin";
    std::ofstream(empty).close();
    // The block starts with a length of 3 and a pointer to the fixture that must not be freed;
    // reading the empty file must overwrite both with 0 and null.
    DataBlob block{3, reinterpret_cast<uint8_t*>(this)};
    ASSERT_EQ(s->ops->ReadFileBlob(s, empty.c_str(), &block), 1);
    EXPECT_EQ(block.length, 0);
    EXPECT_EQ(block.data, nullptr);

    const DataBlob untouched = {9, reinterpret_cast<uint8_t*>(this)};
    block = untouched;
    // A failed read must not touch the output, so the same made-up block comes back with length 9
    // and its pointer unchanged.
    EXPECT_EQ(s->ops->ReadFileBlob(s, (scratch() / "missing.bin").c_str(), &block), 0);
    EXPECT_EQ(block.length, 9);
    EXPECT_EQ(block.data, untouched.data);

    uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    DataBlob data{4, bytes};
    const std::filesystem::path file = scratch() / "data.bin";
    ASSERT_EQ(s->ops->WriteFileBlob(s, file.c_str(), &data), 1);
    ASSERT_EQ(s->ops->ReadFileBlob(s, file.c_str(), &block), 1);
    EXPECT_EQ(s->ops->CompareBlobs(s, &block, &data), 1);
    s->ops->FreeBlob(s, &block);

    DataBlob nothing{0, nullptr};
    // Writing an empty blob succeeds and cuts the existing file down to zero bytes.
    ASSERT_EQ(s->ops->WriteFileBlob(s, file.c_str(), &nothing), 1);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(s->ops->WriteFileBlob(s, (scratch() / "no-such-dir" / "x.bin").c_str(), &data), 0);
    EXPECT_EQ(s->ops->ReadFileBlob(s, scratch().c_str(), &block), 0); // a folder is not a file

    // A FIFO fails at once instead of waiting for a writer; a written file is the user's alone.
    const std::filesystem::path fifo = scratch() / "fifo";
    // The pipe has no writer, so a read that blocked would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(s->ops->ReadFileBlob(s, fifo.c_str(), &block), 0);

    struct stat st
    {};

    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that fails on a full disk leaves the previous file byte for byte and no temporary file.
TEST_F(SFennixFrame, FailedWriteKeepsThePreviousFile)
{
    qax::testing::SmallDisk disk;
    QAX_REQUIRE_SMALL_DISK(disk);
    // The target lives on the small disk, so a later write can run out of space.
    const std::string target = disk.Path("report.p7s");
    std::vector<uint8_t> old(3000, 0x5A);
    // The first write of 3000 bytes must succeed before the disk is filled; it is the content the
    // failed write must keep.
    DataBlob first{static_cast<int32_t>(old.size()), old.data()};
    ASSERT_EQ(s->ops->WriteFileBlob(s, target.c_str(), &first), 1);
    // After Fill, the 32 KiB write below cannot fit, so WriteFileBlob must return 0.
    disk.Fill();
    std::vector<uint8_t> bigger(32 * 1024, 0xA5);
    DataBlob second{static_cast<int32_t>(bigger.size()), bigger.data()};
    EXPECT_EQ(s->ops->WriteFileBlob(s, target.c_str(), &second), 0);
    DataBlob back{0, nullptr};
    ASSERT_EQ(s->ops->ReadFileBlob(s, target.c_str(), &back), 1);
    EXPECT_EQ(s->ops->CompareBlobs(s, &back, &first), 1);
    s->ops->FreeBlob(s, &back);
    // Exactly two entries must remain in the disk folder, so any extra file left behind by the
    // failed write would show up as a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path("")), {}), 2);
}

namespace {

// Builds a SYSTEMTIME from its parts, with every unnamed field, such as the weekday and
// milliseconds, left at zero by the value-initialisation.
SYSTEMTIME at(int y, int mo, int d, int h, int mi, int sec = 0)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(sec);
    return t;
}

// Formats a time as zero-padded year-month-day and hour-minute-second, the form used both for the
// trace label and for comparing results.
std::string show(const SYSTEMTIME& t)
{
    char b[64];
    std::snprintf(
        b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return b;
}

} // namespace

TEST_F(SFennixFrame, KyivTimeAroundBothChanges)
{
    // Each case gives an input, the direction (UTC to Kyiv time when toLocal is set, Kyiv time to
    // UTC otherwise) and the expected text.
    struct Case
    {
        SYSTEMTIME in;
        bool toLocal;
        const char* out;
    };

    // Kyiv is UTC+2 in winter and UTC+3 in summer, and the clocks change at 01:00 UTC. For
    // example, 00:59:59 UTC on 31 March 2024 gives 02:59:59, and one second later gives 04:00:00.
    // In the other direction, 03:30 on that day is a time that never existed locally and is read
    // at +2 to give 01:30 UTC. 03:30 on 27 October happens twice and is read at +3 to give 00:30
    // UTC.
    const Case cases[] = {
        {at(2024, 3, 31, 0, 59, 59), true, "2024-03-31 02:59:59"},
        {at(2024, 3, 31, 1, 0, 0), true, "2024-03-31 04:00:00"},
        {at(2024, 10, 27, 0, 59, 59), true, "2024-10-27 03:59:59"},
        {at(2024, 10, 27, 1, 0, 0), true, "2024-10-27 03:00:00"},
        {at(2025, 3, 30, 1, 0, 0), true, "2025-03-30 04:00:00"},
        {at(2025, 10, 26, 0, 30, 0), true, "2025-10-26 03:30:00"},
        {at(2024, 12, 31, 23, 0, 0), true, "2025-01-01 01:00:00"},
        {at(2024, 3, 31, 3, 30, 0), false, "2024-03-31 01:30:00"},
        {at(2024, 3, 31, 4, 0, 0), false, "2024-03-31 01:00:00"},
        {at(2024, 10, 27, 3, 30, 0), false, "2024-10-27 00:30:00"},
        {at(2024, 10, 27, 4, 0, 0), false, "2024-10-27 02:00:00"},
        {at(2025, 7, 1, 12, 0, 0), false, "2025-07-01 09:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.in));
        SYSTEMTIME out{};
        // Both conversions report success with 1 before the text is compared, and a failure stops
        // the loop at the failing case.
        ASSERT_EQ(c.toLocal ? s->ops->UtcToLocalTime(s, &c.in, &out) : s->ops->LocalTimeToUtc(s, &c.in, &out), 1);
        EXPECT_EQ(show(out), c.out);
    }
    // In and out may be one record.
    SYSTEMTIME same = at(2024, 10, 27, 4, 0, 0);
    ASSERT_EQ(s->ops->LocalTimeToUtc(s, &same, &same), 1);
    EXPECT_EQ(show(same), "2024-10-27 02:00:00");

    SYSTEMTIME bad = at(2024, 13, 1, 0, 0), out{};
    const SYSTEMTIME good = at(2024, 1, 1, 0, 0);
    // Month 13 makes the conversion fail with 0.
    EXPECT_EQ(s->ops->UtcToLocalTime(s, &bad, &out), 0);
    // An invalid time gives -1 in both argument orders, so -1 from CompareTimes does not always
    // mean the first time is earlier.
    EXPECT_EQ(s->ops->CompareTimes(s, &bad, &good), -1);
    EXPECT_EQ(s->ops->CompareTimes(s, &good, &bad), -1);
    EXPECT_EQ(s->ops->CompareTimes(s, &good, &good), 0);
    const SYSTEMTIME later = at(2024, 1, 1, 0, 0, 1);
    // A difference of a single second is enough to make the later time compare as 1.
    EXPECT_EQ(s->ops->CompareTimes(s, &later, &good), 1);
}

TEST(FennixLoader, LoadsFromTheProviderFolderWithCounting)
{
    // The provider library is looked for in the test program's own folder.
    nostrel::setFennixFolder(platform::programFolder());
    FnxInterface* model = nullptr;
    // Before any load, asking for the interface gives 6 and no model.
    EXPECT_EQ(nostrel::GetFennixInterface(&model), 6);
    ASSERT_EQ(nostrel::LoadFennix(), 0);
    // Loads are counted: after two loads and one unload the library is still loaded, so the
    // interface is still available.
    ASSERT_EQ(nostrel::LoadFennix(), 0);
    EXPECT_EQ(nostrel::UnloadFennix(), 0);
    ASSERT_EQ(nostrel::GetFennixInterface(&model), 0);
    ASSERT_NE(model, nullptr);
    DataBlob block{0, nullptr};
    EXPECT_EQ(model->ops->AllocateBuffer(model, &block, 4), FNX_OK);
    // The interface just obtained is usable, shown by allocating and freeing a four-byte buffer
    // through it.
    EXPECT_EQ(model->ops->FreeBuffer(model, &block), FNX_OK);
    EXPECT_EQ(nostrel::UnloadFennix(), 0);
    // The second unload releases the library, and asking for the interface returns 6 again.
    EXPECT_EQ(nostrel::GetFennixInterface(&model), 6);
    // One more unload than loads still returns 0.
    EXPECT_EQ(nostrel::UnloadFennix(), 0);

    nostrel::setFennixFolder(scratch());
    // The scratch folder holds no library, so loading fails with 5 and no interface can be
    // obtained.
    EXPECT_EQ(nostrel::LoadFennix(), 5);
    EXPECT_EQ(nostrel::GetFennixInterface(&model), 6);
    // The folder is reset to empty at the end.
    nostrel::setFennixFolder({});
}
