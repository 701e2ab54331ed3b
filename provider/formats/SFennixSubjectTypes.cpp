// Roles of the certification authority's certificates (subject types), their key usages, and expiry.
#include "SFennix.h"
#include "SFennixOperations.h"

#include "platform/SystemTime.h"
#include "platform/Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

constexpr const char* kCmp = "1.3.6.1.4.1.19398.1.1.8.1";
constexpr const char* kRegistrar = "1.3.6.1.4.1.19398.1.1.8.2";
constexpr const char* kTsp = "1.3.6.1.5.5.7.3.8";
constexpr const char* kOcsp = "1.3.6.1.5.5.7.3.9";
constexpr const char* kDvcs = "1.3.6.1.5.5.7.3.10";

// Holds the flags collected from one certificate. ca comes from basic constraints; each other flag
// is set when its identifier appears among the extended key usages.
struct Role
{
    bool ca = false;
    bool cmp = false;
    bool tsp = false;
    bool ocsp = false;
    bool dvcs = false;
    bool registrar = false;

    // Counts the server flags. GetCertificateSubjectType uses this count to choose between subtype
    // 0 (more than one server flag) and a specific subtype (exactly one).
    int serverRoles() const { return int(cmp) + int(tsp) + int(ocsp) + int(dvcs); }
};

// Basic constraints give the CA flag (absent: 0); extended key usages give the role identifiers.
bool readRole(FnxCertificate* cert, Role& role)
{
    int32_t ca = 0, hasLength = 0, length = 0;
    const int32_t bc = cert->ops->GetBasicConstraints(cert, &ca, &hasLength, &length);
    // Any basic-constraints error other than absence fails the whole read.
    if (bc == FNX_OK) {
        role.ca = ca != 0;
    } else if (bc != FNX_NOT_PRESENT) {
        return false;
    }
    int32_t count = 0;
    const int32_t rc = cert->ops->GetExtKeyUsageCount(cert, &count);
    // A missing extended-key-usage list is not an error. The role then keeps only its ca flag, so
    // a non-CA certificate without the list is classified as type 4.
    if (rc == FNX_NOT_PRESENT) {
        return true;
    }
    if (rc != FNX_OK) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        char oid[SFNX_OID_SIZE];
        if (cert->ops->GetExtKeyUsage(cert, i, oid, sizeof oid) != FNX_OK) {
            return false;
        }
        // Each match is ORed in, so the order and duplicates of identifiers do not matter, and
        // unknown identifiers are ignored.
        role.cmp |= std::strcmp(oid, kCmp) == 0;
        role.tsp |= std::strcmp(oid, kTsp) == 0;
        role.ocsp |= std::strcmp(oid, kOcsp) == 0;
        role.dvcs |= std::strcmp(oid, kDvcs) == 0;
        role.registrar |= std::strcmp(oid, kRegistrar) == 0;
    }
    return true;
}

// Type 1 needs the CA flag. Type 2 takes subtype 0 for any server flag and 1 to 4 for one specific
// flag. Types 3 and 4 exclude CA and server flags and differ by registrar. The subtype is ignored
// except for type 2. Example: a CA certificate with TSP usage fits 1 and 2/2, but neither 3 nor 4.
bool fits(const Role& role, int32_t type, int32_t subtype)
{
    switch (type) {
    case 1:
        return role.ca;
    case 2:
        switch (subtype) {
        case 0:
            return role.serverRoles() > 0;
        case 1:
            return role.cmp;
        case 2:
            return role.tsp;
        case 3:
            return role.ocsp;
        case 4:
            return role.dvcs;
        default:
            return false;
        }
    case 3:
        return !role.ca && role.registrar && role.serverRoles() == 0;
    case 4:
        return !role.ca && !role.registrar && role.serverRoles() == 0;
    default:
        return false;
    }
}

int32_t ofSubjectType(int32_t type, int32_t subtype, FnxCertificate* cert)
{
    Role role;
    // An unreadable role gives 0, the same as a mismatch.
    return readRole(certificate(cert), role) && fits(role, type, subtype) ? 1 : 0;
}

struct RoleName
{
    const char* identifier;
    const char* display;
    const char* lowercase;
};

// Returns an identifier, a display text and a lowercase display text. Unknown pairs fall back to
// kUndefined. Type 3 subtypes 0 and 1 share all three; subtype 2 keeps the identifier but has
// different texts.
RoleName roleName(int32_t type, int32_t subtype)
{
    static const RoleName kUndefined = {"C", "Невизначений", "невизначений"};
    switch (type) {
    case 1:
        return {"CA", "ЦСК", "ЦСК"};
    case 2:
        switch (subtype) {
        case 0:
            return {"CAServer", "Сервер ЦСК", "сервер ЦСК"};
        case 1:
            return {"CACMPServer", "CMP-сервер", "CMP-сервер"};
        case 2:
            return {"CATSPServer", "TSP-сервер", "TSP-сервер"};
        case 3:
            return {"CAOCSPServer", "OCSP-сервер", "OCSP-сервер"};
        case 4:
            return {"CADVCSServer", "DVCS-сервер", "DVCS-сервер"};
        default:
            return kUndefined;
        }
    case 3:
        if (subtype == 0 || subtype == 1) {
            return {"RAAdministrator", "Адміністратор реєстрації", "адміністратор реєстрації"};
        }
        if (subtype == 2) {
            return {"RAAdministrator", "Віддалений адміністратор реєстрації", "віддалений адміністратор реєстрації"};
        }
        return kUndefined;
    case 4:
        return {"EU", "Користувач ЦСК", "користувач ЦСК"};
    default:
        return kUndefined;
    }
}

void nowUtc(SYSTEMTIME& out)
{
    platform::SYSTEMTIME now{};
    platform::GetSystemTime(&now);
    // memcpy copies sizeof out bytes from the platform struct, so the two types must match in size
    // and field layout.
    std::memcpy(&out, &now, sizeof out);
}

int32_t expiredAt(SFennixObject* self, FnxCertificate* cert, const SYSTEMTIME& time, int32_t* expired)
{
    *expired = 0;
    SYSTEMTIME notBefore{}, notAfter{};
    if (cert->ops->GetValidity(cert, &notBefore, &notAfter) != FNX_OK) {
        return 0;
    }
    *expired = (CompareTimes(self, &time, &notBefore) < 0 || CompareTimes(self, &time, &notAfter) > 0) ? 1 : 0;
    return 1;
}

} // namespace

int32_t GetCertificateSubjectType(SFennixObject* self, FnxCertificate* cert, int32_t* type, int32_t* subtype)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        Role role;
        // The role is read before the outputs are checked; an unreadable certificate or a null
        // output gives 0.
        if (!readRole(certificate(cert), role) || type == nullptr || subtype == nullptr) {
            return 0;
        }
        // The CA flag wins over server usages, and server usages win over registrar. Example: a
        // non-CA certificate with TSP and OCSP gives 2/0, with only OCSP gives 2/3, and with only
        // registrar gives 3/0.
        if (role.ca) {
            *type = 1;
            *subtype = 0;
        } else if (role.serverRoles() > 0) {
            *type = 2;
            if (role.serverRoles() > 1) {
                *subtype = 0;
            } else {
                *subtype = role.cmp ? 1 : role.tsp ? 2 : role.ocsp ? 3 : 4;
            }
        } else {
            *type = role.registrar ? 3 : 4;
            *subtype = 0;
        }
        return 1;
    });
}

int32_t IsCertificateOfSubjectType(SFennixObject* self, int32_t type, int32_t subtype, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return ofSubjectType(type, subtype, cert);
    });
}

int32_t IsCertificateOfSubjectTypeEx(SFennixObject* self, int32_t type, int32_t subtype, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (!ofSubjectType(type, subtype, cert)) {
            return 0;
        }
        // The linked key-agreement and RSA certificates, when present, must fit the same type and
        // subtype; null links are skipped.
        for (FnxCertificate* linked :
             {cert->ops->GetKeyAgreementCertificate(cert), cert->ops->GetRSACertificate(cert)}) {
            if (linked && !ofSubjectType(type, subtype, linked)) {
                return 0;
            }
        }
        return 1;
    });
}

int32_t SubjectTypeToIndex(SFennixObject* self, int32_t type, int32_t subtype)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // Type 1 maps to 1, type 2 subtypes 1 to 3 map to 2 to 4, type 3 maps to 5 and type 4 to
        // 6. Anything else, including type 2 with subtype 0 or 4, maps to 16.
        if (type == 1) {
            return 1;
        }
        if (type == 2 && subtype >= 1 && subtype <= 3) {
            return 1 + subtype;
        }
        if (type == 3) {
            return 5;
        }
        if (type == 4) {
            return 6;
        }
        return 16;
    });
}

int32_t
SubjectTypeToText(SFennixObject* self, int32_t type, int32_t subtype, char* out, int32_t lowercase, int32_t identifier)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        const RoleName name = roleName(type, subtype);
        // identifier takes precedence over lowercase.
        const char* text = identifier ? name.identifier : (lowercase ? name.lowercase : name.display);
        // The literals are UTF-8 and are converted to CP1251 before being copied into out, bounded
        // by SFNX_DISPLAY_SIZE. An unknown pair still returns 1 with the undefined texts.
        putNarrowDisplay(platform::utf8ToCp1251(text), out, SFNX_DISPLAY_SIZE);
        return 1;
    });
}

int32_t SubjectTypeToExtKeyUsage(SFennixObject* self, int32_t type, int32_t subtype, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        std::vector<const char*> list;
        // Type 1 and type 2 subtype 0 both get all four server identifiers. Subtypes 1 to 4 index
        // single, so subtype 3 gives kOcsp. Type 3 and unknown types give 0.
        if (type == 1 || (type == 2 && subtype == 0)) {
            list = {kTsp, kOcsp, kDvcs, kCmp};
        } else if (type == 2 && subtype >= 1 && subtype <= 4) {
            static const char* const single[] = {kCmp, kTsp, kOcsp, kDvcs};
            list = {single[subtype - 1]};
        } else if (type == 4) {
            list = {"1.2.804.2.1.1.1.3.9", "1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2", "1.3.6.1.4.1.311.20.2.2"};
        } else {
            return 0;
        }
        if (out == nullptr) {
            return 0;
        }
        // The output is a run of NUL-terminated strings closed by one extra NUL, and out must hold
        // joined.size() bytes. Example: kOcsp alone needs 17 + 1 + 1 = 19 bytes.
        std::string joined;
        for (const char* oid : list) {
            joined += oid;
            joined.push_back('\0');
        }
        joined.push_back('\0');
        std::memcpy(out, joined.data(), joined.size());
        return 1;
    });
}

int32_t KeyUsageForSubjectType(SFennixObject* self,
                               int32_t type,
                               int32_t subtype,
                               int32_t keyType,
                               int32_t dual,
                               int32_t agreement,
                               int32_t* usage)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (usage == nullptr) {
            return 0;
        }
        // Type 1 gets this fixed mask whatever keyType, dual and agreement are.
        if (type == 1) {
            *usage = 0x60;
            return 1;
        }
        if (keyType != 1 && keyType != 2) {
            return 0;
        }
        // dstuSingle holds only for keyType 1 with dual 0. Example for type 3: keyType 1, dual 0
        // and agreement 1 give 0x10, agreement 0 gives 0x01, and keyType 2 gives 0x11.
        const bool dstuSingle = keyType == 1 && !dual;
        const int32_t sign = agreement ? 0x10 : 0x01;
        int32_t bits = 0;
        if (type == 2) {
            switch (subtype) {
            case 1:
                bits = dstuSingle ? sign : 0x11;
                break;
            case 2:
                bits = 0x03;
                break;
            case 3:
            case 4:
                bits = 0x01;
                break;
            // Type 2 with subtype 0 or outside 1 to 4 returns 0 and leaves *usage unwritten.
            default:
                return 0;
            }
        } else if (type == 3) {
            bits = dstuSingle ? sign : 0x11;
        } else if (type == 4) {
            // Example: keyType 1, dual 0 and agreement 0 give 0x03, and agreement 1 gives 0x10.
            // Any dual value or keyType 2 gives 0x13.
            bits = dstuSingle ? (agreement ? 0x10 : 0x03) : 0x13;
        } else {
            return 0;
        }
        *usage = bits;
        return 1;
    });
}

int32_t CanAgreeKeys(SFennixObject* self, FnxCertificate* a, FnxCertificate* b)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        certificate(a);
        certificate(b);
        // A certificate with a linked key-agreement certificate is judged by that link instead.
        // Both final certificates need the key-agreement usage.
        if (FnxCertificate* linked = a->ops->GetKeyAgreementCertificate(a)) {
            a = linked;
        }
        if (FnxCertificate* linked = b->ops->GetKeyAgreementCertificate(b)) {
            b = linked;
        }
        return CertificateHasKeyUsage(self, kUsageKeyAgreement, a)
                       && CertificateHasKeyUsage(self, kUsageKeyAgreement, b)
                   ? 1
                   : 0;
    });
}

int32_t IsCertificateExpiredAt(SFennixObject* self, FnxCertificate* cert, const SYSTEMTIME* time, int32_t* expired)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (time == nullptr || expired == nullptr) {
            return 0;
        }
        return expiredAt(self, certificate(cert), *time, expired);
    });
}

int32_t IsCertificateExpired(SFennixObject* self, FnxCertificate* cert, int32_t* expired)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (expired == nullptr) {
            return 0;
        }
        SYSTEMTIME now{};
        nowUtc(now);
        return expiredAt(self, certificate(cert), now, expired);
    });
}

int32_t IsPrivateKeyExpired(SFennixObject* self, FnxCertificate* cert, int32_t* expired)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (expired == nullptr) {
            return 0;
        }
        *expired = 0;
        certificate(cert);
        SYSTEMTIME start{}, end{};
        const int32_t rc = cert->ops->GetPrivateKeyUsagePeriod(cert, &start, &end);
        // Without a private-key usage period the key never counts as expired; the call returns 1
        // with *expired 0.
        if (rc == FNX_NOT_PRESENT) {
            return 1;
        }
        if (rc != FNX_OK) {
            return 0;
        }
        SYSTEMTIME now{};
        nowUtc(now);
        *expired = (CompareTimes(self, &now, &start) < 0 || CompareTimes(self, &now, &end) > 0) ? 1 : 0;
        return 1;
    });
}

int32_t
IsCertificateOrKeyExpired(SFennixObject* self, FnxCertificate* cert, int32_t* certificateExpired, int32_t* keyExpired)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        // && short-circuits: if the certificate check returns 0, the key check does not run and
        // keyExpired stays unwritten. Both pointers must be non-null to get 1.
        return IsCertificateExpired(self, cert, certificateExpired) && IsPrivateKeyExpired(self, cert, keyExpired) ? 1
                                                                                                                   : 0;
    });
}

} // namespace nostrel::sfennix
