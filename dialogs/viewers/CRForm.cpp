/*
 * Shows the contents of a certificate request as a field list. FillFields reads the request
 * through GetCertificateRequestInfo into a RequestData. It then fills texts that are still empty
 * from a registration block, and missing points, periods and usages from record data, so the
 * request's own values always win. Next it reads the public key and subject kind and adds rows in
 * a fixed order, returning false on the first hard failure. ShowCR shows a bare request;
 * ShowCRData first extracts the request, block and record data from a record set, decodes the
 * request, may title the window from key type and usage, and releases the decoded request before
 * showing.
 */
#include "CRForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include "qax/Boundary.h"

#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarvel {

namespace {

/*
 * Registration block (2194 bytes; words 32-bit little-endian, texts NUL-terminated code page 1251):
 *
 * | offset | field             | offset | field                         |
 * |--------|-------------------|--------|-------------------------------|
 * | 0      | record number     | 887    | DNS name                      |
 * | 4      | common name       | 1144   | EDRPOU code                   |
 * | 69     | locality          | 1155   | DRFO code                     |
 * | 198    | region            | 1166   | NBU identifier                |
 * | 327    | organisation      | 1173   | SPFM code                     |
 * | 392    | unit              | 1830   | version (1, 2 or 3)           |
 * | 457    | title             | 1834   | organisation code (version 2+)|
 * | 522    | address           | 1867   | unit code (version 2+)        |
 * | 651    | phone             | 1900   | user code (version 2+)        |
 * | 684    | surname           |        |                               |
 * | 725    | given names       |        |                               |
 * | 758    | e-mail address    |        |                               |
 *
 * A text may fill its field without a terminator: it is read up to the next field at most.
 */
enum BlockField : size_t
{
    kNumber = 0,
    kCommonName = 4,
    kLocality = 69,
    kRegion = 198,
    kOrganisation = 327,
    kUnit = 392,
    kTitle = 457,
    kAddress = 522,
    kPhone = 651,
    kSurname = 684,
    kGivenNames = 725,
    kEmail = 758,
    kDns = 887,
    kEdrpou = 1144,
    kDrfo = 1155,
    kNbu = 1166,
    kSpfm = 1173,
    kVersion = 1830,
    kOrgCode = 1834,
    kUnitCode = 1867,
    kUserCode = 1900,
};

// Must stay sorted ascending and list every field start, because blockText bounds each text by the
// next entry.
constexpr size_t kFieldStarts[] = {kNumber,  kCommonName, kLocality, kRegion,     kOrganisation, kUnit,     kTitle,
                                   kAddress, kPhone,      kSurname,  kGivenNames, kEmail,        kDns,      kEdrpou,
                                   kDrfo,    kNbu,        kSpfm,     kVersion,    kOrgCode,      kUnitCode, kUserCode};

// The text of a field, never read past the start of the next one (the last one: the end of the block).
std::string blockText(const uint8_t* block, size_t offset)
{
    // upper_bound finds the first start above the offset, so kRegion (198) is read up to
    // kOrganisation (327), at most 129 bytes; the last field, kUserCode, runs to the end of the
    // block.
    const size_t* next = std::upper_bound(std::begin(kFieldStarts), std::end(kFieldStarts), offset);
    const size_t end = next == std::end(kFieldStarts) ? kRegistrationBlockSize : *next;
    const char* p = reinterpret_cast<const char*>(block + offset);
    // strnlen stops at the first NUL or at the bound, so a text that fills its whole field does
    // not run on into the next one.
    return std::string(p, strnlen(p, end - offset));
}

// Key-usage bits of a request: signing ones and key agreement.
constexpr int32_t kSigningUsages = 0x61;
constexpr int32_t kAgreementUsage = 0x10;
constexpr int32_t kKeyDstu = 1;
constexpr int32_t kKeyRsa = 2;
// FillFields rejects any reported DSTU key length above 76 × 8 = 608 bits, so the key always fits
// this buffer.
constexpr int kDstuKeyBytes = 76;
// The RSA buffer holds two numbers of this size back to back: the modulus at offset 0 and the
// exponent at offset 600.
constexpr size_t kRsaNumberBytes = 600;

ViewerKind crViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("CRForm");
    k.caption = QStringLiteral("Запит на формування сертифіката");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Поля запиту:");
    k.clientSize = QSize(467, 446);
    k.printLink = true;
    k.leadingLineFeeds = 18;
    k.printJob = QStringLiteral("CR");
    k.memoLineCap = 5;
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

std::string label(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

// A null pointer or a year of 0 both count as no time given.
bool given(const SYSTEMTIME* t)
{
    return t != nullptr && t->wYear != 0;
}

// What the request holds, as texts the record may complete.
struct RequestData
{
    std::string subject, address, phone, dns, email, crlPoint, deltaCrlPoint;
    std::string edrpou, drfo, nbu, spfm, orgCode, unitCode, userCode;
    uint8_t keyId[FNX_KEY_ID_SIZE] = {};
    SYSTEMTIME notBefore{}, notAfter{}, keyStart{}, keyEnd{};
    // Set only when the request or the record supplies both ends of the period.
    bool hasValidity = false;
    bool hasKeyPeriod = false;
    std::vector<std::string> ekuList;
    std::string signerIssuer;
    uint8_t signerSerial[FNX_SERIAL_SIZE] = {};
};

// Reads a run of NUL-terminated strings ended by an empty one; for example "a\0b\0\0" gives {"a",
// "b"}, and a null or empty list gives nothing.
std::vector<std::string> splitList(const char* list)
{
    std::vector<std::string> out;
    for (const char* p = list; p != nullptr && *p != 0; p += std::strlen(p) + 1) {
        out.emplace_back(p);
    }
    return out;
}

// Asks the provider for every request text in one call into zeroed buffers. Any result other than
// 1 returns false before the texts are copied into d.
bool readRequest(SFennixObject* fennix, FnxRequest* request, RequestData& d)
{
    std::vector<char> subject(SFNX_NAME_TEXT_SIZE, 0);
    char address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {}, dns[SFNX_DNS_SIZE] = {};
    char email[SFNX_EMAIL_SIZE] = {}, crl[SFNX_URL_SIZE] = {}, delta[SFNX_URL_SIZE] = {};
    char codes[7][SFNX_CODE_SIZE] = {};
    int32_t hasValidity = 0, hasKeyPeriod = 0;
    std::vector<char> eku(SFNX_REQUEST_EKU_LIST_SIZE, 0);
    std::vector<char> signer(SFNX_NAME_TEXT_SIZE, 0);
    if (fennix->ops->GetCertificateRequestInfo(fennix,
                                               request,
                                               subject.data(),
                                               address,
                                               phone,
                                               dns,
                                               email,
                                               crl,
                                               delta,
                                               codes[0],
                                               codes[1],
                                               codes[2],
                                               codes[3],
                                               codes[4],
                                               codes[5],
                                               codes[6],
                                               d.keyId,
                                               &d.notBefore,
                                               &d.notAfter,
                                               &hasValidity,
                                               &d.keyStart,
                                               &d.keyEnd,
                                               &hasKeyPeriod,
                                               eku.data(),
                                               signer.data(),
                                               d.signerSerial)
        != 1) {
        return false;
    }
    d.subject = subject.data();
    d.address = address;
    d.phone = phone;
    d.dns = dns;
    d.email = email;
    d.crlPoint = crl;
    d.deltaCrlPoint = delta;
    // The seven code buffers come back in this order. Each is read with strnlen because a code may
    // fill its buffer without a terminator.
    std::string* codeFields[7] = {&d.edrpou, &d.drfo, &d.nbu, &d.spfm, &d.orgCode, &d.unitCode, &d.userCode};
    for (int i = 0; i < 7; ++i) {
        *codeFields[i] = std::string(codes[i], strnlen(codes[i], SFNX_CODE_SIZE));
    }
    d.hasValidity = hasValidity != 0;
    d.hasKeyPeriod = hasKeyPeriod != 0;
    eku.back() = 0;
    d.ekuList = splitList(eku.data());
    d.signerIssuer = signer.data();
    return true;
}

// Keeps a value the request already has; only an empty one is taken from the block.
void fillIfEmpty(std::string& value, const uint8_t* block, size_t offset)
{
    if (value.empty()) {
        value = blockText(block, offset);
    }
}

// The request's missing texts from the registration block.
void completeFromBlock(SFennixObject* fennix, const uint8_t* block, RequestData& d)
{
    // A subject is composed from the block only when the request has none. The record number, a
    // little-endian 32-bit word, is written as decimal text, the country is fixed as UA, and the
    // provider joins the parts into one name.
    if (d.subject.empty()) {
        const std::string number = std::to_string(qax::loadLe32(block + kNumber));
        const std::string region = blockText(block, kRegion), locality = blockText(block, kLocality);
        const std::string organisation = blockText(block, kOrganisation), unit = blockText(block, kUnit);
        const std::string commonName = blockText(block, kCommonName), surname = blockText(block, kSurname);
        const std::string givenNames = blockText(block, kGivenNames), title = blockText(block, kTitle);
        std::vector<char> composed(SFNX_NAME_TEXT_SIZE, 0);
        fennix->ops->ComposeName(fennix,
                                 number.c_str(),
                                 "UA",
                                 region.c_str(),
                                 locality.c_str(),
                                 organisation.c_str(),
                                 unit.c_str(),
                                 commonName.c_str(),
                                 surname.c_str(),
                                 givenNames.c_str(),
                                 title.c_str(),
                                 composed.data());
        // The composed name is cut at the buffer end in case the provider filled it completely.
        composed.back() = 0;
        d.subject = composed.data();
    }
    fillIfEmpty(d.address, block, kAddress);
    fillIfEmpty(d.phone, block, kPhone);
    fillIfEmpty(d.dns, block, kDns);
    fillIfEmpty(d.email, block, kEmail);
    fillIfEmpty(d.edrpou, block, kEdrpou);
    fillIfEmpty(d.drfo, block, kDrfo);
    fillIfEmpty(d.nbu, block, kNbu);
    fillIfEmpty(d.spfm, block, kSpfm);
    // Organisation, unit and user codes exist only from block version 2 on, so for a version-1
    // block they stay as the request gave them.
    if (qax::loadLe32(block + kVersion) >= 2) {
        fillIfEmpty(d.orgCode, block, kOrgCode);
        fillIfEmpty(d.unitCode, block, kUnitCode);
        fillIfEmpty(d.userCode, block, kUserCode);
    }
}

// The request's missing points, times and usages from the record itself.
void completeFromRecord(const CRFurtherData& f, RequestData& d)
{
    // Record values fill only what the request left empty, and only where the record pointer is
    // not null.
    if (d.crlPoint.empty() && f.crlPoint != nullptr) {
        d.crlPoint = f.crlPoint;
    }
    if (d.deltaCrlPoint.empty() && f.deltaCrlPoint != nullptr) {
        d.deltaCrlPoint = f.deltaCrlPoint;
    }
    // Each period is taken as a pair. If either end is absent or has year 0, the request's state
    // is kept.
    if (!d.hasValidity && given(f.notBefore) && given(f.notAfter)) {
        d.notBefore = *f.notBefore;
        d.notAfter = *f.notAfter;
        d.hasValidity = true;
    }
    if (!d.hasKeyPeriod && given(f.keyStart) && given(f.keyEnd)) {
        d.keyStart = *f.keyStart;
        d.keyEnd = *f.keyEnd;
        d.hasKeyPeriod = true;
    }
    if (d.ekuList.empty() && f.ekuList != nullptr) {
        d.ekuList = splitList(f.ekuList);
    }
}

// Converts to local time through the provider; if the conversion fails, the UTC value is formatted
// unchanged.
std::string localText(SFennixObject* fennix, const SYSTEMTIME& utc)
{
    SYSTEMTIME local = utc;
    if (fennix->ops->UtcToLocalTime(fennix, &utc, &local) != 1) {
        local = utc;
    }
    return formatDateTime(local);
}

// For 257 bits the text is "257 " followed by the localised unit.
std::string bitsText(int32_t bits)
{
    char text[32] = {};
    std::snprintf(text, sizeof text, "%d ", bits);
    return text + label("біт(а)");
}

} // namespace

// Picks a window title from key type and usage. RSA always gets its own title, whatever the usage.
// A DSTU key is worded by which usage groups are set; for example, usage 0x11 has bits in both
// masks and gets the combined title. Any other key type, or a DSTU key with neither group, gives
// an empty string, which the caller takes as keeping the existing title.
QString requestCaption(int32_t keyType, int32_t usage)
{
    if (keyType == kKeyRsa) {
        return QStringLiteral("Запит на формування сертифіката з відкритим ключем RSA");
    }
    if (keyType != kKeyDstu) {
        return {};
    }
    const bool signing = (usage & kSigningUsages) != 0;
    const bool agreement = (usage & kAgreementUsage) != 0;
    if (signing && agreement) {
        return QStringLiteral("Запит на формування сертифіката з відкритим ключем ЕЦП та протоколу розподілу");
    }
    if (signing) {
        return QStringLiteral("Запит на формування сертифіката з відкритим ключем ЕЦП");
    }
    if (agreement) {
        return QStringLiteral("Запит на формування сертифіката з відкритим ключем протоколу розподілу");
    }
    return {};
}

TCRForm::TCRForm()
    : TViewerForm(crViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Certificate));
}

// Clears first, so a call that fails leaves an empty list. A null provider or request, a failed
// read, an unknown key type or an unreadable key returns false before any row is added.
bool TCRForm::FillFields(SFennixObject* fennix, const uint8_t* block, FnxRequest* request, const CRFurtherData* further)
{
    ClearFields();
    if (fennix == nullptr || request == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    RequestData d;
    if (!readRequest(fennix, request, d)) {
        return false;
    }
    // The block is applied before the record. Both only fill what is still empty, so the request's
    // own values always take precedence.
    if (block != nullptr) {
        completeFromBlock(fennix, block, d);
    }
    if (further != nullptr) {
        completeFromRecord(*further, d);
    }

    int32_t keyType = 0;
    // The key type comes from the request's own operations, not the provider's.
    if (request->ops->GetPublicKeyType(request, &keyType) != FNX_OK) {
        return false;
    }
    int32_t keyBits = 0;
    std::string keyText, exponentText;
    if (keyType == kKeyDstu) {
        uint8_t key[kDstuKeyBytes] = {};
        // The reported length must be between 1 and 608 bits to fit the 76-byte buffer.
        if (s.GetRequestDSTUPublicKey(fennix, request, key, &keyBits) != 1 || keyBits <= 0
            || keyBits > kDstuKeyBytes * 8) {
            return false;
        }
        // Room for three characters per byte plus a terminator: 76 × 3 + 1 = 229.
        std::vector<char> text(kDstuKeyBytes * 3 + 1, 0);
        if (s.BytesToText(fennix, key, 0, keyBits, 1, text.data()) != 1) {
            return false;
        }
        keyText = text.data();
    } else if (keyType == kKeyRsa) {
        // One call fills both halves of the buffer, and each half is converted separately. The
        // text buffer is zeroed in between, so the exponent's text is written into a clean buffer.
        std::vector<uint8_t> key(kRsaNumberBytes * 2, 0);
        if (s.GetRequestRSAPublicKey(fennix, request, key.data(), &keyBits) != 1) {
            return false;
        }
        std::vector<char> text(kRsaNumberBytes * 3 + 1, 0);
        s.LongNumberToText(fennix, key.data(), 1, text.data());
        keyText = text.data();
        std::fill(text.begin(), text.end(), 0);
        s.LongNumberToText(fennix, key.data() + kRsaNumberBytes, 1, text.data());
        exponentText = text.data();
    } else {
        return false;
    }

    int32_t type = 0, subtype = 0;
    // The record's kind is used only if the provider cannot report one and a record exists;
    // otherwise a type of 0 leads to the not-specified text.
    if (s.GetRequestKind(fennix, request, &type, &subtype) != 1 && further != nullptr) {
        type = further->type;
        subtype = further->subtype;
    }
    std::string typeText;
    if (type > 0) {
        char text[SFNX_DISPLAY_SIZE] = {};
        if (s.SubjectTypeToText(fennix, type, subtype, text, 0, 0) == 1) {
            // Forces a terminator in case the provider filled the whole buffer.
            text[SFNX_DISPLAY_SIZE - 1] = 0;
            typeText = text;
        }
    }
    if (typeText.empty()) {
        typeText = label("Не вказаний");
    }

    if (!d.subject.empty()) {
        AddField(label("Реквізити заявника"), d.subject, true);
    } else {
        AddField(label("Реквізити заявника відсутні"), {}, true);
    }

    // Holds references to d's strings rather than copies. Only the heading reflects missing data:
    // every row is always added, empty ones included.
    const struct
    {
        const char* label;
        const std::string& value;
    } extra[] = {
        {"Адреса", d.address},
        {"Телефон", d.phone},
        {"DNS-ім'я чи інше технічного засобу", d.dns},
        {"Адреса електронної пошти", d.email},
        {"Код ЄДРПОУ", d.edrpou},
        {"Код ДРФО", d.drfo},
        {"Ідентифікатор НБУ", d.nbu},
        {"Код СПФМ", d.spfm},
        {"Код організації", d.orgCode},
        {"Код підрозділу", d.unitCode},
        {"Код користувача", d.userCode},
        {"Точка доступу до СВС (1)", d.crlPoint},
        {"Точка доступу до СВС (2)", d.deltaCrlPoint},
    };

    const bool anyExtra =
        std::any_of(std::begin(extra), std::end(extra), [](const auto& e) { return !e.value.empty(); });
    AddField(label(anyExtra ? "Додаткові дані" : "Додаткові дані відсутні"), {}, true);
    for (const auto& e : extra) {
        AddField(label(e.label), e.value, false);
    }
    AddField(label("Тип заявника"), typeText, true);
    if (d.hasValidity) {
        AddField(label("Строк чинності сертифіката"), {}, true);
        AddField(label("Сертифікат чинний з"), localText(fennix, d.notBefore), false);
        AddField(label("Сертифікат чинний до"), localText(fennix, d.notAfter), false);
    } else {
        AddField(label("Строк чинності сертифіката відсутній"), {}, true);
    }
    if (d.hasKeyPeriod) {
        AddField(label("Строк дії особистого ключа"), {}, true);
        AddField(label("Час введення в дію ос. ключа"), localText(fennix, d.keyStart), false);
        AddField(label("Час виведення з дії ос. ключа"), localText(fennix, d.keyEnd), false);
    } else {
        AddField(label("Строк дії особистого ключа відсутній"), {}, true);
    }
    // Usage is known only from a record; a bare request gives 0 and therefore the generic key
    // heading.
    const int32_t usage = further != nullptr ? further->usage : 0;
    const bool signing = (usage & kSigningUsages) != 0;
    const bool agreement = (usage & kAgreementUsage) != 0;
    AddField(label(signing && agreement ? "Параметри відкритого ключа ЕЦП та протоколу розподілу"
                   : signing ? "Параметри відкритого ключа ЕЦП"
                   : agreement ? "Параметри відкритого ключа протоколу розподілу"
                               : "Параметри відкритого ключа"),
             {},
             true);
    // The else branch is always RSA, since other key types returned false earlier.
    if (keyType == kKeyDstu) {
        AddField(label("Тип ключа"), label("ДСТУ 4145-2002"), false);
        AddField(label("Довжина ключа"), bitsText(keyBits), false);
        AddField(label("Відкритий ключ"), keyText, false);
    } else {
        AddField(label("Тип ключа"), "RSA", false);
        AddField(label("Довжина ключа"), bitsText(keyBits), false);
        AddField(label("Модуль"), keyText, false);
        AddField(label("Експонента"), exponentText, false);
    }
    char keyIdText[SFNX_KEY_ID_TEXT_SIZE] = {};
    s.KeyIdToText(fennix, d.keyId, 1, keyIdText);
    AddField(label("Ідентифікатор відкритого ключа"), keyIdText, false);
    std::string usages;
    // Each extended-usage OID is turned into its display name, and the names are joined with ", ".
    // The name buffer is cut at its end in case the provider filled it.
    for (const std::string& oid : d.ekuList) {
        char name[SFNX_DISPLAY_SIZE + SFNX_OID_SIZE] = {};
        s.ExtKeyUsageToText(fennix, oid.c_str(), name);
        name[sizeof name - 1] = 0;
        usages += (usages.empty() ? "" : ", ") + std::string(name);
    }
    if (!usages.empty()) {
        AddField(label("Уточнене призначення ключів"), usages, true);
    } else {
        AddField(label("Уточнене призначення ключів відсутнє"), {}, true);
    }
    // An issuer name means the request was signed with an existing certificate, whose issuer and
    // serial are shown; an empty one is reported as self-signed.
    if (!d.signerIssuer.empty()) {
        char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
        s.SerialToText(fennix, d.signerSerial, 0, serialText);
        AddField(label("Дані про підпис запита"), {}, true);
        AddField(label("Реквізити ЦСК заявника"), d.signerIssuer, false);
        AddField(label("РН сертифіката заявника"), serialText, false);
    } else {
        AddField(label("Запит самопідписаний"), {}, true);
    }
    return true;
}

// Shows a bare request with no block or record, so texts the request lacks stay empty and usage
// counts as 0. A null request shows nothing; a failed parse shows an error instead of the window.
void ShowCR(SFennixObject* fennix, FnxRequest* request, bool single, const QString& caption, uintptr_t owner)
{
    if (request == nullptr) {
        return;
    }
    TCRForm form;
    applyShowConventions(&form, single, caption, owner);
    if (!form.FillFields(fennix, nullptr, request, nullptr)) {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі запиту на формування сертифіката"));
        return;
    }
    showModal(&form);
}

void ShowCRData(
    SFennixObject* fennix, const DataBlob* records, int index, bool single, const QString& caption, uintptr_t owner)
{
    // A null record set shows nothing; a null provider shows the error.
    if (records == nullptr) {
        return;
    }
    TCRForm form;
    applyShowConventions(&form, single, caption, owner);
    const auto failed = [owner] {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі запиту на формування сертифіката"));
    };
    if (fennix == nullptr) {
        failed();
        return;
    }
    const SFennixOperations& s = *fennix->ops;
    DataBlob requestBlob{0, nullptr};
    CRFurtherData further;
    int32_t keyType = 0;
    // A zero-filled block of the full registration size, which the record read fills and blockText
    // reads within.
    std::vector<uint8_t> block(kRegistrationBlockSize, 0);
    FnxRequest* decoded = nullptr;
    // The calls run in order and stop at the first result other than 1. The request blob is
    // decoded only after both record reads succeed, and a null decoded request also counts as
    // failure.
    if (s.GetRequestRecordEntry(fennix,
                                records,
                                index,
                                &requestBlob,
                                &further.type,
                                &further.subtype,
                                &keyType,
                                &further.usage,
                                &further.crlPoint,
                                &further.deltaCrlPoint)
            != 1
        || s.GetRequestRecordFields(fennix,
                                    records,
                                    block.data(),
                                    &further.notBefore,
                                    &further.notAfter,
                                    &further.keyStart,
                                    &further.keyEnd,
                                    &further.ekuList)
               != 1
        || s.DecodeCertificateRequest(fennix, &requestBlob, &decoded) != 1 || decoded == nullptr) {
        failed();
        return;
    }
    // An explicit caption wins. Otherwise the title comes from key type and usage, and an empty
    // result keeps the default title.
    if (caption.isEmpty()) {
        const QString own = requestCaption(keyType, further.usage);
        if (!own.isEmpty()) {
            form.setWindowTitle(own);
        }
    }
    // The result is kept so that the decoded request is released on both success and failure.
    const bool filled = form.FillFields(fennix, block.data(), decoded, &further);
    // The request is ours: released before the window shows.
    decoded->ops->Release(decoded);
    if (!filled) {
        failed();
        return;
    }
    showModal(&form);
}

} // namespace tarvel
