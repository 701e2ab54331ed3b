/*
 * Reads and writes DSTU 4145 curve parameters and substitution tables for the provider, and
 * answers lookups of built-in standard curves and default tables. Binary files come in two forms.
 * Hashed files hold the content followed by a GOST 34.311 hash checked on load. Sealed files hold
 * the content encrypted in place under a 32-byte sealing key, followed by a tail, its length and a
 * MAC. Both forms go through the owning CSP object's operations, so SetCSP must be called before
 * any load or save. The sealing key comes from a process override, else a 32-byte settings value,
 * else a built-in default. Text files are tokenised and parsed into the same curve, parameter and
 * table blocks.
 */
#include "provider/core/algorithms/CspParameters.h"

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/Csp.h"
#include "provider/core/algorithms/CspStandardSets.h"

#include "platform/Registry.h"
#include "qax/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace nostrel {

namespace {

// Written into self_ by the constructor and cleared by the destructor. fromObject accepts a handle
// only while this value is present.
constexpr uint32_t kSelfMagic = 0x43535050; // "CSPP"
// Any token longer than this fails the whole parse.
constexpr std::size_t kMaxLabel = 16383;
constexpr uint32_t kBlockWords = CSP_DSTU_WORDS;

// Protected-file layouts: content, then the hash (hashed) or tail, tail length and MAC (sealed).
constexpr uint32_t kCurveContent = CSP_CURVE_BLOCK_SIZE + CSP_PARAM_BLOCK_SIZE + CSP_SBOX_SIZE; // 320
// Sealed trailer: 8 tail bytes at the end of the content, a 4-byte tail length at offset +8, and a
// 4-byte MAC at +12.
constexpr uint32_t kSealTrailer = 8 + 4 + 4;

// Default value of the sealing-key setting.
constexpr std::array<uint8_t, 32> kDefaultSealingKey = {
    0x5b, 0x1e, 0xc3, 0x72, 0x0d, 0x94, 0xa8, 0x3f, 0x66, 0xe1, 0x29, 0xb7, 0x40, 0xd5, 0x8c, 0x13,
    0xf2, 0x07, 0x9a, 0x6d, 0x31, 0xce, 0x58, 0xb4, 0x2a, 0x85, 0xe9, 0x10, 0x7c, 0x43, 0xdf, 0x96};

// A function-local static, so it exists before first use from any thread. It guards only the
// overridden key.
std::mutex& keyMutex()
{
    static std::mutex m;
    return m;
}

// Where the provider keeps its settings; the sealing key is the REG_BINARY value below, 32 bytes.
constexpr std::string_view kSettingsKey = "SOFTWARE\\Velmora\\Holvard-1.3\\End User";
constexpr std::string_view kSealingKeyValue = "ParameterSealingKey";

// A key set by the process itself; empty when the setting (or its default) applies.
std::optional<std::array<uint8_t, 32>>& overriddenKey()
{
    // Set by setSealingKey. When it holds a value, sealingKey returns it without consulting the
    // settings.
    static std::optional<std::array<uint8_t, 32>> key;
    return key;
}

// Every operation answers 0 for a foreign object and for anything raised inside it.
const CSPParametersOperations kOperations = {
#define CSP_PARAMETERS_TABLE_ENTRY(number, name, arguments) &adapter::Slot<&CSPParameters::name, 0, 0>::call,
    CSP_PARAMETERS_OPERATION_LIST(CSP_PARAMETERS_TABLE_ENTRY)
#undef CSP_PARAMETERS_TABLE_ENTRY
};

// All-zero start value passed to every hash and to every seal or unseal of a parameter file.
const uint8_t kZeroHash[CSP_HASH_SIZE] = {};

// A text parameter file holds a curve and a table of a few kilobytes; anything near this size is not one.
constexpr std::size_t kMaxTextFile = 1 << 20;

using adapter::wipe;

// Reads a file that must be exactly `size` bytes long.
bool readExact(const char* fileName, uint8_t* out, std::size_t size)
{
    if (!fileName) {
        return false;
    }
    const int fd = qax::openRegularFile(fileName);
    if (fd < 0) {
        return false;
    }

    struct stat st
    {};

    // The file must be a regular file of exactly the expected size: one byte more or less fails
    // before anything is read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == size;
    std::size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        // An interrupted read is retried without counting it as failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes before size is reached, meaning the file ended early, fails the whole
        // read.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return ok;
}

// Replaces the file with the buffer through a temporary file and a rename: a failed write leaves the
// previous file as it was.
bool writeWhole(const char* fileName, const uint8_t* data, std::size_t size)
{
    // A null name fails without touching the file system.
    return fileName != nullptr && qax::replaceFile(fileName, data, size);
}

// Whitespace-separated tokens of a text parameter file.
class Tokens
{
public:
    explicit Tokens(std::istream& in)
        : in_(in)
    {}

    bool next(std::string& token)
    {
        if (!(in_ >> token)) {
            return false;
        }
        // The token is still consumed when it is too long, but the parse is abandoned.
        return token.size() <= kMaxLabel;
    }

    bool skipLabel()
    {
        std::string t;
        return next(t);
    }

    bool number(uint32_t& value, int base)
    {
        std::string t;
        if (!next(t) || t.empty()) {
            return false;
        }
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(t.c_str(), &end, base);
        // strtoull accepts a leading minus and wraps it, so '-' is rejected explicitly. Trailing
        // junk and values above 32 bits also fail. In base 16 a 0x prefix is accepted.
        if (errno != 0 || *end != '\0' || t[0] == '-' || v > 0xffffffffULL) {
            return false;
        }
        value = static_cast<uint32_t>(v);
        return true;
    }

private:
    std::istream& in_;
};

// A label, then 128 hexadecimal numbers: rows 0 to 7 of sixteen entries.
bool readSBoxText(Tokens& tokens, uint8_t* sbox)
{
    if (!tokens.skipLabel()) {
        return false;
    }
    uint8_t rows[8][16];
    for (auto& row : rows) {
        for (uint8_t& entry : row) {
            uint32_t v;
            if (!tokens.number(v, 16)) {
                return false;
            }
            // Only the low four bits of each number are kept: "1F" is stored as 0xF.
            entry = static_cast<uint8_t>(v & 0x0f);
        }
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 16; ++i) {
            // Pairs of rows are packed into one row of bytes, even row in the low nibble and odd
            // row in the high nibble. For example, rows[0][3] = 0xA and rows[1][3] = 0x5 give
            // sbox[3] = 0x5A. Rows 6 and 7 fill sbox[48] to sbox[63].
            sbox[16 * j + i] = static_cast<uint8_t>(rows[2 * j][i] | (rows[2 * j + 1][i] << 4));
        }
    }
    return true;
}

bool readWords(Tokens& tokens, uint32_t count, uint32_t* words)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!tokens.number(words[i], 16)) {
            return false;
        }
    }
    return true;
}

bool readCurveText(Tokens& tokens, CSPCurveBlock& curve, CSPParamBlock& params)
{
    uint32_t m = 0;
    uint32_t a = 0;
    // Expects a label, a label, the degree m in decimal, a label, A in decimal, then a label that
    // precedes the B words.
    if (!tokens.skipLabel() || !tokens.skipLabel() || !tokens.number(m, 10) || !tokens.skipLabel()
        || !tokens.number(a, 10) || !tokens.skipLabel()) {
        return false;
    }
    // One 32-bit word per 32 bits of degree, rounded up. m = 163 gives 6 words and m = 608 gives
    // 19. m = 609 gives 20 and is rejected, while m = 0 reads no words at all.
    const uint32_t words = (m + 31) / 32;
    // The blocks hold 19 words; a larger degree cannot be stored.
    if (words > kBlockWords) {
        return false;
    }
    curve.m = m;
    curve.A = a;
    if (!readWords(tokens, words, curve.B)) {
        return false;
    }
    // k, j, l and the cofactor follow in this order, each as a label then a decimal number.
    for (uint32_t* field : {&curve.k, &curve.j, &curve.l, &curve.cofactor}) {
        if (!tokens.skipLabel() || !tokens.number(*field, 10)) {
            return false;
        }
    }
    // The base point and the order each use the same word count as B, with a label before each.
    return tokens.skipLabel() && readWords(tokens, words, params.basePoint) && tokens.skipLabel()
           && readWords(tokens, words, params.order);
}

} // namespace

// self_ holds the operations table, the magic and a pointer back to this object. Its address is
// the handle given out to callers.
CSPParameters::CSPParameters() noexcept
    : self_{{&kOperations}, kSelfMagic, this}
{}

CSPParameters::~CSPParameters()
{
    // Clearing the magic makes fromObject refuse a handle that outlives this object.
    self_.magic = 0;
}

CSPParameters* CSPParameters::fromObject(CSPParametersObject* object) noexcept
{
    auto* self = reinterpret_cast<Self*>(object);
    // A null handle, or one whose magic does not match, gives nullptr.
    return self && self->magic == kSelfMagic ? self->owner : nullptr;
}

void CSPParameters::setSealingKey(const uint8_t* key) noexcept
{
    std::lock_guard lock(keyMutex());
    // Exactly 32 bytes are copied from key. A null key drops the override, so the settings value
    // or the default applies again.
    if (key) {
        std::array<uint8_t, 32> k;
        std::memcpy(k.data(), key, 32);
        overriddenKey() = k;
    } else {
        overriddenKey().reset();
    }
}

void CSPParameters::sealingKey(uint8_t* out) noexcept
{
    {
        // The lock covers only the override. The settings read below runs without it.
        std::lock_guard lock(keyMutex());
        if (overriddenKey()) {
            std::memcpy(out, overriddenKey()->data(), 32);
            return;
        }
    }
    try {
        platform::RegistryKey settings;
        // The value is read from the local machine hive through its 32-bit view.
        if (settings.open(platform::HKEY_LOCAL_MACHINE, kSettingsKey, platform::KEY_READ | platform::KEY_WOW64_32KEY)) {
            auto value = settings.readBinary(kSealingKeyValue);
            // A missing value, or one of any size other than 32 bytes, falls through to the
            // built-in default.
            if (value && value->size() == 32) {
                std::memcpy(out, value->data(), 32);
                wipe(value->data(), value->size());
                return;
            }
        }
    } catch (...) {
        // An unreadable setting falls back to the default value.
    }
    std::memcpy(out, kDefaultSealingKey.data(), 32);
}

bool CSPParameters::parseSBoxText(std::istream& in, uint8_t* sboxOut)
{
    // The whole output is zeroed first, so a parse that stops early leaves zeros in the entries it
    // did not reach.
    std::memset(sboxOut, 0, CSP_SBOX_SIZE);
    Tokens tokens(in);
    return readSBoxText(tokens, sboxOut);
}

bool CSPParameters::parseCurveText(std::istream& in, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut)
{
    CSPCurveBlock curve{};
    CSPParamBlock params{};
    Tokens tokens(in);
    const bool curveRead = readCurveText(tokens, curve, params);
    // Both blocks are copied out even when the curve text fails, holding whatever was parsed
    // before the failure and zeros elsewhere. The table is read only after a complete curve.
    std::memcpy(curveOut, &curve, sizeof curve);
    std::memcpy(paramsOut, &params, sizeof params);
    return curveRead && readSBoxText(tokens, sboxOut);
}

int32_t CSPParameters::ReadTextFile(const char* fileName, uint8_t* sboxOut)
{
    if (!fileName || !sboxOut) {
        return 0;
    }
    std::string text;
    // Files larger than kMaxTextFile are refused without parsing.
    if (!qax::readRegularFile(fileName, text, kMaxTextFile)) {
        return 0;
    }
    std::istringstream in(text);
    return parseSBoxText(in, sboxOut) ? 1 : 0;
}

int32_t CSPParameters::LoadFromTextFile(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut)
{
    if (!fileName || !curveOut || !paramsOut || !sboxOut) {
        return 0;
    }
    std::string text;
    if (!qax::readRegularFile(fileName, text, kMaxTextFile)) {
        return 0;
    }
    std::istringstream in(text);
    return parseCurveText(in, curveOut, paramsOut, sboxOut) ? 1 : 0;
}

int32_t
CSPParameters::LoadFromTextFileAlt(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut)
{
    // Same result as LoadFromTextFile for every input.
    return LoadFromTextFile(fileName, curveOut, paramsOut, sboxOut);
}

int32_t CSPParameters::GetStandardCurve(int32_t polynomial, uint32_t index, uint8_t* curveOut, uint8_t* paramsOut)
{
    // A nonzero polynomial selects one built-in set and zero selects the other. Null outputs are
    // skipped, so the call can also just confirm that an index exists.
    const auto curves = standardCurves(polynomial != 0);
    if (index >= curves.size()) {
        return 0;
    }
    if (curveOut) {
        std::memcpy(curveOut, curves[index].curveBlock, CSP_CURVE_BLOCK_SIZE);
    }
    if (paramsOut) {
        std::memcpy(paramsOut, curves[index].paramBlock, CSP_PARAM_BLOCK_SIZE);
    }
    return 1;
}

int32_t CSPParameters::SetCSP(CSPObject* owner)
{
    owner_ = owner;
    return 1;
}

int32_t CSPParameters::loadHashed(const char* fileName, uint8_t* content, uint32_t contentSize)
{
    // Each load and save needs the owner set by SetCSP, because hashing and sealing go through its
    // operations.
    if (!owner_) {
        return 0;
    }
    // The expected file is the content followed by exactly CSP_HASH_SIZE hash bytes.
    std::vector<uint8_t> file(contentSize + CSP_HASH_SIZE);
    if (!readExact(fileName, file.data(), file.size())) {
        return 0;
    }
    // The hash over the content, with the default table and zero start value, must match the
    // stored hash before anything is copied out.
    if (owner_->ops->GOST34311VerifyHash(
            owner_, file.data(), contentSize, CSP::kDefaultSBox, kZeroHash, file.data() + contentSize)
        != CSP_OK) {
        return 0;
    }
    std::memcpy(content, file.data(), contentSize);
    return 1;
}

int32_t CSPParameters::loadSealed(const char* fileName, uint8_t* content, uint32_t contentSize)
{
    if (!owner_) {
        return 0;
    }
    std::vector<uint8_t> file(contentSize + kSealTrailer);
    if (!readExact(fileName, file.data(), file.size())) {
        return 0;
    }
    uint8_t key[32];
    sealingKey(key);
    uint32_t tailLength;
    // The tail length is read from offset +8 in host byte order, matching how saveSealed wrote it.
    std::memcpy(&tailLength, file.data() + contentSize + 8, 4);
    const int32_t rc = owner_->ops->GOST28147DecryptWithPassword(owner_,
                                                                 file.data(),
                                                                 contentSize,
                                                                 CSP::kDefaultSBox,
                                                                 kZeroHash,
                                                                 file.data() + contentSize + 12,
                                                                 file.data() + contentSize,
                                                                 tailLength,
                                                                 nullptr,
                                                                 key);
    wipe(key, sizeof key);
    // Decryption happens in place in the file buffer. Content is copied out only on success, and
    // the buffer is wiped on both outcomes.
    if (rc == CSP_OK) {
        std::memcpy(content, file.data(), contentSize);
    }
    wipe(file.data(), file.size());
    return rc == CSP_OK ? 1 : 0;
}

int32_t CSPParameters::saveHashed(const char* fileName, const uint8_t* content, uint32_t contentSize)
{
    if (!owner_) {
        return 0;
    }
    std::vector<uint8_t> file(contentSize + CSP_HASH_SIZE);
    std::memcpy(file.data(), content, contentSize);
    // The hash is written straight after the content, giving the layout loadHashed expects.
    if (owner_->ops->GOST34311Hash(
            owner_, file.data(), contentSize, CSP::kDefaultSBox, kZeroHash, file.data() + contentSize)
        != CSP_OK) {
        return 0;
    }
    return writeWhole(fileName, file.data(), file.size()) ? 1 : 0;
}

int32_t CSPParameters::saveSealed(const char* fileName, const uint8_t* content, uint32_t contentSize)
{
    if (!owner_) {
        return 0;
    }
    std::vector<uint8_t> file(contentSize + kSealTrailer);
    std::memcpy(file.data(), content, contentSize);
    uint8_t key[32];
    sealingKey(key);
    uint32_t tailLength = 0;
    const int32_t rc = owner_->ops->GOST28147EncryptWithPassword(owner_,
                                                                 file.data(),
                                                                 contentSize,
                                                                 CSP::kDefaultSBox,
                                                                 kZeroHash,
                                                                 file.data() + contentSize + 12,
                                                                 file.data() + contentSize,
                                                                 &tailLength,
                                                                 nullptr,
                                                                 key);
    // The key is wiped before the result is checked, so a failed seal also clears it.
    wipe(key, sizeof key);
    if (rc != CSP_OK) {
        return 0;
    }
    // The tail length is known only after encryption, so it is written afterwards, at +8, in host
    // byte order.
    std::memcpy(file.data() + contentSize + 8, &tailLength, 4);
    return writeWhole(fileName, file.data(), file.size()) ? 1 : 0;
}

int32_t CSPParameters::LoadSBox(const char* fileName, uint8_t* sboxOut)
{
    // Plain table files are the sealed form. The hashed form has its own entry below.
    return sboxOut ? loadSealed(fileName, sboxOut, CSP_SBOX_SIZE) : 0;
}

int32_t CSPParameters::LoadHashSBox(const char* fileName, uint8_t* sboxOut)
{
    return sboxOut ? loadHashed(fileName, sboxOut, CSP_SBOX_SIZE) : 0;
}

int32_t CSPParameters::LoadCurve(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut)
{
    uint8_t content[kCurveContent];
    // Content is the curve block, then the parameter block, then the table, in the order
    // curveContent writes them.
    if (!curveOut || !paramsOut || !sboxOut || !loadHashed(fileName, content, kCurveContent)) {
        return 0;
    }
    std::memcpy(curveOut, content, CSP_CURVE_BLOCK_SIZE);
    std::memcpy(paramsOut, content + CSP_CURVE_BLOCK_SIZE, CSP_PARAM_BLOCK_SIZE);
    std::memcpy(sboxOut, content + CSP_CURVE_BLOCK_SIZE + CSP_PARAM_BLOCK_SIZE, CSP_SBOX_SIZE);
    return 1;
}

int32_t CSPParameters::LoadSealedCurve(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut)
{
    uint8_t content[kCurveContent];
    if (!curveOut || !paramsOut || !sboxOut || !loadSealed(fileName, content, kCurveContent)) {
        return 0;
    }
    std::memcpy(curveOut, content, CSP_CURVE_BLOCK_SIZE);
    std::memcpy(paramsOut, content + CSP_CURVE_BLOCK_SIZE, CSP_PARAM_BLOCK_SIZE);
    std::memcpy(sboxOut, content + CSP_CURVE_BLOCK_SIZE + CSP_PARAM_BLOCK_SIZE, CSP_SBOX_SIZE);
    return 1;
}

int32_t CSPParameters::SaveSBox(const char* fileName, const uint8_t* sbox)
{
    return sbox ? saveSealed(fileName, sbox, CSP_SBOX_SIZE) : 0;
}

int32_t CSPParameters::SaveHashSBox(const char* fileName, const uint8_t* sbox)
{
    return sbox ? saveHashed(fileName, sbox, CSP_SBOX_SIZE) : 0;
}

namespace {

// Builds the kCurveContent-byte record shared by both curve file forms.
void curveContent(uint8_t* content, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox)
{
    std::memcpy(content, curve, CSP_CURVE_BLOCK_SIZE);
    std::memcpy(content + CSP_CURVE_BLOCK_SIZE, params, CSP_PARAM_BLOCK_SIZE);
    std::memcpy(content + CSP_CURVE_BLOCK_SIZE + CSP_PARAM_BLOCK_SIZE, sbox, CSP_SBOX_SIZE);
}

} // namespace

int32_t CSPParameters::SaveCurve(const char* fileName, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox)
{
    if (!curve || !params || !sbox) {
        return 0;
    }
    uint8_t content[kCurveContent];
    curveContent(content, curve, params, sbox);
    return saveHashed(fileName, content, kCurveContent);
}

int32_t
CSPParameters::SaveSealedCurve(const char* fileName, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox)
{
    if (!curve || !params || !sbox) {
        return 0;
    }
    uint8_t content[kCurveContent];
    curveContent(content, curve, params, sbox);
    return saveSealed(fileName, content, kCurveContent);
}

int32_t CSPParameters::GetStandardCurveInfo(
    int32_t polynomial, uint32_t index, uint32_t* orderLengthOut, char* nameOut, char* oidOut)
{
    const auto curves = standardCurves(polynomial != 0);
    if (index >= curves.size()) {
        return 0;
    }
    if (orderLengthOut) {
        *orderLengthOut = curves[index].orderLength;
    }
    if (nameOut) {
        // Output is truncated to CSP_PARAMETERS_TEXT_SIZE bytes including the terminator.
        std::snprintf(nameOut, CSP_PARAMETERS_TEXT_SIZE, "%s", curves[index].name);
    }
    if (oidOut) {
        std::snprintf(oidOut, CSP_PARAMETERS_TEXT_SIZE, "%s", curves[index].oid);
    }
    return 1;
}

int32_t CSPParameters::FindStandardCurveByOID(const char* oid, int32_t* polynomialOut, uint32_t* indexOut)
{
    if (!oid) {
        return 0;
    }
    // The polynomial set is searched first, so if an OID is in both sets the polynomial entry is
    // reported. Outputs are written only on a match.
    for (const bool polynomial : {true, false}) {
        const auto curves = standardCurves(polynomial);
        for (uint32_t i = 0; i < curves.size(); ++i) {
            if (std::strcmp(oid, curves[i].oid) == 0) {
                if (polynomialOut) {
                    *polynomialOut = polynomial ? 1 : 0;
                }
                if (indexOut) {
                    *indexOut = i;
                }
                return 1;
            }
        }
    }
    return 0;
}

int32_t CSPParameters::GetDefaultSBox(uint32_t index, uint8_t* sboxOut)
{
    // A null block for an out-of-range index, or a null output, returns 0 without writing
    // anything.
    const uint8_t* block = defaultSBox(index);
    if (!block || !sboxOut) {
        return 0;
    }
    std::memcpy(sboxOut, block, CSP_SBOX_SIZE);
    return 1;
}

} // namespace nostrel
