// The revocation-list object behind its C table.
#include "CmsCrypto.h"
#include "Library.h"
#include "ObjectFrame.h"
#include "Objects.h"
#include "PrivateKeyModel.h"
#include "RecordValues.h"
#include "Signing.h"
#include "StatusObjects.h"
#include "StatusSupport.h"

#include <cstring>
#include <memory>

namespace fennix {

using namespace status;

namespace {

// --- revocation lists -----------------------------------------------------------------------------------

struct CrlObject : ObjectFrame<CrlObject, FnxCRL, 0x43524C4C, FNX_IID_CRL> // "CRLL"
{
    static const FnxCRLOps kOps;
    Crl crl;
    // Set once Decode or any builder call has run. model() refuses an object without it, so every
    // getter on a fresh object fails with FNX_E_STATE.
    bool decoded = false;
};

// A list number into out; FNX_NOT_PRESENT without it.
int32_t putNumber(const std::optional<Bytes>& number, uint8_t out[20])
{
    // When the list has no such number, out is left untouched and the caller gets FNX_NOT_PRESENT.
    if (!number) {
        return FNX_NOT_PRESENT;
    }
    putSerial(*number, out);
    return FNX_OK;
}

} // namespace

namespace crlslots {

FNX_DEFINE_RESERVED(FnxCRL, 23)
FNX_DEFINE_RESERVED(FnxCRL, 24)
FNX_DEFINE_RESERVED(FnxCRL, 25)
FNX_DEFINE_RESERVED(FnxCRL, 26)
FNX_DEFINE_RESERVED(FnxCRL, 27)
FNX_DEFINE_RESERVED(FnxCRL, 28)
FNX_DEFINE_RESERVED(FnxCRL, 29)
FNX_DEFINE_RESERVED(FnxCRL, 30)
FNX_DEFINE_RESERVED(FnxCRL, 31)
FNX_DEFINE_RESERVED(FnxCRL, 32)
FNX_DEFINE_RESERVED(FnxCRL, 33)
FNX_DEFINE_RESERVED(FnxCRL, 34)
FNX_DEFINE_RESERVED(FnxCRL, 35)
FNX_DEFINE_RESERVED(FnxCRL, 36)
FNX_DEFINE_RESERVED(FnxCRL, 37)
FNX_DEFINE_RESERVED(FnxCRL, 39)
FNX_DEFINE_RESERVED(FnxCRL, 40)
FNX_DEFINE_RESERVED(FnxCRL, 41)

FNX_FRAME_SLOTS(CrlObject)

const Crl& model(FnxCRL* p)
{
    // Every getter reaches the list only through here, so each fails with FNX_E_STATE until Decode
    // or a builder call has set the flag.
    CrlObject& o = object<CrlObject>(p);
    if (!o.decoded) {
        failWith(FNX_E_STATE);
    }
    return o.crl;
}

int32_t Encode(FnxCRL* p, DataBlob* out)
{
    // Goes to the object directly and so skips the decoded check; copySigned alone decides what a
    // list without an encoding yields.
    return guard([&] { return copySigned(object<CrlObject>(p).crl, out); });
}

int32_t Decode(FnxCRL* p, const DataBlob* in)
{
    return guard([&] {
        CrlObject& o = object<CrlObject>(p);
        // Crl::decode finishes before the assignment, so a failing decode leaves the earlier list
        // and flag as they were.
        o.crl = Crl::decode(blobView(in));
        o.decoded = true;
        return FNX_OK;
    });
}

int32_t GetVersion(FnxCRL* p, int32_t* version)
{
    return guard([&] {
        need(version);
        *version = model(p).version();
        return FNX_OK;
    });
}

int32_t GetIssuer(FnxCRL* p, uint16_t* name, int32_t* length)
{
    return guard([&] { return copyWide(model(p).issuerText(), name, length); });
}

int32_t GetTimes(FnxCRL* p, SYSTEMTIME* thisUpdate, SYSTEMTIME* nextUpdate)
{
    return guard([&] {
        const Crl& c = model(p);
        // Each output is optional. thisUpdate is written before nextUpdate is checked, so a
        // FNX_NOT_PRESENT result still fills thisUpdate when it was asked for.
        if (thisUpdate) {
            timeToRecord(c.thisUpdate(), thisUpdate);
        }
        if (nextUpdate) {
            if (!c.nextUpdate()) {
                return FNX_NOT_PRESENT;
            }
            timeToRecord(*c.nextUpdate(), nextUpdate);
        }
        return FNX_OK;
    });
}

int32_t GetNumber(FnxCRL* p, uint8_t number[20])
{
    return guard([&] { return putNumber(model(p).number(), number); });
}

int32_t GetDeltaIndicator(FnxCRL* p, uint8_t base[20])
{
    return guard([&] { return putNumber(model(p).deltaBaseNumber(), base); });
}

int32_t GetEntryCount(FnxCRL* p, int32_t* count)
{
    return guard([&] {
        need(count);
        return putCount(model(p).entries(), count);
    });
}

int32_t putEntry(const CrlEntry& e,
                 uint8_t serial[20],
                 SYSTEMTIME* time,
                 int32_t* reason,
                 SYSTEMTIME* invalidity,
                 int32_t* hasInvalidity)
{
    if (serial) {
        putSerial(e.serial, serial);
    }
    if (time) {
        timeToRecord(e.revocationTime, time);
    }
    if (reason) {
        *reason = e.reason;
    }
    if (hasInvalidity) {
        *hasInvalidity = e.invalidityDate ? 1 : 0;
    }
    if (invalidity && e.invalidityDate) {
        timeToRecord(*e.invalidityDate, invalidity);
    }
    return FNX_OK;
}

int32_t GetEntry(FnxCRL* p,
                 int32_t index,
                 uint8_t serial[20],
                 SYSTEMTIME* time,
                 int32_t* reason,
                 SYSTEMTIME* invalidity,
                 int32_t* hasInvalidity)
{
    return guard([&] {
        const Crl& c = model(p);
        // The negative test comes first, because the cast would turn -1 into a huge size_t that
        // the bound check alone would still reject, but only by accident of size.
        if (index < 0 || static_cast<size_t>(index) >= c.entries().size()) {
            return FNX_NOT_PRESENT;
        }
        return putEntry(c.entries()[static_cast<size_t>(index)], serial, time, reason, invalidity, hasInvalidity);
    });
}

int32_t FindEntry(FnxCRL* p,
                  const uint8_t serialIn[20],
                  SYSTEMTIME* time,
                  int32_t* reason,
                  SYSTEMTIME* invalidity,
                  int32_t* hasInvalidity)
{
    return guard([&] {
        // The 20-byte buffer is reduced to its magnitude, and find ignores leading zeros, so a
        // serial padded with zeros still matches.
        const CrlEntry* e = model(p).find(serialMagnitude(serialIn));
        if (!e) {
            return FNX_NOT_PRESENT;
        }
        // No serial is written back, since the caller supplied it.
        return putEntry(*e, nullptr, time, reason, invalidity, hasInvalidity);
    });
}

int32_t GetDeltaPoint(FnxCRL* p, int32_t index, uint16_t* url, int32_t* length)
{
    return guard([&] {
        // Decoded anew on each call. Absent yields nullopt and so FNX_NOT_PRESENT for every index;
        // a malformed extension throws.
        const auto points = model(p).freshestPoints();
        if (!points || index < 0 || static_cast<size_t>(index) >= points->size()) {
            return FNX_NOT_PRESENT;
        }
        return copyWide((*points)[static_cast<size_t>(index)], url, length);
    });
}

int32_t GetSignatureType(FnxCRL* p, int32_t* keyType)
{
    return guard([&] {
        need(keyType);
        *keyType = keyTypeOfAlgorithm(model(p).signatureAlgorithm().oid);
        return FNX_OK;
    });
}

int32_t GetAuthorityKeyIdObject(FnxCRL* p, FnxKeyId** out)
{
    return guard([&] { return newKeyIdObject(model(p).authorityKeyId(), out); });
}

int32_t VerifySignature(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] { return verifyModel(model(p), issuer); });
}

// Building: the list in the object is changed and loses its encoding until it is signed.
Crl& building(FnxCRL* p)
{
    CrlObject& o = object<CrlObject>(p);
    // Marks the object usable, so the getters work on a list being built even before it is signed.
    o.decoded = true;
    return o.crl;
}

int32_t SetTimes(FnxCRL* p, const SYSTEMTIME* thisUpdate, const SYSTEMTIME* nextUpdate)
{
    return guard([&] {
        // A null nextUpdate record leaves the list without a nextUpdate.
        std::optional<der::Time> next;
        if (nextUpdate) {
            next = timeFromRecord(nextUpdate);
        }
        building(p).setTimes(timeFromRecord(thisUpdate), next);
        return FNX_OK;
    });
}

int32_t SetNumber(FnxCRL* p, const uint8_t number[20])
{
    return guard([&] {
        // The CRL number goes in non-critical, while the delta indicator below is marked critical.
        // Either one replaces an earlier extension of its identifier.
        building(p).setExtension({oids::kCrlNumber, false, der::unsignedInteger(serialMagnitude(number))});
        return FNX_OK;
    });
}

int32_t SetDeltaIndicator(FnxCRL* p, const uint8_t base[20])
{
    return guard([&] {
        building(p).setExtension({oids::kDeltaCrlIndicator, true, der::unsignedInteger(serialMagnitude(base))});
        return FNX_OK;
    });
}

int32_t
AddEntry(FnxCRL* p, const uint8_t serial[20], const SYSTEMTIME* time, int32_t reason, const SYSTEMTIME* invalidity)
{
    return guard([&] {
        // Allows -1 (no reason) through 10, leaving out 7, which is unassigned in the RFC 5280
        // CRLReason enumeration. For example, reason 7 or 11 yields FNX_E_ARGUMENT and adds
        // nothing.
        if (reason < -1 || reason > 10 || reason == 7) {
            return FNX_E_ARGUMENT;
        }
        CrlEntry e;
        e.serial = serialMagnitude(serial);
        e.revocationTime = timeFromRecord(time);
        e.reason = reason;
        if (invalidity) {
            e.invalidityDate = timeFromRecord(invalidity);
        }
        building(p).addEntry(std::move(e));
        return FNX_OK;
    });
}

int32_t SetDeltaPoint(FnxCRL* p, const uint16_t* url)
{
    return guard([&] {
        // Holds exactly one URI and replaces any freshest-CRL extension set or copied before.
        building(p).setExtension({oids::kFreshestCrl, false, encodeDistributionPoints({wideArg(url)})});
        return FNX_OK;
    });
}

int32_t CopyDeltaPoints(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] {
        // The issuer's extension is copied as it stands, with its criticality and encoded value.
        const Extension* ext = certModel(issuer).findExtension(oids::kFreshestCrl);
        if (!ext) {
            return FNX_NOT_PRESENT;
        }
        building(p).setExtension(*ext);
        return FNX_OK;
    });
}

int32_t SetIssuer(FnxCRL* p, FnxCertificate* issuer)
{
    return guard([&] {
        const X509Certificate& c = certModel(issuer);
        Crl& crl = building(p);
        // The list's issuer is the certificate's subject name, in its encoded form. An authority
        // key identifier is set only when the certificate carries a subject key identifier;
        // otherwise an earlier one stays.
        crl.setIssuer(c.subject().encoded());
        const auto ski = c.subjectKeyId();
        if (ski) {
            crl.setExtension({oids::kAuthorityKeyId, false, encodeAuthorityKeyId(*ski)});
        }
        return FNX_OK;
    });
}

int32_t Sign(FnxCRL* p, FnxPrivateKey* key, int32_t keyType)
{
    return guard([&] {
        // Goes through building(), so signing a fresh object also marks it decoded.
        signModel(building(p), key, keyType);
        return FNX_OK;
    });
}

} // namespace crlslots

namespace {

FNX_DEFINE_OPS(CrlObject, FNX_CRL_OPS, crlslots);

} // namespace

FnxCRL* newCrlObject()
{
    // Starts with no list, with decoded false until Decode or a builder call.
    return new CrlObject();
}

const Crl& crlModel(FnxCRL* p)
{
    // Applies the same state check as the slot getters, so other objects see FNX_E_STATE for an
    // unset list.
    return crlslots::model(p);
}

} // namespace fennix
