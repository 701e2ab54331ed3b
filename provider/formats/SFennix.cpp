/*
 * Implements the SFennix facade object and the operations of slots 0-11: file blobs, memory,
 * comparisons, Kyiv time shifts, and access to the borrowed model and CSP. Each of these
 * operations runs inside guard() and resolves its object with SFennix::from. It ends with the
 * slot's failure value when from or a helper calls fail(). Memory goes through the table's own
 * AllocateBlob and FreeBlob, which use the model's buffers when an interface was given and the C
 * heap otherwise. The text helpers turn model UTF-16 into caller buffers in code page 1251,
 * failing identities that do not fit and cutting display text.
 */
#include "SFennix.h"

#include "SFennixOperations.h"

#include "platform/SystemTime.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nostrel {

SFennix::SFennix(CSPObject* csp, CSPIObject* cspi, FnxInterface* fennix)
    : csp_(csp)
    , cspi_(cspi)
    , fennix_(fennix)
{
    // The table pointer is what from() checks first; startHash_ starts zeroed.
    ops = &sfennixOperations();
    std::memset(startHash_, 0, sizeof startHash_);
}

SFennix::~SFennix()
{
    // With the magic cleared, from() on this object fails once destruction has begun.
    magic_ = 0;
}

SFennix& SFennix::from(SFennixObject* object)
{
    // There are two checks: the object must point at this provider's table and carry the magic.
    // Otherwise fail() throws and the operation's guard returns its failure value.
    if (object == nullptr || object->ops != &sfennixOperations()) {
        sfennix::fail();
    }
    auto* f = static_cast<SFennix*>(object);
    if (f->magic_ != kMagic) {
        sfennix::fail();
    }
    return *f;
}

const SFennixOperations& sfennixOperations()
{
// Each entry of SFENNIX_OPERATIONS becomes the address of the sfennix function of that name, in
// the list's order. The static table is built once, on the first call.
#define SFNX_TABLE_ENTRY(slot, name, result, params) &sfennix::name,
    static const SFennixOperations table = {SFENNIX_OPERATIONS(SFNX_TABLE_ENTRY)};
#undef SFNX_TABLE_ENTRY
    return table;
}

namespace sfennix {

namespace {

// Units of room for any name or address the model gives.
constexpr int32_t kWideRoom = FNX_NAME_TEXT_UNITS;

platform::SYSTEMTIME toPlatform(const SYSTEMTIME& t)
{
    platform::SYSTEMTIME p;
    std::memcpy(&p, &t, sizeof p);
    return p;
}

SYSTEMTIME fromPlatform(const platform::SYSTEMTIME& p)
{
    SYSTEMTIME t;
    std::memcpy(&t, &p, sizeof t);
    return t;
}

bool ticksOf(const SYSTEMTIME& t, uint64_t& ticks)
{
    const platform::SYSTEMTIME p = toPlatform(t);
    platform::FILETIME ft{};
    // When the platform rejects the time, the result is false and ticks is left untouched.
    if (!platform::SystemTimeToFileTime(&p, &ft)) {
        return false;
    }
    ticks = platform::fileTimeTicks(ft);
    return true;
}

bool timeOf(uint64_t ticks, SYSTEMTIME& out)
{
    const platform::FILETIME ft = platform::fileTimeFromTicks(ticks);
    platform::SYSTEMTIME p{};
    if (!platform::FileTimeToSystemTime(&ft, &p)) {
        return false;
    }
    out = fromPlatform(p);
    return true;
}

int compare(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    uint64_t ta = 0, tb = 0;
    if (!ticksOf(a, ta) || !ticksOf(b, tb)) {
        // An invalid side gives -1, the same rule as compareTicks in the stores.
        return -1;
    }
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

// Kyiv summer time: from the last Sunday of March to the last Sunday of October, both at switchHour; the
// formula is applied as it stands to every year.
bool inSummerTime(const SYSTEMTIME& t, int switchHour)
{
    const int y = t.wYear;
    const int startDay = 31 - ((y - 1900) / 4 + y - 1894) % 7;
    const int endDay = 31 - ((y - 1900) / 4 + y - 1897) % 7;
    SYSTEMTIME start{};
    start.wYear = static_cast<uint16_t>(y);
    start.wMonth = 3;
    start.wDay = static_cast<uint16_t>(startDay);
    start.wHour = static_cast<uint16_t>(switchHour);
    SYSTEMTIME end = start;
    end.wMonth = 10;
    end.wDay = static_cast<uint16_t>(endDay);
    // The range is half-open: a time equal to start is summer time, a time equal to end is not. An
    // invalid t makes compare give -1 and so counts as outside summer time.
    return compare(t, start) >= 0 && compare(t, end) < 0;
}

constexpr uint64_t kTicksPerSecond = 10000000ull;

int32_t shiftKyiv(const SYSTEMTIME* in, SYSTEMTIME* out, bool toLocal)
{
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    uint64_t ticks = 0;
    if (!ticksOf(*in, ticks)) {
        return 0;
    }
    // The offset is three hours in summer and two otherwise, in 100-ns ticks (10800 * 10,000,000
    // for summer). The switch hour is checked against *in itself: 1 when *in is UTC, 4 when it is
    // local.
    const uint64_t offset = (inSummerTime(*in, toLocal ? 1 : 4) ? 10800 : 7200) * kTicksPerSecond;
    // Going back to UTC, ticks below the offset would wrap below zero, so they fail.
    if (!toLocal && ticks < offset) {
        return 0;
    }
    SYSTEMTIME result{};
    // *out is written only on success; a 0 result leaves it as it was.
    if (!timeOf(toLocal ? ticks + offset : ticks - offset, result)) {
        return 0;
    }
    *out = result;
    return 1;
}

} // namespace

// --- shared helpers ----------------------------------------------------------------------------------------

void putNarrowIdentity(const std::string& text, char* out, int32_t size)
{
    if (out == nullptr || size <= 0) {
        fail();
    }
    // The text must fit with its terminator. Size 5 takes "abcd" but fails "abcde", leaving out
    // empty.
    if (text.size() >= static_cast<size_t>(size)) {
        out[0] = 0;
        fail();
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
}

// Code page 1251 is one byte a character, so any cut is at a character boundary.
void putNarrowDisplay(const std::string& text, char* out, int32_t size)
{
    if (out == nullptr || size <= 0) {
        fail();
    }
    // The text is cut to size - 1 bytes, so size 5 turns "abcdefg" into "abcd".
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

namespace {

std::string narrow(SFennix& f, const uint16_t* wide)
{
    FnxInterface* model = f.fennix();
    if (model == nullptr || wide == nullptr) {
        fail();
    }
    // The buffer holds two bytes per unit plus a terminator. size goes in as the room, and its
    // value afterwards is taken as the text length.
    std::vector<char> buffer(static_cast<size_t>(kWideRoom) * 2 + 1);
    int32_t size = static_cast<int32_t>(buffer.size());
    if (model->ops->WideToText(model, wide, buffer.data(), &size) != FNX_OK) {
        fail();
    }
    return std::string(buffer.data(), static_cast<size_t>(size));
}

std::vector<uint16_t> terminated(const std::u16string& wide)
{
    // narrow passes a bare pointer, so the copy gets a trailing 0 unit.
    std::vector<uint16_t> w(wide.begin(), wide.end());
    w.push_back(0);
    return w;
}

} // namespace

void putIdentity(SFennix& f, const uint16_t* wide, char* out, int32_t size)
{
    putNarrowIdentity(narrow(f, wide), out, size);
}

void putIdentity(SFennix& f, const std::u16string& wide, char* out, int32_t size)
{
    putNarrowIdentity(narrow(f, terminated(wide).data()), out, size);
}

void putDisplay(SFennix& f, const std::u16string& wide, char* out, int32_t size)
{
    putNarrowDisplay(narrow(f, terminated(wide).data()), out, size);
}

int32_t readWide(FnxCertificate* cert, WideGetter getter, std::u16string& out)
{
    std::vector<uint16_t> buffer(static_cast<size_t>(kWideRoom));
    int32_t length = kWideRoom;
    const int32_t rc = getter(cert, buffer.data(), &length);
    // out changes only on FNX_OK; any other code, FNX_NOT_PRESENT included, leaves it as it was.
    if (rc == FNX_OK) {
        out.assign(buffer.begin(), buffer.begin() + length);
    }
    return rc;
}

FnxCertificate* certificate(FnxCertificate* cert)
{
    return modelObject(cert);
}

void putAltName(SFennix& f, int32_t kind, const std::u16string& value, const AltNameOutputs& out)
{
    // Email, DNS and URI are identities and fail when too long; phone and address are cut to fit.
    // Unknown kinds and outputs left null are skipped.
    switch (kind) {
    case FNX_ALTNAME_EMAIL:
        if (out.email) {
            putIdentity(f, value, out.email, SFNX_EMAIL_SIZE);
        }
        break;
    case FNX_ALTNAME_DNS:
        if (out.dns) {
            putIdentity(f, value, out.dns, SFNX_DNS_SIZE);
        }
        break;
    case FNX_ALTNAME_PHONE:
        if (out.phone) {
            putDisplay(f, value, out.phone, SFNX_PHONE_SIZE);
        }
        break;
    case FNX_ALTNAME_ADDRESS:
        if (out.address) {
            putDisplay(f, value, out.address, SFNX_ADDRESS_SIZE);
        }
        break;
    case FNX_ALTNAME_URI:
        if (out.uri) {
            putIdentity(f, value, out.uri, SFNX_URL_SIZE);
        }
        break;
    default:
        break;
    }
}

bool hasUsage(FnxCertificate* cert, int32_t bits)
{
    int32_t usage = 0;
    // All the bits must be set, so 0x21 needs both signature and certificate signing. A failed
    // read gives false.
    return cert->ops->GetKeyUsage(cert, &usage) == FNX_OK && (usage & bits) == bits;
}

// --- slots 0-11 --------------------------------------------------------------------------------------------

int32_t ReadFileBlob(SFennixObject* self, const char* fileName, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (fileName == nullptr || out == nullptr) {
            return 0;
        }
        const int fd = qax::openRegularFile(fileName);
        if (fd < 0) {
            return 0;
        }
        struct stat st
        {};
        // DataBlob lengths are int32_t, so larger files are refused before any allocation.
        if (::fstat(fd, &st) != 0 || st.st_size > INT32_MAX) {
            ::close(fd);
            return 0;
        }
        DataBlob block{0, nullptr};
        // The block is allocated through the table, so it comes from the same place FreeBlob will
        // return it to.
        if (!f.ops->AllocateBlob(self, &block, static_cast<int32_t>(st.st_size))) {
            ::close(fd);
            return 0;
        }
        size_t done = 0;
        const size_t want = static_cast<size_t>(st.st_size);
        while (done < want) {
            const ssize_t n = ::read(fd, block.data + done, want - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        // A short read frees the block and leaves *out untouched.
        if (done != want) {
            f.ops->FreeBlob(self, &block);
            return 0;
        }
        *out = block;
        return 1;
    });
}

int32_t WriteFileBlob(SFennixObject* self, const char* fileName, const DataBlob* data)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // A negative length, or a positive one with no data, is refused. Length 0 with null data
        // goes on to replaceFile.
        if (fileName == nullptr || data == nullptr || data->length < 0 || (data->length > 0 && !data->data)) {
            return 0;
        }
        // The previous file stays whole until the new content is on the disk.
        if (!qax::replaceFile(fileName, data->data, static_cast<size_t>(data->length))) {
            return 0;
        }
        return 1;
    });
}

void* AllocateMemory(SFennixObject* self, int32_t size)
{
    return guard([&]() -> void* {
        SFennix& f = SFennix::from(self);
        DataBlob block{0, nullptr};
        // Only the data pointer is returned and the length is lost. Without the model, a size of 0
        // gives null.
        if (!f.ops->AllocateBlob(self, &block, size)) {
            return nullptr;
        }
        return block.data;
    });
}

void FreeMemory(SFennixObject* self, void* p)
{
    guard([&] {
        SFennix& f = SFennix::from(self);
        // The block is rebuilt with length 0, so on the C-heap path FreeBlob frees without wiping,
        // and the model's FreeBuffer also gets length 0.
        DataBlob block{0, static_cast<uint8_t*>(p)};
        f.ops->FreeBlob(self, &block);
    });
}

int32_t AllocateBlob(SFennixObject* self, DataBlob* out, int32_t size)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // A negative size fails before anything is allocated.
        if (out == nullptr || size < 0) {
            return 0;
        }
        DataBlob block{0, nullptr};
        if (FnxInterface* model = f.fennix()) {
            if (model->ops->AllocateBuffer(model, &block, size) != FNX_OK) {
                return 0;
            }
        } else {
            // Without the model the C heap serves; a size-0 block is empty, as the model gives it.
            if (size > 0) {
                block.data = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
                if (block.data == nullptr) {
                    return 0;
                }
            }
            block.length = size;
        }
        // The block is zeroed whatever its source, so a model buffer starts clean too; calloc's
        // memory is already zero.
        if (block.data != nullptr && block.length > 0) {
            std::memset(block.data, 0, static_cast<size_t>(block.length));
        }
        *out = block;
        return 1;
    });
}

void FreeBlob(SFennixObject* self, DataBlob* block)
{
    guard([&] {
        SFennix& f = SFennix::from(self);
        if (block == nullptr || block->data == nullptr) {
            return;
        }
        if (FnxInterface* model = f.fennix()) {
            // The model frees a copy, so *block is cleared only when FreeBuffer succeeds and stays
            // whole on failure.
            DataBlob copy = *block;
            if (model->ops->FreeBuffer(model, &copy) != FNX_OK) {
                return;
            }
        } else {
            // Without the model, the bytes are wiped before the memory is freed.
            if (block->length > 0) {
                qax::wipe(block->data, static_cast<size_t>(block->length));
            }
            std::free(block->data);
        }
        block->length = 0;
        block->data = nullptr;
    });
}

int32_t CompareBlobs(SFennixObject* self, const DataBlob* a, const DataBlob* b)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (a == nullptr || b == nullptr || a->length != b->length) {
            return 0;
        }
        // Equal lengths of 0 or less compare equal even with null data. A longer blob with null
        // data gives 0.
        if (a->length <= 0) {
            return 1;
        }
        if (a->data == nullptr || b->data == nullptr) {
            return 0;
        }
        return std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
    });
}

int32_t CompareTimes(SFennixObject* self, const SYSTEMTIME* a, const SYSTEMTIME* b)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // A null side gives -1, as compare does for invalid times.
        if (a == nullptr || b == nullptr) {
            return -1;
        }
        return compare(*a, *b);
    });
}

int32_t UtcToLocalTime(SFennixObject* self, const SYSTEMTIME* utc, SYSTEMTIME* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // Gives 1 with *out set on success, and 0 otherwise.
        return shiftKyiv(utc, out, true);
    });
}

int32_t LocalTimeToUtc(SFennixObject* self, const SYSTEMTIME* local, SYSTEMTIME* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return shiftKyiv(local, out, false);
    });
}

FnxInterface* GetFennix(SFennixObject* self)
{
    // An invalid self gives null through guard's default result, and a valid facade without the
    // model gives null too.
    return guard([&]() -> FnxInterface* { return SFennix::from(self).fennix(); });
}

struct CSPObject* GetCSP(SFennixObject* self)
{
    return guard([&]() -> CSPObject* { return SFennix::from(self).csp(); });
}

} // namespace sfennix

} // namespace nostrel
