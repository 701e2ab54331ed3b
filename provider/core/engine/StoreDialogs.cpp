/*
 * Store dialogs built around the own certificate: choosing a gateway certificate to encrypt for,
 * the settings dialog, and the certificate or CRL views. Gateway selection repeats the selection
 * dialog until a choice passes the key-agreement test and the certificate check. It stops without
 * a result on cancel, on an unusable selection, or when the subject cannot be read or would not
 * fit.
 */
#include "StoreDialogs.h"

#include "Dialogs.h"
#include "Engine.h"
#include "ErrorTable.h"
#include "OwnKey.h"

#include "nostrel/nostrel.h"

#include <cstring>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kCancelled = 12;
constexpr int32_t kUnknown = 65535;
constexpr unsigned kWarningIcon = 0x30;

constexpr const char* kGatewayChoiceText = "Виникла помилка при визначенні сертифіката шлюза";
constexpr const char* kGatewayCheckText =
    "Взаємодія із обраним шлюзом не можлива (шлюз повинен мати діючі особисті ключі та чинні сертифікати)";
constexpr const char* kGatewaySubjectText = "Виникла помилка при визначенні даних про шлюз з обраного сертифіката";
constexpr const char* kGatewayAgreementText =
    "Шифрування даних на обраний шлюз не можливе (відмінні параметри протоколу розподілу ключів)";

} // namespace

// Returns 1 after filling whichever of subject and commonName is non-null, and 0 otherwise; only a
// cancel returns 0 silently.
int32_t SelectGatewayCertificate(char* subject, char* commonName, const char* header)
{
    SFennixObject* f = engine().formats;
    FnxCertificate* own = ownCertificate();
    for (;;) {
        // Each round gets a fresh, empty selection. Every exit path and every retry frees it.
        HandleList selection{0, nullptr};
        const int32_t r =
            DialogSelectCertificates(1, 4, 1, 1, 16, header, 1, 0, own, &selection, false, nullptr, nullptr);
        if (r == kCancelled) {
            return 0;
        }
        // Example: the dialog returns 0 but yields no item, so the message is built from 65535.
        if (r != kOk || selection.count < 1 || selection.items == nullptr || selection.items[0] == nullptr
            || *selection.items[0] == nullptr) {
            FreeSelection(&selection);
            ShowProviderBox(FormatErrorMessage(r != kOk ? r : kUnknown, kGatewayChoiceText, false));
            return 0;
        }
        FnxCertificate* chosen = *selection.items[0];
        // Data for the gateway is encrypted by key agreement with the own key: both keys must allow it.
        if (own != nullptr && f->ops->CanAgreeKeys(f, chosen, own) != 1) {
            ShowProviderBoxUtf8(kGatewayAgreementText, kWarningIcon);
            FreeSelection(&selection);
            continue;
        }
        // The check is given its own pointer variable, so chosen keeps naming the selected
        // certificate.
        FnxCertificate* checked = chosen;
        if (DialogCheckCertificate(
                &checked, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1, 1, 0, own, false, nullptr, nullptr)
            != kOk) {
            ShowProviderBoxUtf8(kGatewayCheckText, kWarningIcon);
            FreeSelection(&selection);
            continue;
        }
        // Zero-initialized so that the length test below stays within the buffer.
        char name[SFNX_NAME_TEXT_SIZE] = {};
        if (f->ops->GetCertificateSubjectInfo(f,
                                              chosen,
                                              name,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr)
                != 1
            || (subject != nullptr && strnlen(name, sizeof name) >= NST_SUBJECT_SIZE)) {
            // The subject names the gateway to encrypt for: a cut one would name another, so it must fit whole.
            ShowProviderBoxUtf8(kGatewaySubjectText);
            FreeSelection(&selection);
            return 0;
        }
        // Freed here because only name is needed from now on; chosen is not used again.
        FreeSelection(&selection);
        char parts[10][260] = {};
        f->ops->SplitName(f,
                          name,
                          parts[0],
                          parts[1],
                          parts[2],
                          parts[3],
                          parts[4],
                          parts[5],
                          parts[6],
                          parts[7],
                          parts[8],
                          parts[9]);
        if (subject != nullptr) {
            // The length check above guarantees at most NST_SUBJECT_SIZE-1 characters, so the
            // whole subject is copied together with its terminator.
            std::memcpy(subject, name, strnlen(name, NST_SUBJECT_SIZE - 1) + 1);
        }
        if (commonName != nullptr) {
            // The seventh split part may be cut to NST_COMMON_NAME_SIZE-1 characters, and it is
            // always terminated.
            const std::size_t n = strnlen(parts[6], NST_COMMON_NAME_SIZE - 1);
            std::memcpy(commonName, parts[6], n);
            commonName[n] = '\0';
        }
        return 1;
    }
}

int32_t RunSettingsDialog()
{
    return DialogSettings(false, nullptr, nullptr);
}

void ShowStoreDialog(bool crls)
{
    // Both views open with the own certificate, which may be null.
    if (crls) {
        ShowCRLs(ownCertificate(), false, nullptr, nullptr);
    } else {
        ShowCertificates(ownCertificate(), false, nullptr, nullptr);
    }
}

} // namespace nostrel
