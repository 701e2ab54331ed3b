// Revocation lists: decoding, checks, fields, file names, building and signing, and the status texts.
#include "SFennix.h"
#include "SFennixOperations.h"

#include "ext/FennixStatus.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nostrel::sfennix {

namespace {

// Unit capacity of the wide buffers used for issuer and delta-point texts.
constexpr int32_t kWideUnits = FNX_NAME_TEXT_UNITS;
// Output sizes for the certificate-status texts, the request-status text and the file name.
constexpr int32_t kStatusTextSize = 28;
constexpr int32_t kRequestStatusTextSize = 88;
constexpr int32_t kCrlFileNameSize = 32;

// Converts a UTF-8 text to code page 1251 and writes it to out, limited to size; a null out is
// skipped.
void setDisplay(const char* utf8, char* out, int32_t size)
{
    if (out) {
        putNarrowDisplay(platform::utf8ToCp1251(utf8), out, size);
    }
}

// The issuer that verifies or signs with keyType: a DSTU 4145 certificate hands RSA work to its linked RSA
// certificate; any other mismatch is refused.
FnxCertificate* issuerForKeyType(FnxCertificate* issuer, int32_t keyType)
{
    int32_t own = 0;
    if (issuer->ops->GetPublicKeyType(issuer, &own) != FNX_OK) {
        return nullptr;
    }
    if (own == keyType) {
        return issuer;
    }
    if (keyType == FNX_KEY_RSA && own == FNX_KEY_DSTU4145) {
        FnxCertificate* rsa = issuer->ops->GetRSACertificate(issuer);
        // The linked certificate must itself hold an RSA key; otherwise the result is null, as for
        // any other mismatch.
        if (rsa && rsa->ops->GetPublicKeyType(rsa, &own) == FNX_OK && own == FNX_KEY_RSA) {
            return rsa;
        }
    }
    return nullptr;
}

} // namespace

// --- texts ----------------------------------------------------------------------------------------------

void RequestStatusToText(SFennixObject* self, int32_t status, char* out)
{
    guard([&] {
        SFennix::from(self);
        static const char* const kTexts[] = {
            "Запит оброблено",
            "Виникла помилка при розборі запиту",
            "Сертифікат заявника не знайдений",
            "Сертифікат заявника не чинний або пошкоджений",
            "Відкриті ключі у запиті не є унікальними",
            "Виникла помилка при роботі з БД",
            "Виникла помилка при обробці запиту",
            "Запит не може бути оброблений",
            "Сертифікат, який зазначений у запиті, не знайдений",
            "Сертифікат, який зазначений у запиті, не дійсний або його статус не може бути змінений",
            "Користувача не знайдено",
            "Користувач вже зареєстрований",
            "Запит на формування сертифіката прийнято на обробку",
            "Результат формування сертифіката не знайдено",
        };
        // Statuses 1 to 14 map to kTexts[status - 1], so status 3 selects the third text. Zero,
        // negatives and values past the table get the fallback text.
        const bool known = status >= 1 && status <= static_cast<int32_t>(std::size(kTexts));
        setDisplay(known ? kTexts[status - 1] : "Невизначений", out, kRequestStatusTextSize);
    });
}

// Both outputs are emptied first, and status 1 returns with them empty. Status 2 pairs its text
// with a reason text chosen for reasons 2 to 6, with a separate catch-all for other reasons.
// Statuses 3 and 4 keep the default reason text, and any other status keeps both defaults.
void CertificateStatusToText(SFennixObject* self, int32_t status, int32_t reason, char* statusText, char* reasonText)
{
    guard([&] {
        SFennix::from(self);
        if (statusText) {
            statusText[0] = 0;
        }
        if (reasonText) {
            reasonText[0] = 0;
        }
        const char* state = "Невизначений";
        const char* why = "Відсутня";
        switch (status) {
        case 1:
            return;
        case 2:
            state = "Скасування";
            switch (reason) {
            case 2:
                why = "Компрометація ос. ключа ЦСК";
                break;
            case 3:
                why = "Компрометація ос. ключа";
                break;
            case 4:
                why = "Зміна даних про власника";
                break;
            case 5:
                why = "Завершений строк чинності";
                break;
            case 6:
                why = "Формування нового";
                break;
            default:
                why = "Не визначена";
                break;
            }
            break;
        case 3:
            state = "Блокування";
            break;
        case 4:
            state = "Поновлення";
            break;
        default:
            break;
        }
        setDisplay(state, statusText, kStatusTextSize);
        setDisplay(why, reasonText, kStatusTextSize);
    });
}

// Writes n as a big-endian 32-bit value into the last four of 20 zeroed bytes, so n = 258 gives
// out[18] = 1 and out[19] = 2. A negative n is taken as its unsigned bit pattern, so -1 fills
// bytes 16 to 19 with 0xFF.
void NumberToSerial(SFennixObject* self, int32_t n, uint8_t out[20])
{
    guard([&] {
        SFennix::from(self);
        if (out == nullptr) {
            return;
        }
        std::memset(out, 0, 20);
        const auto value = static_cast<uint32_t>(n);
        out[16] = static_cast<uint8_t>(value >> 24);
        out[17] = static_cast<uint8_t>(value >> 16);
        out[18] = static_cast<uint8_t>(value >> 8);
        out[19] = static_cast<uint8_t>(value);
    });
}

// Ignores both arguments and always reports success.
int32_t NoOperation(SFennixObject*, void*)
{
    return 1;
}

// --- reading ------------------------------------------------------------------------------------------

int32_t DecodeCRL(SFennixObject* self, const DataBlob* data, FnxCRL** out)
{
    // Builds a list object from the encoded data through decodeNew, naming the list class, its
    // interface and the Decode operation.
    return decodeNew(self, data, out, FNX_CLASS_CRL, FNX_IID_CRL, &FnxCRLOps::Decode);
}

// Picks the certificate matching the list's signature type, requires the CRL-signing usage on it
// and then verifies. The result is 1 only when all three steps pass.
int32_t VerifyCRLSignature(SFennixObject* self, FnxCRL* crl, FnxCertificate* issuer)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        certificate(issuer);
        int32_t signatureType = 0;
        if (crl->ops->GetSignatureType(crl, &signatureType) != FNX_OK) {
            return 0;
        }
        // An RSA-signed list can be checked through the RSA certificate linked to a DSTU 4145
        // issuer.
        FnxCertificate* signer = issuerForKeyType(issuer, signatureType);
        // The list counts only when its signer may sign revocation lists.
        if (signer == nullptr || !hasUsage(signer, kUsageCrlSigning)) {
            return 0;
        }
        return crl->ops->VerifySignature(crl, signer) == FNX_OK ? 1 : 0;
    });
}

// Each output is optional, and absent parts are not failures. flags reports the parts found: 0x01
// for the next update, 0x02 for the authority key identifier and 0x04 for the number. A list with
// a number but no next update gives 0x04.
int32_t GetCRLInfo(SFennixObject* self,
                   FnxCRL* crl,
                   char* issuer,
                   SYSTEMTIME* thisUpdate,
                   SYSTEMTIME* nextUpdate,
                   uint8_t authorityKeyId[32],
                   uint8_t number[20],
                   int32_t* flags)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(crl);
        // flags is written again only at the end, so any failure that returns 0 leaves it at 0.
        if (flags) {
            *flags = 0;
        }
        int32_t found = 0;
        if (issuer) {
            std::vector<uint16_t> wide(static_cast<size_t>(kWideUnits));
            int32_t length = kWideUnits;
            if (crl->ops->GetIssuer(crl, wide.data(), &length) != FNX_OK) {
                return 0;
            }
            putIdentity(f, std::u16string(wide.begin(), wide.begin() + length), issuer, SFNX_NAME_TEXT_SIZE);
        }
        // Only the this-update time is requested here; the next update is read separately below.
        if (thisUpdate && crl->ops->GetTimes(crl, thisUpdate, nullptr) != FNX_OK) {
            return 0;
        }
        SYSTEMTIME next{};
        // The next update is read even when nextUpdate is null, because the 0x01 flag depends on
        // it and a read error still fails the call.
        const int32_t rc = crl->ops->GetTimes(crl, nullptr, &next);
        if (rc == FNX_OK) {
            found |= 0x01;
        } else if (rc == FNX_NOT_PRESENT) {
            // Without a next update, this fixed date is reported and 0x01 stays clear.
            next = SYSTEMTIME{30827, 1, 1, 1, 0, 0, 0, 0};
        } else {
            return 0;
        }
        if (nextUpdate) {
            *nextUpdate = next;
        }
        {
            Ref<FnxKeyId> id;
            const int32_t akiRc = crl->ops->GetAuthorityKeyIdObject(crl, id.out());
            if (akiRc == FNX_OK && id.get()) {
                found |= 0x02;
                if (authorityKeyId && id.get()->ops->GetValue(id.get(), authorityKeyId) != FNX_OK) {
                    return 0;
                }
            } else if (akiRc == FNX_NOT_PRESENT) {
                // A missing authority key identifier zero-fills the requested 32 bytes.
                if (authorityKeyId) {
                    std::memset(authorityKeyId, 0, 32);
                }
            } else {
                return 0;
            }
        }
        // value starts zeroed, so a list without a number reports 20 zero bytes.
        uint8_t value[20] = {};
        const int32_t numberRc = crl->ops->GetNumber(crl, value);
        if (numberRc == FNX_OK) {
            found |= 0x04;
        } else if (numberRc != FNX_NOT_PRESENT) {
            return 0;
        }
        if (number) {
            std::memcpy(number, value, 20);
        }
        if (flags) {
            *flags = found;
        }
        return 1;
    });
}

// flags is required. 0x01 marks a reason code and 0x02 an invalidity date. code starts at -1, so a
// reason counts as present only when the model sets it to 0 or above. serial and revocationTime go
// straight to the model.
int32_t GetRevokedCertificate(SFennixObject* self,
                              FnxCRL* crl,
                              int32_t index,
                              uint8_t serial[20],
                              SYSTEMTIME* revocationTime,
                              int32_t* reason,
                              SYSTEMTIME* invalidityDate,
                              int32_t* flags)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        if (flags == nullptr) {
            return 0;
        }
        *flags = 0;
        int32_t code = -1;
        int32_t hasDate = 0;
        SYSTEMTIME date{};
        if (crl->ops->GetEntry(crl, index, serial, revocationTime, &code, &date, &hasDate) != FNX_OK) {
            return 0;
        }
        if (code >= 0) {
            *flags |= 0x01;
            if (reason) {
                *reason = code;
            }
        }
        if (hasDate) {
            *flags |= 0x02;
            if (invalidityDate) {
                *invalidityDate = date;
            }
        }
        return 1;
    });
}

// present is cleared first. An absent delta point is success with present 0 and url untouched, and
// only entry 0 is read.
int32_t GetCRLDeltaPoint(SFennixObject* self, FnxCRL* crl, int32_t* present, char* url)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(crl);
        if (present) {
            *present = 0;
        }
        std::vector<uint16_t> wide(static_cast<size_t>(kWideUnits));
        int32_t length = kWideUnits;
        const int32_t rc = crl->ops->GetDeltaPoint(crl, 0, wide.data(), &length);
        if (rc == FNX_NOT_PRESENT) {
            return 1;
        }
        if (rc != FNX_OK) {
            return 0;
        }
        if (url) {
            putIdentity(f, std::u16string(wide.begin(), wide.begin() + length), url, SFNX_URL_SIZE);
        }
        if (present) {
            *present = 1;
        }
        return 1;
    });
}

// isDelta is 1 when the list carries a delta indicator. baseNumber is written only then, so its
// content means nothing unless isDelta is 1.
int32_t GetCRLDeltaIndicator(SFennixObject* self, FnxCRL* crl, int32_t* isDelta, uint8_t baseNumber[20])
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        uint8_t base[20] = {};
        const int32_t rc = crl->ops->GetDeltaIndicator(crl, base);
        if (rc != FNX_OK && rc != FNX_NOT_PRESENT) {
            return 0;
        }
        if (isDelta) {
            *isDelta = rc == FNX_OK ? 1 : 0;
        }
        if (rc == FNX_OK && baseNumber) {
            std::memcpy(baseNumber, base, 20);
        }
        return 1;
    });
}

// Decodes the data, takes its authority key identifier and names the file from that identifier's
// text. A list without an identifier (flag 0x02 clear) gives 0.
int32_t MakeCRLFileName(SFennixObject* self, const DataBlob* crlData, int32_t full, char* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        Ref<FnxCRL> crl;
        if (!DecodeCRL(self, crlData, crl.out())) {
            return 0;
        }
        uint8_t id[32] = {};
        int32_t flags = 0;
        // Only the identifier and the flags are requested; the other outputs are passed as null.
        if (!GetCRLInfo(self, crl.get(), nullptr, nullptr, nullptr, id, nullptr, &flags) || !(flags & 0x02)) {
            return 0;
        }
        char text[SFNX_KEY_ID_TEXT_SIZE] = {};
        if (!KeyIdToText(self, id, 0, text)) {
            return 0;
        }
        char name[kCrlFileNameSize] = {};
        // Only the first eight characters of the identifier text are used. full equal to 1 gives
        // CA-, those eight characters and -Full.crl (20 characters); any other value gives the
        // 21-character Delta form, and both fit the 32-byte buffer.
        std::snprintf(name, sizeof name, full == 1 ? "CA-%.8s-Full.crl" : "CA-%.8s-Delta.crl", text);
        // The name is copied to out through putNarrowIdentity within the same 32-byte limit.
        putNarrowIdentity(name, out, kCrlFileNameSize);
        return 1;
    });
}

// --- building -----------------------------------------------------------------------------------------

int32_t MakeCRL(SFennixObject* self,
                const SYSTEMTIME* thisUpdate,
                const SYSTEMTIME* nextUpdate,
                const uint8_t number[20],
                FnxCRL** out)
{
    return guard([&]() -> int32_t {
        // out is cleared before anything else, so every later failure leaves it null.
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        SFennix& f = SFennix::from(self);
        // thisUpdate and number are required, while a null nextUpdate is passed on to SetTimes.
        if (thisUpdate == nullptr || number == nullptr) {
            return 0;
        }
        FnxCRL* crl = create<FnxCRL>(f, FNX_CLASS_CRL, FNX_IID_CRL);
        // The list carries a number extension, so it is encoded as version 2 whatever the caller's version.
        if (crl->ops->SetTimes(crl, thisUpdate, nextUpdate) != FNX_OK || crl->ops->SetNumber(crl, number) != FNX_OK) {
            // A list that cannot take its times or number is released, so the caller never
            // receives it.
            crl->ops->Release(crl);
            return 0;
        }
        *out = crl;
        return 1;
    });
}

// Adds one entry with reason and invalidityDate as given, and reports 1 only on FNX_OK.
int32_t AddRevokedCertificate(SFennixObject* self,
                              FnxCRL* crl,
                              const uint8_t serial[20],
                              const SYSTEMTIME* revocationTime,
                              int32_t reason,
                              const SYSTEMTIME* invalidityDate)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        return crl->ops->AddEntry(crl, serial, revocationTime, reason, invalidityDate) == FNX_OK ? 1 : 0;
    });
}

// With deltaUrl set, only that URL is stored, and issuer and keyType are ignored. Otherwise a null
// issuer leaves the list unchanged and succeeds, and a given issuer supplies its delta points
// through the certificate matching keyType.
int32_t
AddCRLExtensions(SFennixObject* self, FnxCRL* crl, const char* deltaUrl, int32_t keyType, FnxCertificate* issuer)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(crl);
        if (deltaUrl) {
            FnxInterface* model = f.fennix();
            if (model == nullptr) {
                return 0;
            }
            // The wide buffer holds SFNX_URL_SIZE units plus one, and length goes in as that
            // capacity.
            std::vector<uint16_t> wide(static_cast<size_t>(SFNX_URL_SIZE) + 1);
            int32_t length = static_cast<int32_t>(wide.size());
            if (model->ops->TextToWide(model, deltaUrl, wide.data(), &length) != FNX_OK) {
                return 0;
            }
            return crl->ops->SetDeltaPoint(crl, wide.data()) == FNX_OK ? 1 : 0;
        }
        if (issuer == nullptr) {
            return 1;
        }
        FnxCertificate* source = issuerForKeyType(issuer, keyType);
        if (source == nullptr) {
            return 0;
        }
        const int32_t rc = crl->ops->CopyDeltaPoints(crl, source);
        // An issuer without delta points is not an error.
        return rc == FNX_OK || rc == FNX_NOT_PRESENT ? 1 : 0;
    });
}

int32_t SetCRLDeltaIndicator(SFennixObject* self, FnxCRL* crl, const uint8_t baseNumber[20])
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        // A null baseNumber gives 0 without touching the list.
        return baseNumber && crl->ops->SetDeltaIndicator(crl, baseNumber) == FNX_OK ? 1 : 0;
    });
}

// Only DSTU 4145 and RSA key types are accepted. The signing certificate is chosen as for
// verification and must carry the CRL-signing usage. Its issuer data is set on the list before
// Sign runs, and the signed list is then encoded into out.
int32_t
SignCRL(SFennixObject* self, FnxCRL* crl, FnxPrivateKey* key, FnxCertificate* issuer, int32_t keyType, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        modelObject(crl);
        certificate(issuer);
        if (key == nullptr || out == nullptr || (keyType != FNX_KEY_DSTU4145 && keyType != FNX_KEY_RSA)) {
            return 0;
        }
        FnxCertificate* signer = issuerForKeyType(issuer, keyType);
        if (signer == nullptr || !hasUsage(signer, kUsageCrlSigning)) {
            return 0;
        }
        if (crl->ops->SetIssuer(crl, signer) != FNX_OK || crl->ops->Sign(crl, key, keyType) != FNX_OK) {
            return 0;
        }
        return crl->ops->Encode(crl, out) == FNX_OK ? 1 : 0;
    });
}

} // namespace nostrel::sfennix
