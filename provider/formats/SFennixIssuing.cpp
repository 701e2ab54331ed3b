// The issuing side: certificates made from requests, renewed for a new key, or re-issued.
#include "SFennixCmsSupport.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// These identifiers are compared against the entries of the extended-usage list in issue(). The
// stamp usage is the only one a DSTU key without the signature bit may keep.
constexpr const char* kStampUsage = "1.2.804.2.1.1.1.3.9";
constexpr const char* kOcspSigning = "1.3.6.1.5.5.7.3.9";
constexpr const char* kTimeStamping = "1.3.6.1.5.5.7.3.8";
// Access methods for the two access-point extensions: OCSP and CA issuers go in one, time-stamping
// in the other.
constexpr const char* kMethodOcsp = "1.3.6.1.5.5.7.48.1";
constexpr const char* kMethodCaIssuers = "1.3.6.1.5.5.7.48.2";
constexpr const char* kMethodTimeStamping = "1.3.6.1.5.5.7.48.3";

// Every optional field below treats null and empty text alike as absent.
bool given(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// Turns an empty string into null, so callers can pass buffer contents straight on and absent
// parts are left out.
const char* orNull(const char* text)
{
    return given(text) ? text : nullptr;
}

// UTF-16 code units with a trailing zero. Callers use data() within one call, where the temporary
// lives to the end of the full expression.
std::vector<uint16_t> wide(SFennix& f, const char* text)
{
    const std::u16string w = toWide(f, text);
    std::vector<uint16_t> out(w.begin(), w.end());
    out.push_back(0);
    return out;
}

// A new extension value of the model.
FnxExtensionValue* newValue(SFennix& f, int32_t classId, int32_t iid)
{
    return create<FnxExtensionValue>(f, classId, iid);
}

// Every extension is set through here. Failures are handed to check rather than returned.
void setValue(FnxCertificate* cert, const char* oid, bool critical, FnxExtensionValue* value)
{
    check(cert->ops->SetExtension(cert, oid, critical ? 1 : 0, value));
}

// The identifiers of a list of NUL-separated identifiers ending with an empty one.
std::vector<std::string> identifiers(const char* list)
{
    // A null list gives no identifiers; "a\0b\0\0" gives {"a", "b"}.
    std::vector<std::string> out;
    if (list == nullptr) {
        return out;
    }
    for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) {
        // Checked before each addition, so at most 257 identifiers are accepted and a longer list
        // fails.
        if (out.size() > 256) {
            fail();
        }
        out.emplace_back(p);
    }
    return out;
}

// What a certificate is issued with; texts in code page 1251, null or empty when absent.
struct Fields
{
    // When null, the certificate is signed with the request key's own type using issuerKey, and
    // qualified decides qualification.
    FnxCertificate* issuer = nullptr;
    FnxPrivateKey* issuerKey = nullptr;
    const DataBlob* request = nullptr;
    const uint8_t* serial = nullptr;
    const char* subject = nullptr; // null: the request's subject (issuing from the request alone)
    const SYSTEMTIME* notBefore = nullptr;
    const SYSTEMTIME* notAfter = nullptr;
    const SYSTEMTIME* keyStart = nullptr;
    const SYSTEMTIME* keyEnd = nullptr;
    const char* address = nullptr;
    const char* phone = nullptr;
    const char* dnsName = nullptr;
    const char* email = nullptr;
    // Passed with subtype to KeyUsageForSubjectType. Type 1 also marks the basic constraints as a
    // CA's.
    int32_t type = 0;
    int32_t subtype = 0;
    // Uses the format identifiers() reads: NUL-separated, ending with an empty entry.
    const char* ekuList = nullptr;
    const char* crl = nullptr;
    const char* deltaCrl = nullptr;
    const char* ocsp = nullptr;
    const char* caIssuers = nullptr;
    const char* tsp = nullptr;
    const char* codes[7] = {}; // EDRPOU, DRFO, NBU, SPFM, organisation, unit, user
    const char* uri = nullptr;
    // Used only when there is no issuer and the signing type is DSTU 4145; otherwise the issuer's
    // statements decide.
    int32_t qualified = 0;
    // Together with amount and currency, asks for the statements extension even when the
    // certificate is not qualified.
    int32_t hasLimit = 0;
    int32_t amount = 0;
    const char* currency = nullptr;
    // dual and agreement are passed to KeyUsageForSubjectType. agreement also narrows which
    // extended usages a DSTU key keeps.
    int32_t dual = 0;
    int32_t agreement = 0;
    // Passed with the CA flag to MakeUsageObject for the basic constraints.
    int32_t pathLength = 0;
    bool withRequestExtensions = false; // copy the request's extensions first, take its subject
};

// Builds, signs and encodes one certificate, returning 1 on success and 0 on a refusal. Extensions
// are added in a fixed order: key usage period, usages, policies, basic constraints, statements,
// alternative names, CRL points, access points and directory attributes. Signing and encoding come
// last.
int32_t issue(SFennixObject* self, const Fields& in, DataBlob* out)
{
    SFennix& f = SFennix::from(self);
    // A subject is needed unless the request supplies it, which happens only when its extensions
    // are taken too.
    if (in.issuerKey == nullptr || in.request == nullptr || in.serial == nullptr || in.notBefore == nullptr
        || in.notAfter == nullptr || out == nullptr || (in.subject == nullptr && !in.withRequestExtensions)) {
        return 0;
    }
    Ref<FnxCertificate> cert(create<FnxCertificate>(f, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE));
    int32_t keyType = 0;
    // Issued from the request alone, its signature must hold and its subject and extensions are taken.
    const int32_t parts = in.withRequestExtensions ? 1 | 2 | 4 | 8 : 1;
    // keyType receives the request key's type; only DSTU 4145 and RSA keys are accepted.
    if (cert->ops->TakeRequest(cert.get(), in.request, parts, &keyType) != FNX_OK
        || (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA)) {
        return 0;
    }

    // The issuing certificate: an RSA request under a DSTU 4145 authority goes to the authority's RSA partner,
    // whose prefix its serial then carries.
    FnxCertificate* issuer = in.issuer;
    uint8_t serial[20];
    // A local copy, since the serial may be remade below for the RSA partner.
    std::memcpy(serial, in.serial, 20);
    int32_t signingType = keyType;
    if (issuer != nullptr) {
        certificate(issuer);
        int32_t issuerType = 0;
        check(issuer->ops->GetPublicKeyType(issuer, &issuerType));
        // Only an RSA request under a non-RSA issuer switches. In every other case the given
        // issuer signs, using its own key type.
        if (issuerType != keyType && keyType == FNX_KEY_RSA) {
            issuer = issuer->ops->GetRSACertificate(issuer);
            if (issuer == nullptr) {
                return 0;
            }
            // Parts 1 to 3 of the given serial are rebuilt under the partner certificate into the
            // local copy.
            if (!MakeCertificateSerial(self,
                                       issuer,
                                       nullptr,
                                       GetSerialPart1(self, in.serial),
                                       GetSerialPart2(self, in.serial),
                                       GetSerialPart3(self, in.serial),
                                       serial)) {
                return 0;
            }
            issuerType = FNX_KEY_RSA;
        }
        // The certificate that will sign, after any switch, must allow certificate signing.
        if (!hasUsage(issuer, kUsageCertificateSigning)) {
            return 0;
        }
        signingType = issuerType;
    }

    FnxCertificate* c = cert.get();
    check(c->ops->SetSerial(c, serial));
    if (in.subject != nullptr) {
        check(c->ops->SetSubjectName(c, wide(f, in.subject).data()));
    }
    check(c->ops->SetValidity(c, in.notBefore, in.notAfter));
    check(c->ops->SetSubjectKeyId(c, nullptr, 0));
    check(c->ops->SetIssuer(c, issuer));

    // The private-key usage period is added, non-critical, only when both ends are given.
    if (in.keyStart != nullptr && in.keyEnd != nullptr) {
        Ref<FnxExtensionValue> period(newValue(f, FNX_CLASS_KEY_USAGE_PERIOD, FNX_IID_KEY_USAGE_PERIOD));
        check(period->ops->SetPeriod(period.get(), in.keyStart, in.keyEnd));
        setValue(c, "2.5.29.16", false, period.get());
    }

    int32_t usage = 0;
    // The base key usage follows the subject type. It may grow below through time-stamping and
    // OCSP entries.
    if (!KeyUsageForSubjectType(self, in.type, in.subtype, keyType, in.dual, in.agreement, &usage)) {
        return 0;
    }
    Ref<FnxExtensionValue> eku(newValue(f, FNX_CLASS_EXT_KEY_USAGE, FNX_IID_EXT_KEY_USAGE));
    bool anyUsage = false;
    for (const std::string& oid : identifiers(in.ekuList)) {
        if (keyType == FNX_KEY_DSTU4145) {
            // TLS server, TLS client and smart-card logon entries are never put in a DSTU
            // certificate.
            if (oid == "1.3.6.1.5.5.7.3.1" || oid == "1.3.6.1.5.5.7.3.2" || oid == "1.3.6.1.4.1.311.20.2.2") {
                continue;
            }
            // A key that only agrees keys carries no extended key usage, not even the stamp's.
            const bool agreementOnly = in.agreement != 0 && (usage & kUsageSignature) == 0;
            // Without the signature bit only the stamp usage survives. A key-agreement-only key
            // with agreement set drops every entry, the stamp included.
            if (agreementOnly || (oid != kStampUsage && (usage & kUsageSignature) == 0)) {
                continue;
            }
        }
        check(eku->ops->AddPolicy(eku.get(), oid.c_str()));
        anyUsage = true;
        int32_t more = 0;
        // Time-stamping and OCSP signing each add the usage of subject type 2 with subtype 2 or 3
        // respectively, so the key usage fits those roles.
        if (oid == kTimeStamping || oid == kOcspSigning) {
            const int32_t subtype = oid == kTimeStamping ? 2 : 3;
            if (!KeyUsageForSubjectType(self, 2, subtype, keyType, in.dual, in.agreement, &more)) {
                return 0;
            }
            usage |= more;
        }
    }
    // The extended usage extension appears only if an entry survived the filter. The key usage
    // below is always set, and critical.
    if (anyUsage) {
        setValue(c, "2.5.29.37", false, eku.get());
    }
    Ref<FnxExtensionValue> keyUsage(newValue(f, FNX_CLASS_KEY_USAGE, FNX_IID_KEY_USAGE));
    check(keyUsage->ops->SetKeyUsage(keyUsage.get(), usage));
    setValue(c, "2.5.29.15", true, keyUsage.get());

    bool qualified = false;
    // Qualification applies only to DSTU 4145 signing; an RSA-signed certificate never gets the
    // policy or the qualified mark.
    if (signingType == FNX_KEY_DSTU4145) {
        if (issuer == nullptr) {
            qualified = in.qualified != 0;
        } else {
            int32_t compliance = 0;
            // With an issuer, the issuer's compliance statement decides and the qualified field is
            // not consulted.
            qualified = GetCertificateQCStatements(self, issuer, &compliance, nullptr, nullptr, nullptr) && compliance;
        }
    }
    if (qualified) {
        Ref<FnxExtensionValue> policies;
        if (!MakePolicyExtension(self, 1, policies.out())) {
            return 0;
        }
        setValue(c, "2.5.29.32", false, policies.get());
    }

    Ref<FnxExtensionValue> constraints;
    // Basic constraints are always set and critical; only subject type 1 is marked as a CA.
    if (!MakeUsageObject(self, in.type == 1 ? 1 : 0, in.pathLength, constraints.out())) {
        return 0;
    }
    setValue(c, "2.5.29.19", true, constraints.get());

    // The statements carry the qualified mark, the limit, or both.
    if (qualified || in.hasLimit) {
        Ref<FnxExtensionValue> statements;
        if (!MakeTextAttributeObject(
                self, qualified ? 1 : 0, in.hasLimit, in.amount, orNull(in.currency), statements.out())) {
            return 0;
        }
        setValue(c, "1.3.6.1.5.5.7.1.3", false, statements.get());
    }

    // Alternative names are added only when at least one is given; empty ones are passed as null.
    if (given(in.address) || given(in.phone) || given(in.dnsName) || given(in.email) || given(in.uri)) {
        Ref<FnxExtensionValue> names;
        if (!MakeAltNames(self,
                          orNull(in.address),
                          orNull(in.phone),
                          orNull(in.dnsName),
                          orNull(in.email),
                          orNull(in.uri),
                          names.out())) {
            return 0;
        }
        setValue(c, "2.5.29.17", false, names.get());
    }

    // Given CRL addresses take the place of the issuer's. Only when neither is given are both
    // copied from the issuer, and an issuer lacking one is not an error.
    if (given(in.crl) || given(in.deltaCrl)) {
        // Pairs each address with its extension: the full CRL list and the delta list.
        const std::pair<const char*, const char*> points[] = {{in.crl, "2.5.29.31"}, {in.deltaCrl, "2.5.29.46"}};
        for (const auto& [url, oid] : points) {
            if (given(url)) {
                Ref<FnxExtensionValue> list(newValue(f, FNX_CLASS_CRL_POINTS, FNX_IID_CRL_POINTS));
                check(list->ops->AddAccessPoint(list.get(), nullptr, wide(f, url).data()));
                setValue(c, oid, false, list.get());
            }
        }
    } else if (issuer != nullptr) {
        for (const char* oid : {"2.5.29.31", "2.5.29.46"}) {
            const int32_t rc = c->ops->CopyExtension(c, issuer, oid);
            if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
                return 0;
            }
        }
    }

    // OCSP and CA-issuer entries share one non-critical authority access extension.
    if (given(in.ocsp) || given(in.caIssuers)) {
        Ref<FnxExtensionValue> access(newValue(f, FNX_CLASS_ACCESS_POINTS, FNX_IID_ACCESS_POINTS));
        if (given(in.ocsp)) {
            check(access->ops->AddAccessPoint(access.get(), kMethodOcsp, wide(f, in.ocsp).data()));
        }
        if (given(in.caIssuers)) {
            check(access->ops->AddAccessPoint(access.get(), kMethodCaIssuers, wide(f, in.caIssuers).data()));
        }
        setValue(c, "1.3.6.1.5.5.7.1.1", false, access.get());
    }
    if (given(in.tsp)) {
        // Issued from the request alone, the request's own entries other than time-stamping stay.
        Ref<FnxExtensionValue> access(newValue(f, FNX_CLASS_ACCESS_POINTS, FNX_IID_ACCESS_POINTS));
        if (in.withRequestExtensions) {
            Block held(f);
            int32_t critical = 0;
            // Reads the copy taken from the request. Its time-stamping entries are removed so the
            // new address replaces them rather than adding a second one, and any error other than
            // absence fails.
            const int32_t rc = c->ops->GetExtension(c, "1.3.6.1.5.5.7.1.11", &critical, &held);
            if (rc == FNX_OK) {
                check(access->ops->Decode(access.get(), &held.blob()));
                check(access->ops->RemoveAccessPoints(access.get(), kMethodTimeStamping));
            } else if (rc != FNX_NOT_PRESENT) {
                return 0;
            }
        }
        if (given(in.tsp)) {
            check(access->ops->AddAccessPoint(access.get(), kMethodTimeStamping, wide(f, in.tsp).data()));
        }
        setValue(c, "1.3.6.1.5.5.7.1.11", false, access.get());
    }

    // Directory attributes appear when any of the seven codes is non-empty.
    bool anyCode = false;
    for (const char* code : in.codes) {
        anyCode = anyCode || given(code);
    }
    if (anyCode) {
        Ref<FnxExtensionValue> attributes;
        if (!MakeSubjectDirectoryAttributes(self,
                                            orNull(in.codes[0]),
                                            orNull(in.codes[1]),
                                            orNull(in.codes[2]),
                                            orNull(in.codes[3]),
                                            orNull(in.codes[4]),
                                            orNull(in.codes[5]),
                                            orNull(in.codes[6]),
                                            attributes.out())) {
            return 0;
        }
        setValue(c, "2.5.29.9", false, attributes.get());
    }

    // Signed only after every extension is in place, with the key type chosen above.
    if (c->ops->Sign(c, in.issuerKey, signingType) != FNX_OK) {
        return 0;
    }
    return c->ops->Encode(c, out) == FNX_OK ? 1 : 0;
}

} // namespace

// Issues with an explicit subject; a null subject returns 0. So the request-alone path of issue()
// is never taken here, and every extension comes from the arguments.
int32_t IssueCertificate(SFennixObject* self,
                         FnxCertificate* issuer,
                         FnxPrivateKey* issuerKey,
                         const DataBlob* request,
                         const uint8_t* serial,
                         const char* subject,
                         const SYSTEMTIME* notBefore,
                         const SYSTEMTIME* notAfter,
                         const SYSTEMTIME* keyStart,
                         const SYSTEMTIME* keyEnd,
                         const char* address,
                         const char* phone,
                         const char* dnsName,
                         const char* email,
                         int32_t type,
                         int32_t subtype,
                         const char* ekuList,
                         const char* crl,
                         const char* deltaCrl,
                         const char* ocsp,
                         const char* caIssuers,
                         const char* tsp,
                         const char* edrpou,
                         const char* drfo,
                         const char* nbu,
                         const char* spfm,
                         const char* orgCode,
                         const char* unitCode,
                         const char* userCode,
                         const char* uri,
                         int32_t qualified,
                         int32_t hasLimit,
                         int32_t amount,
                         const char* currency,
                         int32_t dual,
                         int32_t agreement,
                         int32_t pathLength,
                         DataBlob* out)
{
    return guard([&]() -> int32_t {
        Fields in;
        in.issuer = issuer;
        in.issuerKey = issuerKey;
        in.request = request;
        in.serial = serial;
        in.subject = subject;
        in.notBefore = notBefore;
        in.notAfter = notAfter;
        in.keyStart = keyStart;
        in.keyEnd = keyEnd;
        in.address = address;
        in.phone = phone;
        in.dnsName = dnsName;
        in.email = email;
        in.type = type;
        in.subtype = subtype;
        in.ekuList = ekuList;
        in.crl = crl;
        in.deltaCrl = deltaCrl;
        in.ocsp = ocsp;
        in.caIssuers = caIssuers;
        in.tsp = tsp;
        // The order matters: issue() hands codes to MakeSubjectDirectoryAttributes in exactly this
        // order.
        const char* codes[7] = {edrpou, drfo, nbu, spfm, orgCode, unitCode, userCode};
        std::memcpy(in.codes, codes, sizeof codes);
        in.uri = uri;
        in.qualified = qualified;
        in.hasLimit = hasLimit;
        in.amount = amount;
        in.currency = currency;
        in.dual = dual;
        in.agreement = agreement;
        in.pathLength = pathLength;
        if (subject == nullptr) {
            return 0;
        }
        return issue(self, in, out);
    });
}

namespace {

// A registration block's text: NUL-terminated within its field.
std::string blockText(const uint8_t* block, size_t offset, size_t size)
{
    // Bounded by size, so a field with no terminator gives exactly size characters.
    const char* p = reinterpret_cast<const char*>(block + offset);
    return std::string(p, strnlen(p, size));
}

// Reads four bytes little-endian, so 01 02 00 00 gives 513. The caller must keep offset + 4 within
// the record.
uint32_t recordWord(const DataBlob* record, size_t offset)
{
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) {
        v = (v << 8) | record->data[offset + static_cast<size_t>(b)];
    }
    return v;
}

// A text of the record header (offset and length with terminator at `field`); empty when absent.
std::string recordText(const DataBlob* record, size_t field)
{
    // Offset and length are widened to 64 bits so their sum cannot wrap; a text running past the
    // record's end fails.
    const uint64_t offset = recordWord(record, field);
    const uint64_t length = recordWord(record, field + 4);
    if (length == 0) {
        return {};
    }
    if (offset + length > static_cast<uint64_t>(record->length)) {
        fail();
    }
    const char* p = reinterpret_cast<const char*>(record->data + offset);
    // The text ends at its first NUL or after length bytes, whichever comes first.
    return std::string(p, strnlen(p, static_cast<size_t>(length)));
}

bool isZero(const SYSTEMTIME* t)
{
    // A null time, or one with every field zero, counts as absent.
    static const SYSTEMTIME zero{};
    return t == nullptr || std::memcmp(t, &zero, sizeof zero) == 0;
}

} // namespace

// Issues the n-th request of a registration record. Addresses found in the record take precedence
// over the default arguments, which fill in only when the record lacks them.
int32_t IssueCertificateFromRecord(SFennixObject* self,
                                   FnxCertificate* issuer,
                                   FnxPrivateKey* issuerKey,
                                   const DataBlob* record,
                                   int32_t n,
                                   int32_t serialWord3,
                                   const char* defaultCrl,
                                   const char* defaultDeltaCrl,
                                   const char* defaultOcsp,
                                   const char* caIssuers,
                                   const char* defaultTsp,
                                   DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // The fixed header is read up to byte 179: words at 128, 136, 168 and 172, currency at
        // 176. Hence at least 180 bytes are required.
        if (record == nullptr || record->data == nullptr || record->length < 180) {
            return 0;
        }
        DataBlob request{0, nullptr};
        int32_t type = 0, subtype = 0, keyType = 0, usage = 0;
        const char* crl = nullptr;
        const char* deltaCrl = nullptr;
        // crl and deltaCrl stay null unless the entry carries its own.
        if (!GetRequestRecordEntry(self, record, n, &request, &type, &subtype, &keyType, &usage, &crl, &deltaCrl)) {
            return 0;
        }
        // Filled by GetRequestRecordFields; the fixed offsets below read texts and words out of
        // it.
        uint8_t block[2194] = {};
        const SYSTEMTIME *notBefore = nullptr, *notAfter = nullptr, *keyStart = nullptr, *keyEnd = nullptr;
        const char* ekuList = nullptr;
        if (!GetRequestRecordFields(self, record, block, &notBefore, &notAfter, &keyStart, &keyEnd, &ekuList)) {
            return 0;
        }
        uint32_t version = 0;
        // Copied in host byte order, unlike recordWord. Fields from 1834 on are read only from
        // version 2, and the last one only from version 3.
        std::memcpy(&version, block + 1830, 4);
        const std::string ocsp = recordText(record, 128);
        const std::string tsp = recordText(record, 136);
        int32_t registration = 0;
        std::memcpy(&registration, block, 4);

        uint8_t serial[20] = {};
        // The serial is built from the subject type, the registration number and serialWord3.
        if (!MakeCertificateSerial(self, issuer, nullptr, type, registration, serialWord3, serial)) {
            return 0;
        }
        // The registration number, in decimal, becomes the first part of the composed name.
        const std::string number = std::to_string(registration);
        const std::string cn = blockText(block, 4, 65), locality = blockText(block, 69, 129),
                          state = blockText(block, 198, 129), organisation = blockText(block, 327, 65),
                          unit = blockText(block, 392, 65), title = blockText(block, 457, 65),
                          address = blockText(block, 522, 129), phone = blockText(block, 651, 33),
                          surname = blockText(block, 684, 41), givenName = blockText(block, 725, 33),
                          email = blockText(block, 758, 129), dns = blockText(block, 887, 257),
                          edrpou = blockText(block, 1144, 11), drfo = blockText(block, 1155, 11),
                          nbu = blockText(block, 1166, 7), spfm = blockText(block, 1173, 657);
        const std::string orgCode = version >= 2 ? blockText(block, 1834, 33) : std::string();
        const std::string unitCode = version >= 2 ? blockText(block, 1867, 33) : std::string();
        const std::string userCode = version >= 2 ? blockText(block, 1900, 37) : std::string();
        const std::string uri = version >= 3 ? blockText(block, 1937, 257) : std::string();
        char subject[SFNX_NAME_TEXT_SIZE] = {};
        ComposeName(self,
                    number.c_str(),
                    "UA",
                    state.c_str(),
                    locality.c_str(),
                    organisation.c_str(),
                    unit.c_str(),
                    cn.c_str(),
                    surname.c_str(),
                    givenName.c_str(),
                    title.c_str(),
                    subject);
        // A name that composes to nothing fails the issue.
        if (subject[0] == '\0') {
            return 0;
        }
        const bool dstu = keyType == FNX_KEY_DSTU4145;
        // Agreement and dual apply only to DSTU keys. A usage with both signature and agreement
        // bits gives dual 1 and agreement 1.
        const int32_t agreement = dstu && (usage & kUsageKeyAgreement) != 0 ? 1 : 0;
        const int32_t dual = dstu && (usage & kUsageSignature) != 0 && (usage & kUsageKeyAgreement) != 0 ? 1 : 0;
        const int32_t hasLimit = static_cast<int32_t>(recordWord(record, 168));
        const int32_t amount = static_cast<int32_t>(recordWord(record, 172));
        char currency[4] = {};
        // Three currency bytes; the fourth stays zero as the terminator.
        std::memcpy(currency, record->data + 176, 3);
        // An empty identifier list for a record that carries none; identifiers() stops at its
        // first byte.
        const std::string emptyList(2, '\0');
        (void)f;
        // qualified is always 1 and pathLength always 0 for record issues, and caIssuers always
        // comes from the argument.
        return IssueCertificate(self,
                                issuer,
                                issuerKey,
                                &request,
                                serial,
                                subject,
                                notBefore,
                                notAfter,
                                isZero(keyStart) ? nullptr : keyStart,
                                isZero(keyEnd) ? nullptr : keyEnd,
                                orNull(address.c_str()),
                                orNull(phone.c_str()),
                                orNull(dns.c_str()),
                                orNull(email.c_str()),
                                type,
                                subtype,
                                ekuList ? ekuList : emptyList.c_str(),
                                crl ? crl : defaultCrl,
                                deltaCrl ? deltaCrl : defaultDeltaCrl,
                                ocsp.empty() ? defaultOcsp : ocsp.c_str(),
                                caIssuers,
                                tsp.empty() ? defaultTsp : tsp.c_str(),
                                orNull(edrpou.c_str()),
                                orNull(drfo.c_str()),
                                orNull(nbu.c_str()),
                                orNull(spfm.c_str()),
                                orNull(orgCode.c_str()),
                                orNull(unitCode.c_str()),
                                orNull(userCode.c_str()),
                                orNull(uri.c_str()),
                                1,
                                hasLimit != 0 ? 1 : 0,
                                amount,
                                hasLimit != 0 ? currency : nullptr,
                                dual,
                                agreement,
                                0,
                                out);
    });
}

namespace {

// Seconds since 1970 of a UTC time, and back.
int64_t secondsOf(const SYSTEMTIME& t)
{
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    // timegm reads the fields as UTC. Milliseconds and day of week play no part.
    return static_cast<int64_t>(timegm(&tm));
}

SYSTEMTIME timeOf(int64_t seconds)
{
    const auto secs = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Times whose year falls outside 1 to 9999, or that gmtime_r cannot convert, fail.
    if (gmtime_r(&secs, &tm) == nullptr || tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 1) {
        fail();
    }
    // Milliseconds stay zero.
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.wDay = static_cast<uint16_t>(tm.tm_mday);
    st.wHour = static_cast<uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<uint16_t>(tm.tm_min);
    st.wSecond = static_cast<uint16_t>(tm.tm_sec);
    return st;
}

} // namespace

// Issues a certificate for a new request. It carries over the old certificate's subject,
// addresses, codes, extended usages, CRL and access points and limit. The serial word 3 and the
// usage flags come from the arguments.
int32_t RenewCertificate(SFennixObject* self,
                         FnxCertificate* issuer,
                         FnxPrivateKey* issuerKey,
                         const DataBlob* request,
                         FnxCertificate* old,
                         int32_t serialWord3,
                         int32_t usageFlags,
                         int32_t keepEndDates,
                         DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(old);
        // An issuer is required, so issue() takes qualification from the issuer's statements.
        if (issuer == nullptr) {
            return 0;
        }
        SYSTEMTIME notBefore{}, notAfter{}, keyStart{}, keyEnd{};
        if (old->ops->GetValidity(old, &notBefore, &notAfter) != FNX_OK
            || old->ops->GetPrivateKeyUsagePeriod(old, &keyStart, &keyEnd) != FNX_OK) {
            return 0;
        }
        SYSTEMTIME now{};
        nowUtc(&now);
        // Milliseconds are zeroed so the new start is in whole seconds.
        now.wMilliseconds = 0;
        SYSTEMTIME newNotAfter = notAfter, newKeyEnd = keyEnd;
        // Without keepEndDates both periods keep their old length, counted from now: an old
        // validity of 31,536,000 seconds ends that many seconds after now. With it, the old end
        // dates stay while the starts move to now.
        if (!keepEndDates) {
            const int64_t start = secondsOf(now);
            newNotAfter = timeOf(start + (secondsOf(notAfter) - secondsOf(notBefore)));
            newKeyEnd = timeOf(start + (secondsOf(keyEnd) - secondsOf(keyStart)));
        }

        char subject[SFNX_NAME_TEXT_SIZE] = {}, address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {},
             dns[SFNX_DNS_SIZE] = {}, email[SFNX_EMAIL_SIZE] = {};
        char codes[7][SFNX_CODE_SIZE] = {};
        char uri[SFNX_URL_SIZE] = {};
        if (!GetCertificateSubjectInfo(self,
                                       old,
                                       subject,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       address,
                                       phone,
                                       dns,
                                       email,
                                       codes[0],
                                       codes[1],
                                       codes[2],
                                       codes[3],
                                       codes[4],
                                       codes[5],
                                       codes[6],
                                       uri)) {
            return 0;
        }
        int32_t type = 0, subtype = 0, keyType = 0;
        uint8_t oldSerial[20] = {};
        if (!GetCertificateSubjectType(self, old, &type, &subtype) || old->ops->GetSerial(old, oldSerial) != FNX_OK
            || old->ops->GetPublicKeyType(old, &keyType) != FNX_OK) {
            return 0;
        }
        char crl[SFNX_URL_SIZE] = {}, deltaCrl[SFNX_URL_SIZE] = {};
        // Return values are not checked. A missing point leaves its buffer empty, and orNull turns
        // it into null; when both are missing, issue() copies the issuer's points.
        GetCertificateCRLPoint(self, old, 0, crl);
        GetCertificateCRLPoint(self, old, 1, deltaCrl);
        std::string ekus;
        char oid[SFNX_OID_SIZE];
        // Gathers the identifiers in the NUL-separated form identifiers() reads, closed by an
        // extra NUL.
        for (int32_t i = 0; GetCertificateExtKeyUsage(self, old, i, oid) == 1; ++i) {
            ekus += oid;
            ekus.push_back('\0');
        }
        ekus.push_back('\0');
        int32_t hasLimit = 0, limit = 0;
        char currency[SFNX_CURRENCY_SIZE] = {};
        // A certificate without readable statements is renewed without a limit.
        if (!GetCertificateQCStatements(self, old, nullptr, &hasLimit, &limit, currency)) {
            hasLimit = 0;
        }
        char ocsp[SFNX_URL_SIZE] = {}, caIssuers[SFNX_URL_SIZE] = {}, tsp[SFNX_URL_SIZE] = {};
        if (!GetCertificateAccessPoints(self, old, ocsp, caIssuers, tsp)) {
            ocsp[0] = caIssuers[0] = tsp[0] = '\0';
        }
        uint8_t serial[20];
        // The new serial keeps part 2 of the old serial.
        if (!MakeCertificateSerial(self, issuer, nullptr, type, GetSerialPart2(self, oldSerial), serialWord3, serial)) {
            return 0;
        }
        const bool dstu = keyType == FNX_KEY_DSTU4145;
        // Agreement and dual come from usageFlags, not from the old certificate.
        const int32_t agreement = dstu && (usageFlags & kUsageKeyAgreement) != 0 ? 1 : 0;
        const int32_t dual =
            dstu && (usageFlags & kUsageSignature) != 0 && (usageFlags & kUsageKeyAgreement) != 0 ? 1 : 0;
        return IssueCertificate(self,
                                issuer,
                                issuerKey,
                                request,
                                serial,
                                subject,
                                &now,
                                &newNotAfter,
                                &now,
                                &newKeyEnd,
                                orNull(address),
                                orNull(phone),
                                orNull(dns),
                                orNull(email),
                                type,
                                subtype,
                                ekus.c_str(),
                                orNull(crl),
                                orNull(deltaCrl),
                                orNull(ocsp),
                                orNull(caIssuers),
                                orNull(tsp),
                                orNull(codes[0]),
                                orNull(codes[1]),
                                orNull(codes[2]),
                                orNull(codes[3]),
                                orNull(codes[4]),
                                orNull(codes[5]),
                                orNull(codes[6]),
                                orNull(uri),
                                1,
                                hasLimit,
                                limit,
                                orNull(currency),
                                dual,
                                agreement,
                                0,
                                out);
    });
}

// Takes no subject, addresses or codes. With withRequestExtensions set, issue() takes the subject
// and extensions from the request.
int32_t IssueCertificateEx(SFennixObject* self,
                           FnxCertificate* issuer,
                           FnxPrivateKey* issuerKey,
                           const DataBlob* request,
                           const uint8_t* serial,
                           const SYSTEMTIME* notBefore,
                           const SYSTEMTIME* notAfter,
                           const SYSTEMTIME* keyStart,
                           const SYSTEMTIME* keyEnd,
                           int32_t type,
                           int32_t subtype,
                           const char* ekuList,
                           const char* crl,
                           const char* deltaCrl,
                           const char* ocsp,
                           const char* caIssuers,
                           const char* tsp,
                           int32_t qualified,
                           int32_t hasLimit,
                           int32_t amount,
                           const char* currency,
                           int32_t dual,
                           int32_t agreement,
                           int32_t pathLength,
                           DataBlob* out)
{
    return guard([&]() -> int32_t {
        Fields in;
        in.issuer = issuer;
        in.issuerKey = issuerKey;
        in.request = request;
        in.serial = serial;
        in.notBefore = notBefore;
        in.notAfter = notAfter;
        in.keyStart = keyStart;
        in.keyEnd = keyEnd;
        in.type = type;
        in.subtype = subtype;
        in.ekuList = ekuList;
        in.crl = crl;
        in.deltaCrl = deltaCrl;
        in.ocsp = ocsp;
        in.caIssuers = caIssuers;
        in.tsp = tsp;
        in.qualified = qualified;
        in.hasLimit = hasLimit;
        in.amount = amount;
        in.currency = currency;
        in.dual = dual;
        in.agreement = agreement;
        in.pathLength = pathLength;
        in.withRequestExtensions = true;
        return issue(self, in, out);
    });
}

// Re-signs an existing certificate under issuer. It is decoded as is; validity, serial, CRL
// points, CA constraints and qualification are replaced as asked, and every other part is kept.
int32_t ReissueCertificate(SFennixObject* self,
                           const DataBlob* certificateBlob,
                           FnxPrivateKey* issuerKey,
                           FnxCertificate* issuer,
                           const SYSTEMTIME* notBefore,
                           const SYSTEMTIME* notAfter,
                           const uint8_t* serial,
                           int32_t qualified,
                           const char* crl,
                           const char* deltaCrl,
                           int32_t makeCA,
                           DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        certificate(issuer);
        // The issuer must allow certificate signing; a null blob, key or output returns 0.
        if (certificateBlob == nullptr || issuerKey == nullptr || out == nullptr
            || !hasUsage(issuer, kUsageCertificateSigning)) {
            return 0;
        }
        Ref<FnxCertificate> cert(create<FnxCertificate>(f, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE));
        FnxCertificate* c = cert.get();
        if (c->ops->Decode(c, certificateBlob) != FNX_OK) {
            return 0;
        }
        // Validity changes only when both ends are given; a null serial keeps the old one.
        if (notBefore != nullptr && notAfter != nullptr) {
            check(c->ops->SetValidity(c, notBefore, notAfter));
        }
        if (serial != nullptr) {
            check(c->ops->SetSerial(c, serial));
        }
        // As in issue(), given addresses set the points; otherwise both are copied from the
        // issuer, and absence there is not an error.
        if (given(crl) || given(deltaCrl)) {
            const std::pair<const char*, const char*> points[] = {{crl, "2.5.29.31"}, {deltaCrl, "2.5.29.46"}};
            for (const auto& [url, oid] : points) {
                if (given(url)) {
                    Ref<FnxExtensionValue> list(newValue(f, FNX_CLASS_CRL_POINTS, FNX_IID_CRL_POINTS));
                    check(list->ops->AddAccessPoint(list.get(), nullptr, wide(f, url).data()));
                    setValue(c, oid, false, list.get());
                }
            }
        } else {
            for (const char* oid : {"2.5.29.31", "2.5.29.46"}) {
                const int32_t rc = c->ops->CopyExtension(c, issuer, oid);
                if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
                    return 0;
                }
            }
        }
        // makeCA adds a critical CA basic constraint, passing 0 as the path length as issue()
        // does.
        if (makeCA) {
            Ref<FnxExtensionValue> constraints;
            if (!MakeUsageObject(self, 1, 0, constraints.out())) {
                return 0;
            }
            setValue(c, "2.5.29.19", true, constraints.get());
        }
        // The qualified argument can only add qualification; otherwise the issuer's compliance
        // statement decides.
        bool isQualified = qualified != 0;
        if (!isQualified) {
            int32_t compliance = 0;
            isQualified =
                GetCertificateQCStatements(self, issuer, &compliance, nullptr, nullptr, nullptr) && compliance;
        }
        if (isQualified) {
            Ref<FnxExtensionValue> policies, statements;
            if (!MakePolicyExtension(self, 1, policies.out())
                || !MakeTextAttributeObject(self, 1, 0, 0, nullptr, statements.out())) {
                return 0;
            }
            setValue(c, "2.5.29.32", false, policies.get());
            setValue(c, "1.3.6.1.5.5.7.1.3", false, statements.get());
        } else {
            // When not qualified, both extensions are set with a null value.
            setValue(c, "2.5.29.32", false, nullptr);
            setValue(c, "1.3.6.1.5.5.7.1.3", false, nullptr);
        }
        check(c->ops->SetIssuer(c, issuer));
        // Always signed as DSTU 4145, whatever the issuer's key type.
        if (c->ops->Sign(c, issuerKey, FNX_KEY_DSTU4145) != FNX_OK) {
            return 0;
        }
        return c->ops->Encode(c, out) == FNX_OK ? 1 : 0;
    });
}

} // namespace nostrel::sfennix
