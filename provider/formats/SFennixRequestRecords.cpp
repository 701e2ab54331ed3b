// Request records, keys records and the serial numbers of issued certificates: binary layouts the facade reads
// and writes itself. Every offset and length read from a record is checked in 64 bits against the record before
// use; a negative length, a part outside the record or a text without its terminator refuses the record.
#include "SFennix.h"
#include "SFennixOperations.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

/*
 * Request record (all words 32-bit little-endian, offsets from the start of the record):
 *
 * | offset   | size | field                                                                |
 * |----------|------|----------------------------------------------------------------------|
 * | 0        | 4    | version, 1                                                           |
 * | 4        | 4    | header size, 180                                                     |
 * | 8, 12    | 4, 4 | registration block: offset, length (1830, 1937 or 2194) or 0, 0      |
 * | 16 - 79  | 4x16 | not-before, not-after, key-usage start, key-usage end (SYSTEMTIME)   |
 * | 80, 84   | 4, 4 | subject type, subtype                                                |
 * | 88, 92   | 4, 4 | extended-key-usage list (NUL-separated, ending with an empty one)    |
 * | 96-140   | 6x8  | offset, length (with terminator) of six texts: CRL and delta CRL for |
 * |          |      | DSTU 4145, CRL and delta CRL for RSA, OCSP, time stamping            |
 * | 144-164  | 3x8  | offset, length of the encoded requests: DSTU 4145 signing key,       |
 * |          |      | DSTU 4145 key-agreement key, RSA key                                 |
 * | 168      | 4    | monetary limit present                                               |
 * | 172      | 4    | limit amount (exponent 0)                                            |
 * | 176      | 4    | currency code, NUL-terminated, up to 3 characters                    |
 *
 * The parts follow the header: block, list, the non-empty texts, the given requests.
 */
constexpr int64_t kHeaderSize = 180;
// Registration block size that MakeRequestRecord always writes when a block is given. It is also
// the size of the buffer GetRequestRecordFields fills, and the only length a version 3 block may
// have.
constexpr int64_t kBlockSize = 2194;
// Length of a version 1 block. Such a block ends where the version word would start, so the reader
// writes 1 there in its zero-padded copy before checking.
constexpr int64_t kBlockSizeV1 = 1830;
// Length of a version 2 block; version 2 blocks are accepted only at exactly this length.
constexpr int64_t kBlockSizeV2 = 1937;
// The version word sits right after the version 1 length, so it lies inside every block of 1937 or
// 2194 bytes.
constexpr int64_t kBlockVersionOffset = 1830;
// Each field constant is the byte offset of an offset word; the matching length word is always 4
// bytes after it.
constexpr int kBlockField = 8;
// First of four 16-byte SYSTEMTIME slots: slot i starts at 16 + 16 * i, so the key-usage end time
// starts at 64.
constexpr int kNotBefore = 16;
constexpr int kTypeField = 80;
constexpr int kSubtypeField = 84;
constexpr int kEkuField = 88;
// The six text pairs are consecutive 8-byte pairs from 96, so text i is at 96 + 8 * i. The OCSP
// and time-stamping pairs at 128 and 136 are reached only that way.
constexpr int kCrlDstuField = 96;
constexpr int kDeltaDstuField = 104;
constexpr int kCrlRsaField = 112;
constexpr int kDeltaRsaField = 120;
// The request pairs follow at 144 + 8 * i in the order signing, key agreement, RSA, which is also
// the order of the candidates in GetRequestRecordEntry.
constexpr int kSigningField = 144;
constexpr int kAgreementField = 152;
constexpr int kRsaField = 160;
// The limit, amount and currency fields are written only when a limit is requested; otherwise they
// keep whatever AllocateBlob left.
constexpr int kLimitField = 168;
constexpr int kAmountField = 172;
// MakeRequestRecord refuses a currency longer than 3 characters, so at most the first three of
// these four bytes are written.
constexpr int kCurrencyField = 176;

/*
 * Keys record: 0 version 1, 4 header size 40, 8 status (0: the keys are valid), 12 information value,
 * 16/20 offset and length of the DSTU 4145 signing key, 24/28 of the key-agreement key, 32/36 of the RSA key.
 */
constexpr int64_t kKeysHeaderSize = 40;
// Status 0 means the keys are valid; keysOf refuses a record with any other status.
constexpr int kStatusField = 8;
constexpr int kInfoField = 12;
// Offset words of the three key pairs, indexed by the slot keySlot returns; each length word is at
// +4.
constexpr int kKeySlots[3] = {16, 24, 32};

// Key usages reported for the keys of a keys record: signing, key agreement, RSA.
constexpr int32_t kSigningUsage = 0x61;
// Usage EnumKeysRecord reports for a key in the key-agreement slot.
constexpr int32_t kAgreementUsage = 0x10;
// Usage EnumKeysRecord reports for a key in the RSA slot.
constexpr int32_t kRsaUsage = 0x71;

// A record handed in, read with every access checked.
class RecordView
{
public:
    // Refuses a null record, a negative length, or a non-empty record with null data. An empty
    // record passes here, but any word read from it then fails.
    explicit RecordView(const DataBlob* record)
    {
        if (record == nullptr || record->length < 0 || (record->length > 0 && record->data == nullptr)) {
            fail();
        }
        data_ = record->data;
        size_ = record->length;
    }

    int64_t size() const { return size_; }

    const uint8_t* data() const { return data_; }

    // Reads a little-endian word. An out-of-range offset calls fail() instead of returning a
    // value, so callers never see a partial read.
    int32_t word(int64_t offset) const
    {
        if (!inside(offset, 4)) {
            fail();
        }
        return static_cast<int32_t>(qax::loadLe32(data_ + offset));
    }

    // Comparing the length with size_ - offset avoids the overflow offset + length could cause.
    // Example: offset 100 and length 80 in a 150-byte record give 80 > 50, so the part is refused.
    bool inside(int64_t offset, int64_t length) const
    {
        return offset >= 0 && length >= 0 && offset <= size_ && length <= size_ - offset;
    }

    // The part named by the offset and length words at `field`; its length may be 0.
    std::pair<int64_t, int64_t> part(int field) const
    {
        // Both words are signed 32-bit values widened to 64 bits, so a stored 0xFFFFFFFF reads as
        // -1 and inside() refuses it.
        const int64_t offset = word(field);
        const int64_t length = word(field + 4);
        // A zero length returns {0, 0} whatever the offset word holds, so the offset of an absent
        // part is never checked.
        if (length == 0) {
            return {0, 0};
        }
        if (!inside(offset, length)) {
            fail();
        }
        return {offset, length};
    }

    // A text part: null when absent, else it must end with its terminator inside the part.
    const char* text(int field) const
    {
        const auto [offset, length] = part(field);
        if (length == 0) {
            return nullptr;
        }
        // The terminator may be anywhere in the part, so the returned text can be shorter than its
        // recorded length.
        if (std::memchr(data_ + offset, 0, static_cast<size_t>(length)) == nullptr) {
            fail();
        }
        return reinterpret_cast<const char*>(data_ + offset);
    }

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};

// Request-record header checks of the readers.
void checkRequestHeader(const RecordView& r)
{
    // The record must hold the whole 180-byte header, because later reads take fixed fields up to
    // the currency at 176 without further size checks.
    if (r.size() < kHeaderSize || r.word(0) != 1 || r.word(4) <= 3) {
        fail();
    }
}

// Keys-record header checks.
void checkKeysHeader(const RecordView& r)
{
    // The header-size word must be at least 40, because AddKeyToKeysRecord starts packing keys at
    // the offset that word gives.
    if (r.size() < kKeysHeaderSize || r.word(0) != 1 || r.word(4) < kKeysHeaderSize) {
        fail();
    }
}

// The slot of a key: signing for DSTU 4145 keys with a signing usage, key agreement for the other DSTU 4145
// keys, the RSA slot; -1 for any other key type.
int keySlot(int32_t keyType, int32_t usage)
{
    // Example: key type 1 with usage 0x10 gives 0x10 & 0x61 = 0, so the key takes slot 1 (key
    // agreement).
    if (keyType == 1) {
        return (usage & kSigningUsage) != 0 ? 0 : 1;
    }
    return keyType == 2 ? 2 : -1;
}

// Bytes a text takes in the record, terminator included; "abc" takes 4. A null or empty text takes
// none, so it is not written and its pair stays 0, 0.
int64_t textSize(const char* text)
{
    return text != nullptr && text[0] != 0 ? static_cast<int64_t>(std::strlen(text)) + 1 : 0;
}

// A null or zero-length blob counts as absent. A negative length, or a positive length with null
// data, fails the whole call.
int64_t blobSize(const DataBlob* blob)
{
    if (blob == nullptr || blob->length == 0) {
        return 0;
    }
    if (blob->length < 0 || blob->data == nullptr) {
        fail();
    }
    return blob->length;
}

// Writes the request record's parts in order, each recorded at its field.
class RecordWriter
{
public:
    // The writer does no bounds checks of its own; MakeRequestRecord first sizes the blob by
    // summing the same lengths it later passes to put().
    explicit RecordWriter(DataBlob& out)
        : out_(out)
    {}

    // A zero length writes nothing and leaves the field's pair as allocated. Otherwise the bytes
    // are appended at end_, the field's offset and length words are set, and end_ advances.
    void put(int field, const void* data, int64_t length)
    {
        if (length == 0) {
            return;
        }
        std::memcpy(out_.data + end_, data, static_cast<size_t>(length));
        qax::storeLe32(out_.data + field, static_cast<uint32_t>(end_));
        qax::storeLe32(out_.data + field + 4, static_cast<uint32_t>(length));
        end_ += length;
    }

private:
    DataBlob& out_;
    // Parts start right after the 180-byte header.
    int64_t end_ = kHeaderSize;
};

// The 8 identifier bytes a serial starts with: the issuer's subject key identifier, or the identifier the
// request carries.
void serialPrefix(FnxCertificate* issuer, FnxRequest* request, uint8_t out[8])
{
    // When an issuer is given its identifier is used and the request is never consulted; the
    // request is used only when there is no issuer.
    Ref<FnxKeyId> id;
    if (issuer != nullptr) {
        certificate(issuer);
        if (issuer->ops->GetKeyIdObject(issuer, id.out()) != FNX_OK) {
            fail();
        }
    } else {
        if (modelObject(request)->ops->GetKeyIdObject(request, id.out()) != FNX_OK) {
            fail();
        }
    }
    uint8_t value[FNX_KEY_ID_SIZE];
    int32_t length = 0;
    // The identifier must be at least 8 bytes long; only its first 8 bytes are kept.
    if (id.get() == nullptr || id->ops->GetValue(id.get(), value) != FNX_OK
        || id->ops->GetLength(id.get(), &length) != FNX_OK || length < 8) {
        fail();
    }
    std::memcpy(out, value, 8);
}

} // namespace

// --- request records ------------------------------------------------------------------------------------------

int32_t MakeRequestRecord(SFennixObject* self,
                          const uint8_t* block,
                          const SYSTEMTIME* notBefore,
                          const SYSTEMTIME* notAfter,
                          const SYSTEMTIME* keyStart,
                          const SYSTEMTIME* keyEnd,
                          const char* ekuList,
                          int32_t ekuListLength,
                          int32_t type,
                          int32_t subtype,
                          const char* crlDstu,
                          const char* deltaCrlDstu,
                          const char* crlRsa,
                          const char* deltaCrlRsa,
                          const char* ocspUrl,
                          const char* tspUrl,
                          const DataBlob* signingRequest,
                          const DataBlob* agreementRequest,
                          const DataBlob* rsaRequest,
                          int32_t hasLimit,
                          int32_t limitAmount,
                          const char* currency,
                          DataBlob* out)
{
    // Every refusal below returns 0 and leaves *out untouched.
    return guard([&]() -> int32_t {
        if (out == nullptr) {
            return 0;
        }
        // A non-null list with a negative length is refused. A null list counts as length 0
        // whatever length is passed.
        if (ekuList != nullptr && ekuListLength < 0) {
            return 0;
        }
        const int64_t ekuSize = ekuList != nullptr ? ekuListLength : 0;
        // The currency length is checked only when a limit is requested, because the currency is
        // not written otherwise.
        if (hasLimit && currency != nullptr && std::strlen(currency) > 3) {
            return 0;
        }
        const char* texts[6] = {crlDstu, deltaCrlDstu, crlRsa, deltaCrlRsa, ocspUrl, tspUrl};
        const DataBlob* requests[3] = {signingRequest, agreementRequest, rsaRequest};
        // Example: a block, one text "abcd" and a 300-byte signing request give 180 + 2194 + 5 +
        // 300 = 2679 bytes.
        int64_t size = kHeaderSize + (block != nullptr ? kBlockSize : 0) + ekuSize;
        for (const char* t : texts) {
            size += textSize(t);
        }
        for (const DataBlob* r : requests) {
            size += blobSize(r);
        }
        // The size must fit the int32_t that AllocateBlob takes and the 32-bit offset and length
        // words of the record.
        if (size > INT32_MAX) {
            return 0;
        }
        DataBlob made{0, nullptr};
        if (!AllocateBlob(self, &made, static_cast<int32_t>(size)) || made.data == nullptr) {
            return 0;
        }
        uint8_t* h = made.data;
        qax::storeLe32(h, 1);
        qax::storeLe32(h + 4, static_cast<uint32_t>(kHeaderSize));
        const SYSTEMTIME* times[4] = {notBefore, notAfter, keyStart, keyEnd};
        // An absent time leaves its 16 bytes as allocated.
        for (int i = 0; i < 4; ++i) {
            if (times[i] != nullptr) {
                std::memcpy(h + kNotBefore + 16 * i, times[i], sizeof(SYSTEMTIME));
            }
        }
        qax::storeLe32(h + kTypeField, static_cast<uint32_t>(type));
        qax::storeLe32(h + kSubtypeField, static_cast<uint32_t>(subtype));
        if (hasLimit) {
            qax::storeLe32(h + kLimitField, 1);
            qax::storeLe32(h + kAmountField, static_cast<uint32_t>(limitAmount));
            if (currency != nullptr) {
                std::memcpy(h + kCurrencyField, currency, std::strlen(currency));
            }
        }
        // The puts must run in layout order (block, list, texts, requests), because the writer
        // places each part at the end of the previous one.
        RecordWriter w(made);
        if (block != nullptr) {
            w.put(kBlockField, block, kBlockSize);
        }
        w.put(kEkuField, ekuList, ekuSize);
        for (int i = 0; i < 6; ++i) {
            w.put(kCrlDstuField + 8 * i, texts[i], textSize(texts[i]));
        }
        for (int i = 0; i < 3; ++i) {
            // Absent requests are skipped, matching the sizing loop that counted them as 0.
            if (blobSize(requests[i]) > 0) {
                w.put(kSigningField + 8 * i, requests[i]->data, requests[i]->length);
            }
        }
        *out = made;
        // *out is set only here, after the record is fully written.
        return 1;
    });
}

int32_t GetRequestRecordFields(SFennixObject* self,
                               const DataBlob* record,
                               uint8_t* block,
                               const SYSTEMTIME** notBefore,
                               const SYSTEMTIME** notAfter,
                               const SYSTEMTIME** keyStart,
                               const SYSTEMTIME** keyEnd,
                               const char** ekuList)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        checkRequestHeader(r);
        if (block != nullptr) {
            const int64_t offset = r.word(kBlockField);
            const int64_t length = r.word(kBlockField + 4);
            // The block must be 1 to 2194 bytes long and lie inside the record before its version
            // word is consulted.
            if (length <= 0 || length > kBlockSize || !r.inside(offset, length)) {
                return 0;
            }
            // A zero-padded copy of the full size is made so the caller's buffer always receives
            // 2194 bytes; a shorter block is padded with zeros.
            std::vector<uint8_t> copy(static_cast<size_t>(kBlockSize), 0);
            std::memcpy(copy.data(), r.data() + offset, static_cast<size_t>(length));
            // Example: a 1830-byte block has no version word of its own, so the copy's zeroed word
            // becomes 1 and the version 1 check passes.
            if (length == kBlockSizeV1) {
                qax::storeLe32(copy.data() + kBlockVersionOffset, 1);
            }
            const uint32_t version = qax::loadLe32(copy.data() + kBlockVersionOffset);
            // Version and length must agree. For example, a 1937-byte block whose version word
            // says 3 is refused.
            const bool matches = (version == 1 && length == kBlockSizeV1) || (version == 2 && length == kBlockSizeV2)
                                 || (version == 3 && length == kBlockSize);
            if (!matches) {
                return 0;
            }
            // The caller's block buffer must hold kBlockSize bytes.
            std::memcpy(block, copy.data(), copy.size());
        }
        // The returned pointers point into the caller's record, so they stay valid only while that
        // record does.
        const SYSTEMTIME** times[4] = {notBefore, notAfter, keyStart, keyEnd};
        for (int i = 0; i < 4; ++i) {
            if (times[i] != nullptr) {
                *times[i] = reinterpret_cast<const SYSTEMTIME*>(r.data() + kNotBefore + 16 * i);
            }
        }
        if (ekuList != nullptr) {
            const auto [offset, length] = r.part(kEkuField);
            if (length == 0) {
                *ekuList = nullptr;
            } else {
                // The list ends with an empty identifier inside its part.
                const uint8_t* p = r.data() + offset;
                // The last two bytes must both be zero: one ends the last identifier, the other is
                // the empty identifier. A 1-byte part holding only a NUL is an empty list.
                if (p[length - 1] != 0 || (length > 1 && p[length - 2] != 0)) {
                    return 0;
                }
                *ekuList = reinterpret_cast<const char*>(p);
            }
        }
        return 1;
    });
}

int32_t GetRequestRecordEntry(SFennixObject* self,
                              const DataBlob* record,
                              int32_t n,
                              DataBlob* request,
                              int32_t* type,
                              int32_t* subtype,
                              int32_t* keyType,
                              int32_t* usage,
                              const char** crlPoint,
                              const char** deltaCrlPoint)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        checkRequestHeader(r);
        const int32_t roleType = r.word(kTypeField);
        const int32_t roleSubtype = r.word(kSubtypeField);
        const auto signing = r.part(kSigningField);
        const auto agreement = r.part(kAgreementField);
        const auto rsa = r.part(kRsaField);
        // The usage a separate key-agreement key of this role would need: when it includes key agreement and
        // only the signing request is there, the signing key serves key agreement too.
        int32_t agreementUsage = 0;
        // The usage is asked for with the key-agreement candidate's arguments: key type 1, dual 0,
        // agreement 1.
        if (!KeyUsageForSubjectType(self, roleType, roleSubtype, 1, 0, 1, &agreementUsage)) {
            return 0;
        }
        // Example: if that usage includes key agreement and the record holds only a signing
        // request, dual is 1 and the signing key is asked for with dual usage.
        const int32_t dual =
            (agreementUsage & kUsageKeyAgreement) != 0 && signing.second > 0 && agreement.second == 0 ? 1 : 0;
        struct Candidate
        {
            std::pair<int64_t, int64_t> part;
            int32_t keyType;
            int32_t agreement;
            int32_t dual;
            int crlField;
            int deltaField;
        };
        const Candidate candidates[3] = {
            {signing, 1, 0, dual, kCrlDstuField, kDeltaDstuField},
            {agreement, 1, 1, 0, kCrlDstuField, kDeltaDstuField},
            {rsa, 2, 0, 0, kCrlRsaField, kDeltaRsaField},
        };
        // n counts only present parts. With signing and RSA present, n = 0 gives signing, n = 1
        // gives RSA, and n = 2 returns 0.
        int32_t seen = 0;
        for (const Candidate& c : candidates) {
            if (c.part.second == 0) {
                continue;
            }
            // The comparison uses seen before the increment, so the first present part is entry 0.
            if (seen++ != n) {
                continue;
            }
            int32_t bits = 0;
            if (!KeyUsageForSubjectType(self, roleType, roleSubtype, c.keyType, c.dual, c.agreement, &bits)) {
                return 0;
            }
            // The two texts are checked only for the chosen entry; a bad text there refuses the
            // call before any output is written.
            const char* crl = r.text(c.crlField);
            const char* delta = r.text(c.deltaField);
            // The returned request points into the record rather than a copy.
            if (request != nullptr) {
                request->length = static_cast<int32_t>(c.part.second);
                request->data = const_cast<uint8_t*>(r.data() + c.part.first);
            }
            if (type != nullptr) {
                *type = roleType;
            }
            if (subtype != nullptr) {
                *subtype = roleSubtype;
            }
            if (keyType != nullptr) {
                *keyType = c.keyType;
            }
            if (usage != nullptr) {
                *usage = bits;
            }
            if (crlPoint != nullptr) {
                *crlPoint = crl;
            }
            if (deltaCrlPoint != nullptr) {
                *deltaCrlPoint = delta;
            }
            return 1;
        }
        // An n below 0 or past the present parts matches no candidate.
        return 0;
    });
}

// --- keys records ---------------------------------------------------------------------------------------------

int32_t CreateKeysRecord(SFennixObject* self, int32_t version, int32_t room, DataBlob* out)
{
    return guard([&]() -> int32_t {
        // room is the space left for keys after the header; the bound keeps 40 + room within
        // int32_t.
        if (out == nullptr || version != 1 || room < 0 || room > INT32_MAX - kKeysHeaderSize) {
            return 0;
        }
        DataBlob made{0, nullptr};
        if (!AllocateBlob(self, &made, static_cast<int32_t>(kKeysHeaderSize + room)) || made.data == nullptr) {
            return 0;
        }
        // Only the version and header-size words are written; status, info and the key pairs stay
        // as allocated.
        qax::storeLe32(made.data, 1);
        qax::storeLe32(made.data + 4, static_cast<uint32_t>(kKeysHeaderSize));
        *out = made;
        return 1;
    });
}

int32_t SetKeysRecordInfo(SFennixObject* self, DataBlob* record, int32_t status, int32_t info)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        checkKeysHeader(r);
        // The record is written through its own data pointer after the view has checked the
        // header.
        qax::storeLe32(record->data + kStatusField, static_cast<uint32_t>(status));
        qax::storeLe32(record->data + kInfoField, static_cast<uint32_t>(info));
        return 1;
    });
}

int32_t GetKeysRecordInfo(SFennixObject* self, const DataBlob* record, int32_t* status, int32_t* info)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        checkKeysHeader(r);
        if (status != nullptr) {
            *status = r.word(kStatusField);
        }
        if (info != nullptr) {
            *info = r.word(kInfoField);
        }
        return 1;
    });
}

int32_t AddKeyToKeysRecord(SFennixObject* self, DataBlob* record, int32_t keyType, int32_t usage, const DataBlob* key)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        checkKeysHeader(r);
        const int64_t keyLength = blobSize(key);
        // Keys are packed one after another from the header size. The next key goes after the sum
        // of all slot lengths; for example, a 40-byte header plus a stored 100-byte key puts the
        // next key at 140.
        int64_t end = r.word(4);
        for (int slot : kKeySlots) {
            const int64_t length = r.word(slot + 4);
            if (length < 0) {
                return 0;
            }
            end += length;
        }
        // The key must be non-empty and fit between end and the end of the record, which is the
        // room given to CreateKeysRecord.
        if (keyLength == 0 || !r.inside(end, keyLength)) {
            return 0;
        }
        qax::storeLe32(record->data + kStatusField, 0);
        const int slot = keySlot(keyType, usage);
        if (slot < 0) {
            return 0;
        }
        // A second key for a taken slot would leave the first one's bytes inside the used part and make the
        // next key land on them.
        if (r.word(kKeySlots[slot] + 4) != 0) {
            return 0;
        }
        std::memcpy(record->data + end, key->data, static_cast<size_t>(keyLength));
        qax::storeLe32(record->data + kKeySlots[slot], static_cast<uint32_t>(end));
        qax::storeLe32(record->data + kKeySlots[slot] + 4, static_cast<uint32_t>(keyLength));
        return 1;
    });
}

namespace {

// The keys of a readable keys record: every present key inside the record, status 0.
std::array<std::pair<int64_t, int64_t>, 3> keysOf(const RecordView& r)
{
    checkKeysHeader(r);
    std::array<std::pair<int64_t, int64_t>, 3> keys{};
    for (int i = 0; i < 3; ++i) {
        keys[static_cast<size_t>(i)] = r.part(kKeySlots[i]);
    }
    // The key parts are checked to lie inside the record first; then any non-zero status refuses
    // the record for reading.
    if (r.word(kStatusField) != 0) {
        fail();
    }
    return keys;
}

} // namespace

int32_t
EnumKeysRecord(SFennixObject* self, const DataBlob* record, int32_t n, DataBlob* key, int32_t* keyType, int32_t* usage)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RecordView r(record);
        const auto keys = keysOf(r);
        // Key type and usage reported for each slot index, matching the slot order of keySlot.
        constexpr int32_t kTypes[3] = {1, 1, 2};
        constexpr int32_t kUsages[3] = {kSigningUsage, kAgreementUsage, kRsaUsage};
        int32_t seen = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            // Entries are counted over present keys only, as in GetRequestRecordEntry.
            if (keys[i].second == 0 || seen++ != n) {
                continue;
            }
            if (key != nullptr) {
                key->length = static_cast<int32_t>(keys[i].second);
                // As in GetRequestRecordEntry, the key points into the record and is not copied.
                key->data = const_cast<uint8_t*>(r.data() + keys[i].first);
            }
            if (keyType != nullptr) {
                *keyType = kTypes[i];
            }
            if (usage != nullptr) {
                *usage = kUsages[i];
            }
            return 1;
        }
        return 0;
    });
}

int32_t GetKeyFromKeysRecord(SFennixObject* self, const DataBlob* record, int32_t keyType, int32_t usage, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        const RecordView r(record);
        const auto keys = keysOf(r);
        const int slot = keySlot(keyType, usage);
        // The slot comes from keyType and usage as in AddKeyToKeysRecord; an empty slot returns 0.
        if (slot < 0 || keys[static_cast<size_t>(slot)].second == 0) {
            return 0;
        }
        const auto [offset, length] = keys[static_cast<size_t>(slot)];
        DataBlob made{0, nullptr};
        // Unlike EnumKeysRecord, the key is copied into a newly allocated blob.
        if (!AllocateBlob(self, &made, static_cast<int32_t>(length)) || made.data == nullptr) {
            return 0;
        }
        std::memcpy(made.data, r.data() + offset, static_cast<size_t>(length));
        *out = made;
        return 1;
    });
}

// --- serial numbers -------------------------------------------------------------------------------------------

int32_t MakeCertificateSerial(
    SFennixObject* self, FnxCertificate* issuer, FnxRequest* request, int32_t w1, int32_t w2, int32_t w3, uint8_t* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        // The serial is zero-initialised, so any bytes after offset 20 stay zero.
        uint8_t serial[FNX_SERIAL_SIZE] = {};
        serialPrefix(issuer, request, serial);
        // The top bit cleared keeps the INTEGER positive.
        serial[0] &= 0x7F;
        // Bytes 8 to 19 hold the three words, each little-endian.
        qax::storeLe32(serial + 8, static_cast<uint32_t>(w1));
        qax::storeLe32(serial + 12, static_cast<uint32_t>(w2));
        qax::storeLe32(serial + 16, static_cast<uint32_t>(w3));
        std::memcpy(out, serial, sizeof serial);
        return 1;
    });
}

int32_t GetSerialPrefix(SFennixObject* self, FnxCertificate* issuer, FnxRequest* request, uint8_t* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        // Unlike MakeCertificateSerial, the top bit of the first byte is returned as the
        // identifier has it.
        uint8_t prefix[8];
        serialPrefix(issuer, request, prefix);
        std::memcpy(out, prefix, sizeof prefix);
        return 1;
    });
}

} // namespace nostrel::sfennix
