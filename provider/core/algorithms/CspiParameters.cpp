/*
 * Keeps the CSPIParameters object, which reads and writes parameter sets as files and hands out
 * the built-in standard sets. S-boxes and RSA, DSA and ECDSA records are stored in one of two
 * ways: followed by a hash that is checked on load, or, for sealed S-boxes, encrypted with the
 * shared sealing key. Both go through the operations table of the owning CSPI object set by
 * SetCSPI, and those operations return 0 until it is set. Files are read only when their size
 * matches exactly, and are written by replacing the whole file. The C-facing object is an embedded
 * header whose ops pointer and magic let fromObject map it back to its owner.
 */
#include "provider/core/algorithms/CspiParameters.h"

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/CspParameters.h"
#include "provider/core/algorithms/Cspi.h"
#include "provider/core/algorithms/CspiStandards.h"

#include "qax/Boundary.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel {
namespace {

constexpr uint32_t kSelfMagic = 0x43505052; // "CPPR"
// Cap on the length of the label token that opens an S-box text.
constexpr std::size_t kMaxLabel = 16383;
// S-box text files over 1 MiB (1,048,576 bytes) are refused.
constexpr std::size_t kMaxTextFile = 1 << 20;
constexpr std::size_t kHashSize = CSPI_GOST_HASH_SIZE;

// Every operation answers 0 for a foreign object and for anything raised inside it.
const CSPIParametersOperations kOperations = {
#define CSPI_PARAMETERS_TABLE_ENTRY(number, name, arguments) &adapter::Slot<&CSPIParameters::name, 0, 0>::call,
    CSPI_PARAMETERS_OPERATION_LIST(CSPI_PARAMETERS_TABLE_ENTRY)
#undef CSPI_PARAMETERS_TABLE_ENTRY
};

// Reads the whole file, which must be exactly `length` bytes.
bool readExact(const char* fileName, uint8_t* out, std::size_t length)
{
    if (!fileName) {
        return false;
    }
    // After opening, fstat checks the open descriptor: it must be a regular file of exactly length
    // bytes, so a file of any other size fails before any read.
    int fd = qax::openRegularFile(fileName);
    if (fd < 0) {
        return false;
    }

    struct stat info
    {};

    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == length;
    std::size_t done = 0;
    while (ok && done < length) {
        ssize_t n = ::read(fd, out + done, length - done);
        // Interrupted reads are retried; reaching end of file before length bytes is a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Replaces the file with the buffer through a temporary file and a rename: a failed write leaves the
// previous file as it was.
bool writeExact(const char* fileName, const uint8_t* data, std::size_t length)
{
    return fileName != nullptr && qax::replaceFile(fileName, data, length);
}

void copyText(const char* text, char* out)
{
    if (out) {
        // Truncates to CSPI_PARAMETERS_TEXT_SIZE - 1 characters and always terminates the copy; a
        // null out skips it, but text must not be null.
        std::size_t n = std::min<std::size_t>(std::strlen(text), CSPI_PARAMETERS_TEXT_SIZE - 1);
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
}

void putLe32(uint8_t* out, uint32_t value)
{
    // Least significant byte first: 0x11223344 is stored as 44 33 22 11, and getLe32 reverses it.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t getLe32(const uint8_t* in)
{
    return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}

// The sealing key is the one setting both parameter objects share; the copy is wiped after use.
struct SealingKey
{
    SealingKey() { CSPParameters::sealingKey(bytes); }

    ~SealingKey() { qax::wipe(bytes, sizeof bytes); }

    SealingKey(const SealingKey&) = delete;
    SealingKey& operator=(const SealingKey&) = delete;
    uint8_t bytes[32];
};

// ECDSA parameter file: the record's saved stretches, then the hash of all 516 bytes before it.
struct Stretch
{
    std::size_t file;
    std::size_t record;
    std::size_t length;
};

// File offsets run back to back: 2+2+208+4*76 = 516 = kECDSAContent, so the hash starts at file
// byte 516. Record offsets follow the file offsets until the sixth stretch, which takes record
// offset 516 into file offset 364.
constexpr Stretch kECDSAStretches[] = {
    {0, 0, 2}, {2, 2, 2}, {4, 4, 208}, {212, 212, 76}, {288, 288, 76}, {364, 516, 76}, {440, 592, 76}};
constexpr std::size_t kECDSAContent = 516;

// What the standard-set information operations give of a set, each part where it is asked for: its size (key
// bits, L or curve bits), hash length, name and OID.
template <typename Set, std::size_t Count, typename Size>
int32_t standardInfo(const Set (&sets)[Count],
                     Size Set::*size,
                     uint32_t index,
                     uint32_t* sizeOut,
                     uint32_t* hashBitsOut,
                     char* nameOut,
                     char* oidOut)
{
    // An index past the table returns 0 before any output is touched.
    if (index >= Count) {
        return 0;
    }
    const Set& set = sets[index];
    // The member pointer picks which field is the size: keyBits, L or bits.
    if (sizeOut) {
        *sizeOut = set.*size;
    }
    if (hashBitsOut) {
        *hashBitsOut = set.hashBits;
    }
    copyText(set.name, nameOut);
    copyText(set.oid, oidOut);
    return 1;
}

} // namespace

bool parseSBoxText(std::string_view text, uint8_t* sboxOut)
{
    std::size_t pos = 0;
    auto next = [&](std::string_view& token) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        std::size_t start = pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        token = text.substr(start, pos - start);
        return !token.empty();
    };
    std::string_view token;
    // The first token is a label: it must exist and be at most kMaxLabel long, and its text is not
    // kept.
    if (!next(token) || token.size() > kMaxLabel) {
        return false;
    }
    uint8_t block[CSPI_SBOX_SIZE] = {};
    // Reads 8 rows of 16 hex numbers; any tokens after the 128th are ignored.
    for (int row = 0; row < 8; ++row) {
        for (int entry = 0; entry < 16; ++entry) {
            if (!next(token) || token.size() > 8) {
                return false;
            }
            uint32_t value = 0;
            for (char c : token) {
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                if (digit < 0) {
                    return false;
                }
                value = (value << 4) | static_cast<uint32_t>(digit);
            }
            // Only the low nibble is kept, so token 1F gives 0xF.
            uint8_t nibble = static_cast<uint8_t>(value & 0x0F);
            // Rows pair up into one 16-byte line: an even row fills the low nibbles and the next
            // odd row the high ones. Row 3, entry 5 lands in the high nibble of byte 16*1+5 = 21.
            uint8_t& cell = block[16 * (row / 2) + entry];
            cell = static_cast<uint8_t>(row % 2 ? (cell & 0x0F) | (nibble << 4) : (cell & 0xF0) | nibble);
        }
    }
    // sboxOut is written only once every token has parsed.
    std::memcpy(sboxOut, block, sizeof block);
    return true;
}

// The embedded header points at kOperations and back at this object; fromObject checks exactly
// these.
CSPIParameters::CSPIParameters()
    : self_{{&kOperations}, kSelfMagic, this}
{}

CSPIParameters::~CSPIParameters()
{
    // With the magic cleared, fromObject's magic test fails on this block.
    self_.magic = 0;
}

CSPIParameters* CSPIParameters::fromObject(CSPIParametersObject* object) noexcept
{
    auto* self = reinterpret_cast<Self*>(object);
    // Both the table pointer and the magic must match; a null object gives null.
    if (!self || self->object.ops != &kOperations || self->magic != kSelfMagic) {
        return nullptr;
    }
    return self->owner;
}

int32_t CSPIParameters::ReadTextFile(const char* fileName, uint8_t* sboxOut)
{
    if (!fileName || !sboxOut) {
        return 0;
    }
    int fd = qax::openRegularFile(fileName);
    if (fd < 0) {
        return 0;
    }
    std::string text;
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read error or passing the 1 MiB cap fails the load; end of file ends the loop.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxTextFile) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Zeroed once the file is open, so any later failure leaves sboxOut all zero, since the parser
    // writes only on success.
    std::memset(sboxOut, 0, CSPI_SBOX_SIZE);
    return ok && parseSBoxText(text, sboxOut) ? 1 : 0;
}

int32_t CSPIParameters::SetCSPI(CSPIObject* owner)
{
    // The owner is not checked; every file operation and GetECDSAStandard depend on this call
    // coming first.
    owner_ = owner;
    return 1;
}

bool CSPIParameters::loadHashed(const char* fileName, uint8_t* content, std::size_t length)
{
    if (!owner_) {
        return false;
    }
    // The file is the content followed by a kHashSize hash over it; the hash is verified before
    // content is copied, so content is untouched on failure.
    std::vector<uint8_t> file(length + kHashSize);
    if (!readExact(fileName, file.data(), file.size())
        || owner_->ops->GOST34311VerifyHash(
               owner_, file.data(), static_cast<uint32_t>(length), nullptr, nullptr, file.data() + length)
               != CSPI_OK) {
        return false;
    }
    std::memcpy(content, file.data(), length);
    return true;
}

bool CSPIParameters::saveHashed(const char* fileName, uint8_t* content, std::size_t length)
{
    // content has room for the hash after its length bytes.
    if (!owner_
        || owner_->ops->GOST34311Hash(
               owner_, content, static_cast<uint32_t>(length), nullptr, nullptr, content + length)
               != CSPI_OK) {
        return false;
    }
    // Content and hash are written together as one file.
    return writeExact(fileName, content, length + kHashSize);
}

int32_t CSPIParameters::LoadSBox(const char* fileName, uint8_t* sboxOut)
{
    if (!owner_ || !sboxOut) {
        return 0;
    }
    // Sealed layout shared with SaveSBox: the CSPI_SBOX_SIZE encrypted bytes first, areas at
    // offsets 76 and 64 passed to the password calls, and at 72 the little-endian count from
    // encryption.
    uint8_t file[CSPI_SEALED_SBOX_FILE_SIZE];
    if (!readExact(fileName, file, sizeof file)) {
        return 0;
    }
    SealingKey key;
    // Decrypts in place with the shared sealing key, whose copy is wiped when key leaves scope.
    if (owner_->ops->GOST28147DecryptWithPassword(owner_,
                                                  file,
                                                  CSPI_SBOX_SIZE,
                                                  nullptr,
                                                  nullptr,
                                                  file + 76,
                                                  file + 64,
                                                  getLe32(file + 72),
                                                  nullptr,
                                                  key.bytes)
        != CSPI_OK) {
        qax::wipe(file, sizeof file);
        return 0;
    }
    std::memcpy(sboxOut, file, CSPI_SBOX_SIZE);
    return 1;
}

int32_t CSPIParameters::LoadHashSBox(const char* fileName, uint8_t* sboxOut)
{
    return sboxOut && loadHashed(fileName, sboxOut, CSPI_SBOX_SIZE) ? 1 : 0;
}

int32_t CSPIParameters::SaveSBox(const char* fileName, const uint8_t* sbox)
{
    if (!owner_ || !sbox) {
        return 0;
    }
    uint8_t file[CSPI_SEALED_SBOX_FILE_SIZE] = {};
    std::memcpy(file, sbox, CSPI_SBOX_SIZE);
    uint32_t tailLength = 0;
    SealingKey key;
    // Encrypts in place; the count it reports is stored at 72 only after success.
    if (owner_->ops->GOST28147EncryptWithPassword(
            owner_, file, CSPI_SBOX_SIZE, nullptr, nullptr, file + 76, file + 64, &tailLength, nullptr, key.bytes)
        != CSPI_OK) {
        return 0;
    }
    putLe32(file + 72, tailLength);
    return writeExact(fileName, file, sizeof file) ? 1 : 0;
}

int32_t CSPIParameters::SaveHashSBox(const char* fileName, const uint8_t* sbox)
{
    if (!sbox) {
        return 0;
    }
    uint8_t file[CSPI_HASHED_SBOX_FILE_SIZE] = {};
    std::memcpy(file, sbox, CSPI_SBOX_SIZE);
    return saveHashed(fileName, file, CSPI_SBOX_SIZE) ? 1 : 0;
}

int32_t CSPIParameters::LoadRSAParameters(const char* fileName, CSPIRSAParameters* out)
{
    uint8_t content[sizeof(CSPIRSAParameters)];
    if (!out || !loadHashed(fileName, content, sizeof content)) {
        return 0;
    }
    std::memcpy(out, content, sizeof content);
    return 1;
}

int32_t CSPIParameters::SaveRSAParameters(const char* fileName, const CSPIRSAParameters* params)
{
    if (!params) {
        return 0;
    }
    // CSPI_RSA_FILE_SIZE leaves room after the record for the hash that saveHashed appends.
    uint8_t file[CSPI_RSA_FILE_SIZE] = {};
    std::memcpy(file, params, sizeof *params);
    return saveHashed(fileName, file, sizeof *params) ? 1 : 0;
}

int32_t CSPIParameters::GetRSAStandard(uint32_t index, CSPIRSAParameters* out)
{
    if (index >= CSPI_RSA_STANDARD_COUNT || !out) {
        return 0;
    }
    // Only key and hash bits are filled; the rest of out keeps its previous contents.
    out->keyBits = cspi::kRSAStandards[index].keyBits;
    out->hashBits = cspi::kRSAStandards[index].hashBits;
    return 1;
}

int32_t CSPIParameters::GetRSAStandardInfo(
    uint32_t index, uint32_t* keyBitsOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut)
{
    return standardInfo(
        cspi::kRSAStandards, &cspi::RSAStandard::keyBits, index, keyBitsOut, hashBitsOut, nameOut, oidOut);
}

int32_t CSPIParameters::LoadDSAParameters(const char* fileName, CSPIDSAParameters* out)
{
    std::vector<uint8_t> content(sizeof(CSPIDSAParameters));
    if (!out || !loadHashed(fileName, content.data(), content.size())) {
        return 0;
    }
    std::memcpy(out, content.data(), content.size());
    return 1;
}

int32_t CSPIParameters::SaveDSAParameters(const char* fileName, const CSPIDSAParameters* params)
{
    if (!params) {
        return 0;
    }
    std::vector<uint8_t> file(CSPI_DSA_FILE_SIZE);
    std::memcpy(file.data(), params, sizeof *params);
    return saveHashed(fileName, file.data(), sizeof *params) ? 1 : 0;
}

int32_t CSPIParameters::GetDSAStandard(uint32_t index, CSPIDSAParameters* out, uint32_t* hashBitsOut)
{
    if (index >= CSPI_DSA_STANDARD_COUNT || !out) {
        return 0;
    }
    // Copies L, N and the fixed-size p, q and g arrays; hash bits go out only when asked for.
    const auto& set = cspi::kDSAStandards[index];
    out->L = set.L;
    out->N = set.N;
    std::memcpy(out->p, set.p, sizeof out->p);
    std::memcpy(out->q, set.q, sizeof out->q);
    std::memcpy(out->g, set.g, sizeof out->g);
    if (hashBitsOut) {
        *hashBitsOut = set.hashBits;
    }
    return 1;
}

int32_t
CSPIParameters::GetDSAStandardInfo(uint32_t index, uint32_t* lOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut)
{
    return standardInfo(cspi::kDSAStandards, &cspi::DSAStandard::L, index, lOut, hashBitsOut, nameOut, oidOut);
}

int32_t CSPIParameters::LoadECDSAParameters(const char* fileName, CSPIECDSAParameters* out)
{
    if (!out || !owner_) {
        return 0;
    }
    // The hash covers every saved byte and the whole record comes back, so a loaded curve is the saved one.
    uint8_t file[CSPI_ECDSA_FILE_SIZE];
    // The hash over the 516 content bytes is verified before any stretch is copied.
    if (!readExact(fileName, file, sizeof file)
        || owner_->ops->GOST34311VerifyHash(owner_, file, kECDSAContent, nullptr, nullptr, file + kECDSAContent)
               != CSPI_OK) {
        return 0;
    }
    // The stretches are placed at their record offsets in a record that starts zeroed.
    CSPIECDSAParameters record{};
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (const Stretch& s : kECDSAStretches) {
        std::memcpy(bytes + s.record, file + s.file, s.length);
    }
    *out = record;
    return 1;
}

int32_t CSPIParameters::SaveECDSAParameters(const char* fileName, const CSPIECDSAParameters* params)
{
    if (!params || !owner_) {
        return 0;
    }
    // Zeroed, so the hash area is defined before saveHashed writes the hash at 516.
    uint8_t file[CSPI_ECDSA_FILE_SIZE] = {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(params);
    for (const Stretch& s : kECDSAStretches) {
        std::memcpy(file + s.file, bytes + s.record, s.length);
    }
    return saveHashed(fileName, file, kECDSAContent) ? 1 : 0;
}

int32_t CSPIParameters::GetECDSAStandard(uint32_t index, CSPIECDSAParameters* out, uint32_t* hashBitsOut)
{
    // The owner must be a CSPI, because the record is built by the library through the owner's
    // entry points.
    CSPI* owner = owner_ ? CSPI::fromObject(owner_) : nullptr;
    if (!owner || index >= CSPI_ECDSA_STANDARD_COUNT || !out) {
        return 0;
    }
    const CSPI::QuillixEntryPoints& qx = owner->quillix();
    if (!qx.ECDSAAcquireState) {
        return 0;
    }
    const auto& set = cspi::kECDSAStandards[index];
    QuillixECCurve curve{};
    curve.bits = set.bits;
    curve.cofactor = set.cofactor;
    std::memcpy(curve.p, set.p, sizeof curve.p);
    std::memcpy(curve.a, set.a, sizeof curve.a);
    std::memcpy(curve.b, set.b, sizeof curve.b);
    QuillixECBasePoint base{};
    std::memcpy(base.x, set.x, sizeof base.x);
    std::memcpy(base.y, set.y, sizeof base.y);
    std::memcpy(base.n, set.n, sizeof base.n);
    // A temporary library state turns the curve and base point into the record layout the other
    // ECDSA calls take.
    void* state = qx.ECDSAAcquireState(0, 0);
    if (!state) {
        return 0;
    }
    CSPIECDSAParameters record{};
    bool ok = qx.ECDSASetStateParameters(state, &curve, QX_EC_CURVE)
              && qx.ECDSASetStateParameters(state, &base, QX_EC_BASE_POINT)
              && qx.ECDSAGetStateParameters(state, &record, QX_EC_PARAMETERS);
    // Released before the result is checked, so it is freed on both outcomes.
    qx.ECDSAReleaseState(state);
    if (!ok) {
        return 0;
    }
    *out = record;
    if (hashBitsOut) {
        *hashBitsOut = set.hashBits;
    }
    return 1;
}

int32_t CSPIParameters::GetECDSAStandardInfo(
    uint32_t index, uint32_t* bitsOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut)
{
    return standardInfo(
        cspi::kECDSAStandards, &cspi::ECDSAStandard::bits, index, bitsOut, hashBitsOut, nameOut, oidOut);
}

int32_t CSPIParameters::FindECDSAStandardByOID(const char* oid, uint32_t* indexOut)
{
    if (!oid) {
        return 0;
    }
    // Exact, case-sensitive match; the first matching index is returned.
    for (uint32_t i = 0; i < CSPI_ECDSA_STANDARD_COUNT; ++i) {
        if (std::strcmp(oid, cspi::kECDSAStandards[i].oid) == 0) {
            if (indexOut) {
                *indexOut = i;
            }
            return 1;
        }
    }
    return 0;
}

} // namespace nostrel
