// Owner-information texts and certificate questions.
#include "SFennixCmsSupport.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace nostrel::sfennix {

namespace {

// Copies text into a malloc'd, zero-terminated buffer, matching the free that freeTexts uses. A
// failed allocation throws, so the catch in fill can undo the copies made so far.
char* heapText(const std::string& text)
{
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return p;
}

// Frees every owner text that is set and nulls it, so a second call frees nothing. The info must
// come from fill or be zeroed, since any non-null pointer is passed to free.
void freeTexts(CertOwnerInfo* info)
{
    char** texts[] = {&info->CertAuth,
                      &info->CertAuthCN,
                      &info->CertSerial,
                      &info->Client,
                      &info->ClientCN,
                      &info->ClientOrg,
                      &info->ClientOrgUnit,
                      &info->ClientTitle,
                      &info->ClientState,
                      &info->ClientLocality,
                      &info->ClientFullName,
                      &info->ClientAddress,
                      &info->ClientPhone,
                      &info->ClientEMail,
                      &info->ClientDNS,
                      &info->ClientEDRPOUCode,
                      &info->ClientDRFOCode};
    for (char** t : texts) {
        if (*t) {
            std::free(*t);
            *t = nullptr;
        }
    }
}

// Fills info from cert in this order: issuer and serial, subject details, serial text, the parts
// split from both names, then heap copies of them all. info is zeroed first, so after a 0 return
// it holds no texts and Filled is 0.
int32_t fill(SFennixObject* self, CertOwnerInfo* info, FnxCertificate* cert)
{
    need(info);
    // Zeroing before any copy lets freeTexts in the catch release exactly the fields already set.
    std::memset(info, 0, sizeof *info);
    std::vector<char> issuer(SFNX_NAME_TEXT_SIZE), subject(SFNX_NAME_TEXT_SIZE);
    uint8_t serial[20] = {};
    if (GetCertificateIssuerAndSerial(self, cert, issuer.data(), serial, nullptr) != 1) {
        return 0;
    }
    char address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {}, dns[SFNX_DNS_SIZE] = {},
         email[SFNX_EMAIL_SIZE] = {}, edrpou[SFNX_CODE_SIZE] = {}, drfo[SFNX_CODE_SIZE] = {};
    if (GetCertificateSubjectInfo(self,
                                  cert,
                                  subject.data(),
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  address,
                                  phone,
                                  dns,
                                  email,
                                  edrpou,
                                  drfo,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr)
        != 1) {
        return 0;
    }
    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    if (SerialToText(self, serial, 0, serialText) != 1) {
        return 0;
    }
    char issuerCN[65] = {};
    char cn[65] = {}, org[65] = {}, unit[65] = {}, title[65] = {}, state[129] = {}, locality[129] = {},
         surname[41] = {}, given[33] = {};
    // SplitName results are not checked. Every part buffer starts zeroed, so a part missing from
    // the name becomes an empty text, and the sizes 65, 129, 41 and 33 bound each part.
    SplitName(
        self, issuer.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, issuerCN, nullptr, nullptr, nullptr);
    SplitName(self, subject.data(), nullptr, nullptr, state, locality, org, unit, cn, surname, given, title);
    // Surname and given name joined by one space; with both missing, the full name is a single
    // space.
    const std::string fullName = std::string(surname) + " " + given;
    try {
        info->CertAuth = heapText(issuer.data());
        info->CertAuthCN = heapText(issuerCN);
        info->CertSerial = heapText(serialText);
        info->Client = heapText(subject.data());
        info->ClientCN = heapText(cn);
        info->ClientOrg = heapText(org);
        info->ClientOrgUnit = heapText(unit);
        info->ClientTitle = heapText(title);
        info->ClientState = heapText(state);
        info->ClientLocality = heapText(locality);
        info->ClientFullName = heapText(fullName);
        info->ClientAddress = heapText(address);
        info->ClientPhone = heapText(phone);
        info->ClientEMail = heapText(email);
        info->ClientDNS = heapText(dns);
        info->ClientEDRPOUCode = heapText(edrpou);
        info->ClientDRFOCode = heapText(drfo);
    } catch (...) {
        freeTexts(info);
        std::memset(info, 0, sizeof *info);
        throw;
    }
    // Filled is set only after every text has been copied.
    info->Filled = 1;
    return 1;
}

} // namespace

int32_t FillCertOwnerInfo(SFennixObject* self, CertOwnerInfo* info, FnxCertificate* cert)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        return fill(self, info, cert);
    });
}

void FreeCertOwnerInfo(SFennixObject*, CertOwnerInfo* info)
{
    // A null info is ignored.
    if (info == nullptr) {
        return;
    }
    info->Filled = 0;
    freeTexts(info);
    std::memset(info, 0, sizeof *info);
}

int32_t FillSignerInfo(SFennixObject* self,
                       SFennixSignerPart* part,
                       FnxCertificate* cert,
                       int32_t timeAvail,
                       int32_t timeStamp,
                       const SYSTEMTIME* time)
{
    // part is zeroed, then its Owner is filled through the same path as FillCertOwnerInfo.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(part);
        std::memset(part, 0, sizeof *part);
        if (fill(self, &part->Owner, cert) != 1) {
            return 0;
        }
        part->TimeAvail = timeAvail;
        // The time is kept only when timeAvail is non-zero, and then time is required. It is
        // stored after conversion from UTC to local time, and a failed conversion leaves a zero
        // time without failing the call. With timeAvail 0, timeStamp and time are ignored
        // entirely.
        if (timeAvail != 0) {
            need(time);
            part->TimeStamp = timeStamp;
            if (UtcToLocalTime(self, time, &part->Time) != 1) {
                std::memset(&part->Time, 0, sizeof part->Time);
            }
        }
        // Owner.Filled is 1 here, since fill returned 1.
        return part->Owner.Filled;
    });
}

void FreeSignerInfo(SFennixObject* self, SFennixSignerPart* part)
{
    // A null part is ignored; otherwise the owner texts are released before the part is zeroed.
    if (part == nullptr) {
        return;
    }
    FreeCertOwnerInfo(self, &part->Owner);
    std::memset(part, 0, sizeof *part);
}

// --- certificate questions -------------------------------------------------------------------------------------------

int32_t IsDualUseCertificate(SFennixObject* self, FnxCertificate* cert, int32_t* out)
{
    // Reports 1 only when both bits of 0x11 are set in the key usage: 0x13 gives 1, 0x10 gives 0.
    // A failed usage read returns 0 and leaves out unchanged.
    return guard([&]() -> int32_t {
        need(out);
        int32_t usage = 0;
        if (GetCertificateKeyUsage(self, cert, &usage) != 1) {
            return 0;
        }
        *out = (usage & 0x11) == 0x11 ? 1 : 0;
        return 1;
    });
}

// A separate key-agreement key comes with the certificate's linked key-agreement certificate.
int32_t HasKeyAgreementKey(SFennixObject* self, FnxCertificate* cert, int32_t* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(out);
        *out = certificate(cert)->ops->GetKeyAgreementCertificate(cert) != nullptr ? 1 : 0;
        return 1;
    });
}

int32_t GetPublicKeyType(SFennixObject* self, FnxCertificate* cert, int32_t* out)
{
    // A key type other than DSTU4145 or RSA is reported as 0 while the call returns 1, so 0 in out
    // means an unsupported type, not a failed call.
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(out);
        const int32_t type = keyTypeOf(cert);
        *out = (type == FNX_KEY_DSTU4145 || type == FNX_KEY_RSA) ? type : 0;
        return 1;
    });
}

// Makes a separate certificate object by encoding object and decoding the bytes into a new one.
// object is treated as a certificate, and only its Encode slot is used.
int32_t CopyCertificate(SFennixObject* self, void* object, FnxCertificate** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(object);
        need(out);
        auto* encodable = static_cast<FnxCertificate*>(object);
        Block block(f);
        check(encodable->ops->Encode(encodable, &block));
        return DecodeCertificate(self, &block.blob(), out);
    });
}

void LongNumberToText(SFennixObject* self, const uint8_t* number, int32_t separated, char* out)
{
    guard([&]() -> int32_t {
        need(number);
        need(out);
        // The number comes least significant byte first: the reversed copy is big-endian, and its leading zero
        // bytes are the padding of the 600-byte field.
        uint8_t reversed[600];
        for (int i = 0; i < 600; ++i) {
            reversed[i] = number[599 - i];
        }
        int32_t skip = 0;
        // skip stops at 599, so at least one byte is printed and an all-zero number prints one
        // zero byte. For example, number[0] = 0x01 and number[1] = 0x02 with the rest zero leave
        // reversed ending in 02 01; skip becomes 598 and the two bytes 02 01 are printed.
        while (skip < 599 && reversed[skip] == 0) {
            ++skip;
        }
        return BytesToText(self, reversed + skip, 600 - skip, 0, separated, out);
    });
}

// --- certificates carried in signed data ---------------------------------------------------------------------------

int32_t FindSignerCertificate(
    SFennixObject* self, FnxSignedData* sd, const char* issuerText, const uint8_t* serial, int32_t* index)
{
    // Returns in index the first carried certificate whose issuer text and serial match, where a
    // null issuerText or serial matches any. Certificates that cannot be read, or whose issuer and
    // serial cannot be taken, are skipped, and 0 means no match.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(sd);
        int32_t count = 0;
        check(sd->ops->GetCertificateCount(sd, &count));
        for (int32_t i = 0; i < count; ++i) {
            Ref<FnxCertificate> cert;
            if (sd->ops->GetCertificate(sd, i, cert.out()) != FNX_OK) {
                continue;
            }
            std::string issuer;
            uint8_t s[20] = {};
            try {
                issuerAndSerialOf(f, cert.get(), issuer, s);
            } catch (const Failed&) {
                continue;
            }
            // The issuer is compared as exact narrow text from issuerAndSerialOf, and the serial
            // as all 20 bytes.
            if ((issuerText == nullptr || issuer == issuerText)
                && (serial == nullptr || std::memcmp(s, serial, 20) == 0)) {
                if (index) {
                    *index = i;
                }
                return 1;
            }
        }
        return 0;
    });
}

int32_t FindSignerCertificateEx(
    SFennixObject* self, FnxSignedData* sd, const char* subjectText, int32_t keyType, int32_t usageMask, int32_t* index)
{
    // Same first-match search by subject text, key type and usage; 0 for keyType or usageMask
    // turns that filter off. Unlike FindSignerCertificate, a failed read stops the search.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(sd);
        int32_t count = 0;
        check(sd->ops->GetCertificateCount(sd, &count));
        for (int32_t i = 0; i < count; ++i) {
            Ref<FnxCertificate> cert;
            if (sd->ops->GetCertificate(sd, i, cert.out()) != FNX_OK) {
                return 0; // a carried object that is not a certificate ends the search
            }
            if (subjectText) {
                std::u16string subject;
                if (readWide(cert.get(), cert->ops->GetSubject, subject) != FNX_OK
                    || toNarrow(f, subject) != subjectText) {
                    continue;
                }
            }
            if (keyType != 0) {
                int32_t type = 0;
                if (cert->ops->GetPublicKeyType(cert.get(), &type) != FNX_OK || type != keyType) {
                    continue;
                }
            }
            if (usageMask != 0) {
                int32_t usage = 0;
                // A usage matches when it shares any bit with usageMask: mask 0x11 accepts usage
                // 0x10.
                if (cert->ops->GetKeyUsage(cert.get(), &usage) != FNX_OK || (usage & usageMask) == 0) {
                    continue;
                }
            }
            if (index) {
                *index = i;
            }
            return 1;
        }
        return 0;
    });
}

int32_t KeyModuleSupports(SFennixObject* self, int32_t variant, int32_t value)
{
    // Probes the module by asking it to generate a DSTU4145 key with a zeroed curve, with value
    // placed in host byte order in the last four bytes of the parameter block. A return of 1 means
    // the module accepted that request. variant 0 uses the first generation slot; any other value
    // uses the alternative one.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        CSPObject* csp = f.csp();
        need(csp);
        uint8_t curve[100] = {};
        uint8_t params[156] = {};
        std::memcpy(params + 152, &value, 4);
        const int32_t rc = variant == 0 ? csp->ops->DSTU4145GenerateKey(csp, curve, params, nullptr, nullptr)
                                        : csp->ops->DSTU4145GenerateKeyAlt(csp, curve, params, nullptr, nullptr);
        return rc == CSP_OK ? 1 : 0;
    });
}

// --- key-information record ----------------------------------------------------------------------------------------

namespace {

// Stores value at offset in host byte order; offset + 4 must lie inside the record.
void putWord(std::vector<uint8_t>& record, size_t offset, int32_t value)
{
    std::memcpy(record.data() + offset, &value, 4);
}

} // namespace

int32_t MakeKeyInfoRecord(SFennixObject* self,
                          FnxCertificate* cert,
                          FnxPrivateKey* key,
                          const uint8_t* keyId,
                          int32_t value1,
                          int32_t value2,
                          int32_t value3,
                          DataBlob* out)
{
    // Builds a fixed-layout record in one of two forms and returns it in a buffer from the model's
    // allocator. A certificate takes precedence over key and keyId.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(out);
        FnxInterface* model = f.fennix();
        need(model);
        std::vector<uint8_t> record;
        if (cert != nullptr) {
            // Certificate form: the certificate and its linked key-agreement and RSA certificates.
            record.assign(216, 0);
            struct Entry
            {
                FnxCertificate* cert;
                int32_t kind;
            };
            std::vector<Entry> entries;
            const int32_t type = keyTypeOf(cert);
            if (type != FNX_KEY_DSTU4145 && type != FNX_KEY_RSA) {
                return 0;
            }
            // The main entry's kind is its key type, which must be DSTU4145 or RSA. Linked entries
            // are marked 1 for key agreement and 2 for RSA.
            entries.push_back({cert, type});
            if (FnxCertificate* agreement = cert->ops->GetKeyAgreementCertificate(cert)) {
                entries.push_back({agreement, 1});
            }
            if (FnxCertificate* rsa = cert->ops->GetRSACertificate(cert)) {
                entries.push_back({rsa, 2});
            }
            putWord(record, 0, static_cast<int32_t>(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                const Entry& e = entries[i];
                putWord(record, 4 + 4 * i, e.kind);
                std::u16string issuer;
                check(readWide(e.cert, e.cert->ops->GetIssuer, issuer));
                std::vector<uint16_t> w(issuer.begin(), issuer.end());
                w.push_back(0);
                // Only kind-1 entries get a HashNameDSTU result at their own slot. Every other
                // entry writes its HashName result, with 160, at the fixed offset 80 whatever its
                // index.
                if (e.kind == 1) {
                    check(model->ops->HashNameDSTU(model, w.data(), record.data() + 16 + 32 * i));
                } else {
                    check(model->ops->HashName(model, w.data(), 160, record.data() + 80));
                }
                check(e.cert->ops->GetSerial(e.cert, record.data() + 144 + 20 * i));
            }
            putWord(record, 204, value1);
            putWord(record, 208, value2);
            putWord(record, 212, value3);
        } else {
            // Key-identifier form: the key's identifiers, or the caller's one.
            record.assign(112, 0);
            // The key-identifier form is 112 bytes: count at 0, up to three 32-byte ids at 4 + 32
            // * i, and the values at 100, 104 and 108.
            std::vector<std::array<uint8_t, 32>> ids;
            // A key supplies its ids. When the first kind is 1, the id of DSTU key 0 is required
            // and the id of key 1 is added if present. When the second kind is 2, the RSA key id
            // is added. Without a key, keyId gives one id.
            if (key != nullptr) {
                int32_t first = 0, second = 0;
                check(key->ops->GetKeyKinds(key, &first, &second));
                if (first == 1) {
                    std::array<uint8_t, 32> id{};
                    check(key->ops->GetDSTUKey(key, 0, nullptr, nullptr, nullptr, nullptr, nullptr, id.data()));
                    ids.push_back(id);
                    if (key->ops->GetDSTUKey(key, 1, nullptr, nullptr, nullptr, nullptr, nullptr, id.data())
                        == FNX_OK) {
                        ids.push_back(id);
                    }
                }
                if (second == 2) {
                    std::array<uint8_t, 32> id{};
                    check(key->ops->GetRSAKey(key, nullptr, nullptr, nullptr, id.data()));
                    ids.push_back(id);
                }
            } else if (keyId != nullptr) {
                std::array<uint8_t, 32> id{};
                std::memcpy(id.data(), keyId, 32);
                ids.push_back(id);
            }
            // No ids, for instance with neither key nor keyId, returns 0; more than three would
            // not fit the record.
            if (ids.empty() || ids.size() > 3) {
                return 0;
            }
            putWord(record, 0, static_cast<int32_t>(ids.size()));
            for (size_t i = 0; i < ids.size(); ++i) {
                std::memcpy(record.data() + 4 + 32 * i, ids[i].data(), 32);
            }
            putWord(record, 100, value1);
            putWord(record, 104, value2);
            putWord(record, 108, value3);
        }
        Block block(f);
        check(model->ops->AllocateBuffer(model, &block, static_cast<int32_t>(record.size())));
        std::memcpy(block.blob().data, record.data(), record.size());
        *out = block.take();
        return 1;
    });
}

// --- issuing-side builders -------------------------------------------------------------------------------------

namespace {

// A new extension value of the class filled by fill(f, value), into out (null first); fill answers false to
// refuse its arguments, which gives 0 and no value.
template <typename Fill>
int32_t makeExtension(SFennixObject* self, int32_t classId, int32_t iid, FnxExtensionValue** out, Fill fill)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(out);
        *out = nullptr;
        Ref<FnxExtensionValue> v(create<FnxExtensionValue>(f, classId, iid));
        if (!fill(f, v.get())) {
            return 0;
        }
        *out = v.take();
        return 1;
    });
}

// Converts text to a zero-terminated UTF-16 vector for the model's name-taking calls.
std::vector<uint16_t> wideArg(SFennix& f, const char* text)
{
    const std::u16string w = toWide(f, text);
    std::vector<uint16_t> out(w.begin(), w.end());
    out.push_back(0);
    return out;
}

} // namespace

int32_t MakePolicyExtension(SFennixObject* self, int32_t national, FnxExtensionValue** out)
{
    // With national at 0, the policies extension is created with no policy in it.
    return makeExtension(self, FNX_CLASS_POLICIES, FNX_IID_POLICIES, out, [&](SFennix&, FnxExtensionValue* v) {
        if (national) {
            check(v->ops->AddPolicy(v, "1.2.804.2.1.1.1.2.2"));
        }
        return true;
    });
}

int32_t MakeUsageObject(SFennixObject* self, int32_t ca, int32_t pathLength, FnxExtensionValue** out)
{
    return makeExtension(
        self, FNX_CLASS_BASIC_CONSTRAINTS, FNX_IID_BASIC_CONSTRAINTS, out, [&](SFennix&, FnxExtensionValue* v) {
            // A non-CA value always gets path length 0, whatever the caller passed.
            check(v->ops->SetBasicConstraints(v, ca, ca ? pathLength : 0));
            return true;
        });
}

int32_t MakeTextAttributeObject(SFennixObject* self,
                                int32_t compliance,
                                int32_t hasLimit,
                                int32_t amount,
                                const char* currency,
                                FnxExtensionValue** out)
{
    return makeExtension(
        self, FNX_CLASS_QC_STATEMENTS, FNX_IID_QC_STATEMENTS, out, [&](SFennix&, FnxExtensionValue* v) {
            check(v->ops->SetQcStatements(v, compliance, hasLimit, amount, currency));
            return true;
        });
}

int32_t MakeAltNames(SFennixObject* self,
                     const char* address,
                     const char* phone,
                     const char* dnsName,
                     const char* email,
                     const char* fifth,
                     FnxExtensionValue** out)
{
    return makeExtension(self, FNX_CLASS_ALT_NAMES, FNX_IID_ALT_NAMES, out, [&](SFennix& f, FnxExtensionValue* v) {
        // Each non-null text becomes one alternative name of its kind, added in this order. Null
        // texts are left out, so all five null gives an empty extension.
        const std::pair<const char*, int32_t> names[] = {{address, FNX_ALTNAME_ADDRESS},
                                                         {phone, FNX_ALTNAME_PHONE},
                                                         {dnsName, FNX_ALTNAME_DNS},
                                                         {email, FNX_ALTNAME_EMAIL},
                                                         {fifth, FNX_ALTNAME_URI}};
        for (const auto& [text, kind] : names) {
            if (text != nullptr) {
                check(v->ops->AddAltName(v, kind, wideArg(f, text).data()));
            }
        }
        return true;
    });
}

int32_t MakeSubjectDirectoryAttributes(SFennixObject* self,
                                       const char* edrpou,
                                       const char* drfo,
                                       const char* code3,
                                       const char* code4,
                                       const char* text5,
                                       const char* text6,
                                       const char* text7,
                                       FnxExtensionValue** out)
{
    return makeExtension(
        self, FNX_CLASS_DIRECTORY_ATTRIBUTES, FNX_IID_DIRECTORY_ATTRIBUTES, out, [&](SFennix& f, FnxExtensionValue* v) {
            const char* texts[7] = {edrpou, drfo, code3, code4, text5, text6, text7};
            // Limits are checked in bytes of the narrow text before conversion. For example, an
            // 11-character edrpou refuses the whole extension, and attributes set before it are
            // not returned, since no value is handed out.
            const size_t limits[7] = {10, 10, 6, 6, 32, 32, 32};
            for (int32_t which = 0; which < 7; ++which) {
                if (texts[which] == nullptr) {
                    continue;
                }
                if (std::strlen(texts[which]) > limits[which]) {
                    return false;
                }
                // The attribute slot is the position in texts: 0 for edrpou up to 6 for text7.
                check(v->ops->SetDirectoryAttribute(v, which, wideArg(f, texts[which]).data()));
            }
            return true;
        });
}

// --- key parameters ---------------------------------------------------------------------------------------------

int32_t MakeKeyParameters(SFennixObject* self,
                          FnxPrivateKey* key,
                          const uint8_t* curve,
                          const uint8_t* base,
                          const uint8_t* sbox,
                          FnxParameters** out)
{
    // Parameters come either from DSTU key 0 of key or from the caller's three buffers, which must
    // hold 100, 156 and 64 bytes. A key takes precedence, and the buffers are then not read.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(out);
        *out = nullptr;
        uint8_t c[100], p[156], b[64];
        if (key != nullptr) {
            check(key->ops->GetDSTUKey(key, 0, nullptr, nullptr, c, p, b, nullptr));
        } else {
            need(curve);
            need(base);
            need(sbox);
            std::memcpy(c, curve, sizeof c);
            std::memcpy(p, base, sizeof p);
            std::memcpy(b, sbox, sizeof b);
        }
        Ref<FnxParameters> params(create<FnxParameters>(f, FNX_CLASS_KEY_PARAMETERS, FNX_IID_KEY_PARAMETERS));
        check(params->ops->SetValues(params.get(), c, p, b));
        *out = params.take();
        return 1;
    });
}

} // namespace nostrel::sfennix
