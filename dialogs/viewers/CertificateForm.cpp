/*
 * Builds the certificate viewer and the ShowCertificate entry point. The constructor lays out five
 * summary label pairs, two hidden "next certificate" links (on the common panel and the bottom
 * panel) and a hidden TextMemo used for text export. setFirstCertificate must run before any link
 * click: it records the certificate and counts its attached key-agreement and RSA certificates,
 * and showNext later cycles through the non-null ones and refills via FillFields. FillFields reads
 * the mandatory parts first, failing with a part-specific message, then reads optional parts that
 * are simply left out on failure, and only then adds rows and summary text. ShowCertificate then
 * shows the form modally, prints it, or copies its text to a caller's buffer.
 */
#include "CertificateForm.h"

#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstring>
#include <memory>

namespace tarvel {

namespace {

// Room of the key texts: two hex digits and a blank a byte.
constexpr size_t kDstuKeyBytes = 76;
// The RSA key buffer holds the modulus in its first 600 bytes and the exponent in the next 600.
// kHexRoom = 600 * 3 + 1 = 1801 also covers the 76-byte DSTU key (228 characters).
constexpr size_t kRsaNumberBytes = 600;
constexpr size_t kHexRoom = kRsaNumberBytes * 3 + 1;
// Room of one field of a split name in code page 1251 (the widest field has 129 characters).
constexpr size_t kNamePartRoom = 130;
// The extended usages and policies read from one certificate at most.
constexpr int kListLimit = 64;

// Titles are 124 - 8 - 4 = 112 pixels wide. Rows are 41 apart: y 16, 57, 98, 139, 180.
constexpr int kTitleX = 8;
constexpr int kValueX = 124;
constexpr int kValueWidth = 374;
constexpr int kValueHeight = 33;

std::string str(const char* text)
{
    return std::string(text);
}

// The common name of a distinguished-name text.
std::string commonName(SFennixObject* fennix, const char* name)
{
    // Only the common-name slot is requested. The last byte is forced to NUL so the returned
    // string ends inside the buffer.
    char cn[kNamePartRoom] = {};
    fennix->ops->SplitName(
        fennix, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cn, nullptr, nullptr, nullptr);
    cn[kNamePartRoom - 1] = 0;
    return cn;
}

// Joined display names of a certificate list read by index until it ends.
template <typename Get, typename Name> std::string joinedNames(Get get, Name name)
{
    // Reads at most kListLimit entries, stopping at the first failed get. If the first read fails
    // the result is empty, which callers treat as "absent". Two names A and B give "A, B".
    std::string joined;
    for (int n = 0; n < kListLimit; ++n) {
        char oid[SFNX_OID_SIZE] = {};
        if (!get(n, oid)) {
            break;
        }
        char text[SFNX_DISPLAY_SIZE] = {};
        name(oid, text);
        // Forced NUL so a name filling the buffer still ends within it.
        text[SFNX_DISPLAY_SIZE - 1] = 0;
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += text;
    }
    return joined;
}

QLabel* summaryTitle(QWidget* parent, const QString& text, int y, const QFont& bold)
{
    auto* l = new QLabel(text, parent);
    l->setFont(bold);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(kTitleX, y, kValueX - kTitleX - 4, kValueHeight);
    return l;
}

QLabel* summaryValue(QWidget* parent, const QString& name, int y)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(kValueX, y, kValueWidth, kValueHeight);
    return l;
}

} // namespace

// Descriptor passed to TViewerForm's constructor. The printJob, memoLineCap, leadingLineFeeds and
// savedClosingLabel values are used by the base form.
ViewerKind certificateViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("CertificateForm");
    k.caption = QStringLiteral("Сертифікат");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Поля сертифіката:");
    k.clientSize = QSize(506, 484);
    k.twoPanel = true;
    k.leadingLineFeeds = 14;
    k.printJob = QStringLiteral("Certificate");
    k.memoLineCap = 5;
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

TCertificateForm::TCertificateForm()
    : TViewerForm(certificateViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Certificate));
    const QFont bold = boldFont();
    const char* titles[] = {"ЦСК:", "Користувач:", "Дійсний:", "Реєстраційний номер:", "Використання ключів:"};
    QLabel** values[] = {&IssuerLabel, &SubjectLabel, &VLabel, &SNLabel, &KeyUsageLabel};
    const char* names[] = {"IssuerLabel", "SubjectLabel", "VLabel", "SNLabel", "KeyUsageLabel"};
    for (int i = 0; i < 5; ++i) {
        const int y = 16 + i * (kValueHeight + 8);
        summaryTitle(CommonPanel, QString::fromUtf8(titles[i]), y, bold);
        *values[i] = summaryValue(CommonPanel, QString::fromLatin1(names[i]), y);
    }
    // The common-panel link is placed at the same y as the base's DetailedImageLinkFrame.
    const int linksY = DetailedImageLinkFrame->y();
    AttachedImageLinkFrame = makeLink(CommonPanel,
                                      QStringLiteral("AttachedImageLinkFrame"),
                                      QStringLiteral("Наступний сертифікат..."),
                                      260,
                                      linksY,
                                      [this] { AttachedImageLinkFrameLabelClick(); });
    DetailedAttachedImageLinkFrame = makeLink(BottomPanel,
                                              QStringLiteral("DetailedAttachedImageLinkFrame"),
                                              QStringLiteral("Наступний сертифікат..."),
                                              260,
                                              11,
                                              [this] { DetailedAttachedImageLinkFrameLabelClick(); });
    // Beside the OK button, ending before it however wide the running font makes the text.
    DetailedAttachedImageLinkFrame->move(qMin(260, OKButton->x() - 8 - DetailedAttachedImageLinkFrame->width()), 11);
    // Both links stay hidden until setFirstCertificate or DetailedImageLinkFrameLabelClick finds
    // more than one certificate.
    AttachedImageLinkFrame->setVisible(false);
    DetailedAttachedImageLinkFrame->setVisible(false);

    // TextMemo is filled only by GetFieldsText and is never made visible.
    TextMemo = new QPlainTextEdit(SplitPanel);
    TextMemo->setObjectName(QStringLiteral("TextMemo"));
    TextMemo->setGeometry(0, 0, 800, 10);
    TextMemo->setVisible(false);
}

void TCertificateForm::setFirstCertificate(SFennixObject* fennix, FnxCertificate* certificate)
{
    // Remembers fennix for showNext. count_ ranges from 1 to 3; a certificate with only an RSA
    // attachment gives 2 and shows the link.
    fennix_ = fennix;
    first_ = certificate;
    index_ = 0;
    count_ = 1;
    if (certificate != nullptr) {
        count_ += certificate->ops->GetKeyAgreementCertificate(certificate) != nullptr ? 1 : 0;
        count_ += certificate->ops->GetRSACertificate(certificate) != nullptr ? 1 : 0;
    }
    AttachedImageLinkFrame->setVisible(count_ > 1);
}

bool TCertificateForm::FillFields(SFennixObject* fennix, FnxCertificate* certificate)
{
    showCommonPanel();
    // FillFields is also reached from showNext, so the detailed link is hidden here together with
    // the switch to the common panel.
    DetailedAttachedImageLinkFrame->setVisible(false);
    ClearFields();
    // Shows the message at once and returns false. ShowCertificate and showNext then add their own
    // general message.
    const auto failed = [this](const char* what) {
        viewerError(this, QStringLiteral("Виникла помилка при розборі сертифіката (") + QString::fromUtf8(what) + ')');
        return false;
    };
    // Null inputs are reported under the validity message, the first part read.
    if (fennix == nullptr || certificate == nullptr) {
        return failed("строків чинності");
    }
    const SFennixOperations& s = *fennix->ops;

    // Mandatory parts, each with its own message.
    SYSTEMTIME notBefore{}, notAfter{}, keyStart{}, keyEnd{};
    int32_t hasKeyPeriod = 0;
    if (s.GetCertificateValidity(fennix, certificate, &notBefore, &notAfter, &hasKeyPeriod, &keyStart, &keyEnd) != 1) {
        return failed("строків чинності");
    }
    const auto local = [&](const SYSTEMTIME& utc, SYSTEMTIME& out) {
        return s.UtcToLocalTime(fennix, &utc, &out) == 1;
    };
    SYSTEMTIME localBefore{}, localAfter{}, localStart{}, localEnd{};
    // Key period times are converted only when GetCertificateValidity reports a key period.
    if (!local(notBefore, localBefore) || !local(notAfter, localAfter)
        || (hasKeyPeriod && (!local(keyStart, localStart) || !local(keyEnd, localEnd)))) {
        return failed("строків чинності");
    }

    char subject[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t keyId[32] = {};
    int32_t reserved = 0;
    char address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {}, dns[SFNX_DNS_SIZE] = {};
    char email[SFNX_EMAIL_SIZE] = {}, upn[SFNX_URL_SIZE] = {};
    // The seven code buffers map in order to the seven code labels in ownerLabels.
    char codes[7][SFNX_CODE_SIZE] = {};
    if (s.GetCertificateSubjectInfo(fennix,
                                    certificate,
                                    subject,
                                    keyId,
                                    &reserved,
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
                                    upn)
        != 1) {
        return failed("реквізитів власника");
    }

    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    uint8_t authorityKeyId[32] = {};
    if (s.GetCertificateIssuerAndSerial(fennix, certificate, issuer, serial, authorityKeyId) != 1) {
        return failed("реквізитів ЦСК");
    }

    int32_t keyType = 0;
    if (certificate->ops->GetPublicKeyType(certificate, &keyType) != FNX_OK) {
        return failed("типу відкритого ключа");
    }
    auto keyText = std::make_unique<char[]>(kHexRoom);
    auto exponentText = std::make_unique<char[]>(kHexRoom);
    int32_t keyBits = 0;
    // Type 1 is DSTU 4145 and 2 is RSA. keyBits must lie in 1..608 (76 * 8) before conversion, so
    // BytesToText stays within key.
    if (keyType == 1) {
        uint8_t key[kDstuKeyBytes] = {};
        if (s.GetCertificateDSTUPublicKey(fennix, certificate, key, &keyBits) != 1 || keyBits <= 0
            || static_cast<size_t>(keyBits) > kDstuKeyBytes * 8
            || s.BytesToText(fennix, key, 0, keyBits, 1, keyText.get()) != 1) {
            return failed("відкритих ключів");
        }
    } else if (keyType == 2) {
        // The results of LongNumberToText are not checked. make_unique<char[]> zero-fills both
        // texts, so a failed conversion leaves an empty value.
        auto key = std::make_unique<uint8_t[]>(kRsaNumberBytes * 2);
        if (s.GetCertificateRSAPublicKey(fennix, certificate, key.get(), &keyBits) != 1) {
            return failed("відкритих ключів");
        }
        s.LongNumberToText(fennix, key.get(), 1, keyText.get());
        s.LongNumberToText(fennix, key.get() + kRsaNumberBytes, 1, exponentText.get());
    } else {
        // Any other key type ends the fill here, so later code sees only types 1 and 2.
        return failed("відкритих ключів");
    }

    int32_t usage = 0;
    if (s.GetCertificateKeyUsage(fennix, certificate, &usage) != 1) {
        return failed("використання ключів");
    }
    char usageText[SFNX_DISPLAY_SIZE] = {};
    s.KeyUsageToText(fennix, usage, usageText);
    usageText[SFNX_DISPLAY_SIZE - 1] = 0;

    // Optional parts: a failure leaves them out.
    const std::string extUsages =
        joinedNames([&](int n, char* oid) { return s.GetCertificateExtKeyUsage(fennix, certificate, n, oid) == 1; },
                    [&](const char* oid, char* text) { s.ExtKeyUsageToText(fennix, oid, text); });
    const std::string policies =
        joinedNames([&](int n, char* oid) { return s.GetCertificatePolicy(fennix, certificate, n, oid) == 1; },
                    [&](const char* oid, char* text) { s.PolicyToText(fennix, oid, text); });
    int32_t isCA = 0, pathLength = 0;
    const bool hasConstraints = s.GetCertificateBasicConstraints(fennix, certificate, &isCA, &pathLength) == 1;
    char fullCrl[SFNX_URL_SIZE] = {}, deltaCrl[SFNX_URL_SIZE] = {};
    if (s.GetCertificateCRLPoint(fennix, certificate, 0, fullCrl) != 1) {
        fullCrl[0] = 0;
    }
    if (s.GetCertificateCRLPoint(fennix, certificate, 1, deltaCrl) != 1) {
        deltaCrl[0] = 0;
    }
    int32_t compliance = 0;
    // QC statements are read twice, once for the compliance flag and once for the limit. Each
    // counts only when its call returns 1 and its flag is nonzero.
    const bool qualified =
        s.GetCertificateQCStatements(fennix, certificate, &compliance, nullptr, nullptr, nullptr) == 1 && compliance;
    int32_t hasLimit = 0, limit = 0;
    char currency[SFNX_CURRENCY_SIZE] = {};
    const bool limited =
        s.GetCertificateQCStatements(fennix, certificate, nullptr, &hasLimit, &limit, currency) == 1 && hasLimit;
    char ocsp[SFNX_URL_SIZE] = {}, caIssuers[SFNX_URL_SIZE] = {}, tsp[SFNX_URL_SIZE] = {};
    // One failed call clears all three access points together.
    if (s.GetCertificateAccessPoints(fennix, certificate, ocsp, caIssuers, tsp) != 1) {
        ocsp[0] = caIssuers[0] = tsp[0] = 0;
    }

    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    char keyIdText[SFNX_KEY_ID_TEXT_SIZE] = {};
    char authorityKeyIdText[SFNX_KEY_ID_TEXT_SIZE] = {};
    // These conversions are not checked. The zeroed buffers give an empty text on failure.
    s.SerialToText(fennix, serial, 0, serialText);
    s.KeyIdToText(fennix, keyId, 1, keyIdText);
    s.KeyIdToText(fennix, authorityKeyId, 1, authorityKeyIdText);

    // The rows.
    AddField(toNarrow(QStringLiteral("Реквізити власника")), subject, true);
    AddField(toNarrow(QStringLiteral("Реквізити ЦСК")), issuer, true);
    AddField(toNarrow(QStringLiteral("Реєстраційний номер")), serialText, true);
    // ownerValues and ownerLabels are parallel 12-entry arrays. The "absent" heading is used only
    // when all 12 are empty; otherwise all 12 rows are added, including empty ones.
    const char* ownerValues[] = {
        address, phone, dns, email, codes[0], codes[1], codes[2], codes[3], codes[4], codes[5], codes[6], upn};
    const char* ownerLabels[] = {"Адреса",
                                 "Телефон",
                                 "DNS-ім'я чи інше технічного засобу",
                                 "Адреса електронної пошти",
                                 "Код ЄДРПОУ",
                                 "Код ДРФО",
                                 "Ідентифікатор НБУ",
                                 "Код СПФМ",
                                 "Код організації",
                                 "Код підрозділу",
                                 "Код користувача",
                                 "UPN-ім'я"};
    bool anyOwnerValue = false;
    for (const char* v : ownerValues) {
        anyOwnerValue = anyOwnerValue || v[0] != 0;
    }
    if (!anyOwnerValue) {
        AddField(toNarrow(QStringLiteral("Додаткові дані власника відсутні")), {}, true);
    } else {
        AddField(toNarrow(QStringLiteral("Додаткові дані власника")), {}, true);
        for (int i = 0; i < 12; ++i) {
            AddField(toNarrow(QString::fromUtf8(ownerLabels[i])), ownerValues[i], false);
        }
    }
    AddField(toNarrow(QStringLiteral("Строк чинності сертифіката")), {}, true);
    AddField(toNarrow(QStringLiteral("Сертифікат чинний з")), formatDateTime(localBefore), false);
    AddField(toNarrow(QStringLiteral("Сертифікат чинний до")), formatDateTime(localAfter), false);
    if (hasKeyPeriod) {
        AddField(toNarrow(QStringLiteral("Строк дії особистого ключа")), {}, true);
        AddField(toNarrow(QStringLiteral("Час введення в дію ос. ключа")), formatDateTime(localStart), false);
        AddField(toNarrow(QStringLiteral("Час виведення з дії ос. ключа")), formatDateTime(localEnd), false);
    } else {
        AddField(toNarrow(QStringLiteral("Строк дії особистого ключа відсутній")), {}, true);
    }
    AddField(toNarrow(QStringLiteral("Параметри відкритого ключа")), {}, true);
    // keyBits 256 gives "256 біт(а)".
    const std::string bitsText = std::to_string(keyBits) + toNarrow(QStringLiteral(" біт(а)"));
    if (keyType == 1) {
        AddField(toNarrow(QStringLiteral("Тип ключа")), toNarrow(QStringLiteral("ДСТУ 4145-2002")), false);
        AddField(toNarrow(QStringLiteral("Довжина ключа")), bitsText, false);
        AddField(toNarrow(QStringLiteral("Відкритий ключ")), keyText.get(), false);
    } else {
        // Only RSA reaches this branch, since other types returned earlier.
        AddField(toNarrow(QStringLiteral("Тип ключа")), "RSA", false);
        AddField(toNarrow(QStringLiteral("Довжина ключа")), bitsText, false);
        AddField(toNarrow(QStringLiteral("Модуль")), keyText.get(), false);
        AddField(toNarrow(QStringLiteral("Експонента")), exponentText.get(), false);
    }
    AddField(toNarrow(QStringLiteral("Ідентифікатор відкритого ключа")), keyIdText, false);
    AddField(toNarrow(QStringLiteral("Використання ключів")), usageText, true);
    if (!extUsages.empty()) {
        AddField(toNarrow(QStringLiteral("Уточнене призначення ключів")), extUsages, true);
    } else {
        AddField(toNarrow(QStringLiteral("Уточнене призначення ключів відсутнє")), {}, true);
    }
    if (!policies.empty()) {
        AddField(toNarrow(QStringLiteral("Правила сертифікації")), policies, true);
    } else {
        AddField(toNarrow(QStringLiteral("Правила сертифікації не визначені")), {}, true);
    }
    // Three outcomes: unreadable constraints, a CA (with its path length), or not a CA.
    if (!hasConstraints) {
        AddField(toNarrow(QStringLiteral("Тип власника не визначений")), {}, true);
    } else if (isCA) {
        AddField(toNarrow(QStringLiteral("Тип власника")), toNarrow(QStringLiteral("ЦСК")), true);
        AddField(toNarrow(QStringLiteral("Обмеження на довжину ланцюжка")), std::to_string(pathLength), false);
    } else {
        AddField(toNarrow(QStringLiteral("Тип власника")), toNarrow(QStringLiteral("Не ЦСК")), true);
    }
    // Both CRL rows are added if either exists, so one of them may be empty.
    if (fullCrl[0] != 0 || deltaCrl[0] != 0) {
        AddField(toNarrow(QStringLiteral("Інф. про точки доступу до СВС ЦСК")), {}, true);
        AddField(toNarrow(QStringLiteral("Точка доступу до повних СВС ЦСК")), fullCrl, false);
        AddField(toNarrow(QStringLiteral("Точка доступу до часткових СВС ЦСК")), deltaCrl, false);
    } else {
        AddField(toNarrow(QStringLiteral("Інф. про точки доступу до СВС ЦСК відсутня")), {}, true);
    }
    if (ocsp[0] != 0 || caIssuers[0] != 0 || tsp[0] != 0) {
        AddField(toNarrow(QStringLiteral("Інф. про точки доступу до серверів ЦСК")), {}, true);
        AddField(toNarrow(QStringLiteral("Точка доступу до OCSP-сервера")), ocsp, false);
        AddField(toNarrow(QStringLiteral("Точка доступу до сертифікатів")), caIssuers, false);
        AddField(toNarrow(QStringLiteral("Точка доступу до TSP-сервера")), tsp, false);
    } else {
        AddField(toNarrow(QStringLiteral("Інф. про точки доступу до серверів ЦСК відсутня")), {}, true);
    }
    AddField(toNarrow(QStringLiteral("Ід. відкр. ключа ЕЦП ЦСК")), authorityKeyIdText, true);
    if (qualified) {
        AddField(toNarrow(QStringLiteral("Сертифікат")), toNarrow(QStringLiteral("Посилений")), true);
    }
    if (limited) {
        // NUL is forced before appending, so a limit of 1000 and a currency code X give "1000 X".
        currency[SFNX_CURRENCY_SIZE - 1] = 0;
        AddField(toNarrow(QStringLiteral("Максимальне обмеження на транзакцію")),
                 std::to_string(limit) + " " + str(currency),
                 true);
    }

    // The summary.
    IssuerLabel->setText(fromNarrow(commonName(fennix, issuer).c_str()));
    SubjectLabel->setText(fromNarrow(commonName(fennix, subject).c_str()));
    VLabel->setText(QStringLiteral("з ") + QString::fromStdString(formatDate(localBefore)) + QStringLiteral(" до ")
                    + QString::fromStdString(formatDate(localAfter)));
    SNLabel->setText(fromNarrow(serialText));
    // An empty usage text reads "Не визначено". The suffix is the state-algorithms line for type 1
    // and the international line otherwise, which here means RSA.
    QString usageSummary = usageText[0] != 0 ? fromNarrow(usageText) : QStringLiteral("Не визначено");
    usageSummary += keyType == 1 ? QStringLiteral(" у державних алгоритмах і протоколах")
                                 : QStringLiteral(" у міжнародних алгоритмах і протоколах");
    KeyUsageLabel->setText(usageSummary);
    return true;
}

bool TCertificateForm::GetFieldsText(std::string& text)
{
    try {
        TextMemo->clear();
        // The lines are shown in the hidden memo and also joined into text. Any exception from
        // either step is reported and returns false.
        const std::vector<std::string> lines = documentLines(false);
        QStringList memo;
        for (const std::string& line : lines) {
            memo << fromNarrow(line.c_str());
        }
        TextMemo->setPlainText(memo.join(QLatin1Char('\n')));
        text = joinLines(lines);
        return true;
    } catch (...) {
        viewerError(this, QStringLiteral("Виникла помилка при формуванні тексту сертифіката"));
        return false;
    }
}

bool TCertificateForm::PrintWithSetup()
{
    bool failed = false;
    // A false result with failed unset means the setup was cancelled: no message is shown, but
    // false is still returned.
    if (!runPrinterSetup(&failed)) {
        if (failed) {
            viewerError(this, QStringLiteral("Виникла помилка при друці"));
        }
        return false;
    }
    if (!PrintFields()) {
        viewerError(this, QStringLiteral("Виникла помилка при друці сертифіката"));
        return false;
    }
    return true;
}

void TCertificateForm::CommonImageLinkFrameLabelClick()
{
    // Keeps the detailed-panel link in step with the panel switch: hidden on the common panel,
    // shown on the detailed panel when there is more than one certificate.
    TViewerForm::CommonImageLinkFrameLabelClick();
    DetailedAttachedImageLinkFrame->setVisible(false);
}

void TCertificateForm::DetailedImageLinkFrameLabelClick()
{
    TViewerForm::DetailedImageLinkFrameLabelClick();
    DetailedAttachedImageLinkFrame->setVisible(count_ > 1);
}

bool TCertificateForm::showNext()
{
    // index_ advances modulo count_; with count_ 3 it goes 0→1→2→0. position counts only non-null
    // candidates, in the order primary, key agreement, RSA.
    index_ = index_ + 1 >= count_ ? 0 : index_ + 1;
    FnxCertificate* candidates[] = {first_,
                                    first_ != nullptr ? first_->ops->GetKeyAgreementCertificate(first_) : nullptr,
                                    first_ != nullptr ? first_->ops->GetRSACertificate(first_) : nullptr};
    FnxCertificate* chosen = nullptr;
    int position = 0;
    for (FnxCertificate* c : candidates) {
        if (c == nullptr) {
            continue;
        }
        if (position == index_) {
            chosen = c;
            break;
        }
        ++position;
    }
    // chosen stays null when fewer than index_ + 1 candidates are non-null.
    if (chosen == nullptr) {
        viewerError(this, QStringLiteral("Виникла помилка при отриманні наступного сертифіката"));
        return false;
    }
    if (!FillFields(fennix_, chosen)) {
        viewerError(this, QStringLiteral("Виникла помилка при розборі сертифіката"));
        return false;
    }
    return true;
}

void TCertificateForm::AttachedImageLinkFrameLabelClick()
{
    showNext();
}

void TCertificateForm::DetailedAttachedImageLinkFrameLabelClick()
{
    // FillFields switched to the common panel, so the detailed view and its link are restored
    // afterwards.
    showNext();
    DetailedImageLinkFrameLabelClick();
}

bool ShowCertificate(SFennixObject* fennix,
                     FnxCertificate* certificate,
                     bool asText,
                     char* textOut,
                     bool single,
                     const QString& caption,
                     uintptr_t owner)
{
    // Three modes: asText false shows the form and returns true; asText with a null textOut
    // prints; otherwise the text is copied.
    if (certificate == nullptr) {
        return false;
    }
    TCertificateForm form;
    applyShowConventions(&form, single, caption, owner);
    // Records the certificate and its attachments for the next-certificate links before the first
    // fill.
    form.setFirstCertificate(fennix, certificate);
    if (!form.FillFields(fennix, certificate)) {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі сертифіката"));
        return false;
    }
    if (!asText) {
        showModal(&form);
        return true;
    }
    if (textOut == nullptr) {
        return form.PrintWithSetup();
    }
    std::string text;
    // Copies text.size() + 1 bytes including the NUL, so the text must be shorter than
    // TARVEL_CERTIFICATE_TEXT_SIZE. Otherwise the result is false and textOut is left untouched.
    if (!form.GetFieldsText(text) || text.size() >= TARVEL_CERTIFICATE_TEXT_SIZE) {
        return false;
    }
    std::memcpy(textOut, text.c_str(), text.size() + 1);
    return true;
}

} // namespace tarvel
