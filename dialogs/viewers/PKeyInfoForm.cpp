/*
 * Shows the parts of a private-key object without any secret. FillFields first asks the key which
 * kinds it holds. For the DSTU kind it reads the signing part and then tries the key-agreement
 * part; for the RSA kind it reads the RSA part. It then lists each present part under its heading
 * with placement, length and public-key identifier. ShowPKeyInfo shows the form modally or an
 * error message, and leaves the key with the caller.
 */
#include "PKeyInfoForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>

#include <cstdio>

namespace tarvel {

namespace {

// The key kinds the key object reports.
constexpr int32_t kHoldsDstu = 1;
// The values GetKeyKinds reports for each kind; any other value means that kind is absent and its
// part stays unlisted.
constexpr int32_t kHoldsRsa = 2;

ViewerKind pkeyViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("PKeyInfoForm");
    k.caption = QStringLiteral("Особистий ключ");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Поля інформації про ключ:");
    k.clientSize = QSize(506, 484);
    k.printLink = true;
    k.leadingLineFeeds = 18;
    k.printJob = QStringLiteral("PKeyInfo");
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

std::string label(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

} // namespace

TPKeyInfoForm::TPKeyInfoForm()
    : TViewerForm(pkeyViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Encrypted));
}

bool TPKeyInfoForm::FillFields(SFennixObject* fennix, FnxPrivateKey* key)
{
    ClearFields();
    if (fennix == nullptr || key == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    int32_t dstu = 0;
    int32_t rsa = 0;
    if (key->ops->GetKeyKinds(key, &dstu, &rsa) != FNX_OK) {
        return false;
    }

    // What is read for one part. present stays false for a kind the key lacks, or when the
    // key-agreement read fails, and such a part adds no rows.
    struct Part
    {
        bool present = false;
        int32_t bits = 0;
        uint8_t keyId[FNX_KEY_ID_SIZE] = {};
    };

    Part signing, agreement, international;
    if (dstu == kHoldsDstu) {
        // Null outputs skip what is not wanted, so this call takes only the signing part's length
        // and identifier.
        if (s.GetPrivateKeyDSTUInfo(fennix, key, &signing.bits, nullptr, signing.keyId, nullptr) != 1) {
            return false;
        }
        signing.present = true;
        // A key without a key-agreement part fails this read; that is no error.
        agreement.present =
            s.GetPrivateKeyDSTUInfo(fennix, key, nullptr, &agreement.bits, nullptr, agreement.keyId) == 1;
    }
    // Checked apart from the DSTU kind, so one key can list up to three parts.
    if (rsa == kHoldsRsa) {
        if (s.GetPrivateKeyRSAInfo(fennix, key, &international.bits, international.keyId) != 1) {
            return false;
        }
        international.present = true;
    }

    const auto addPart = [&](const Part& p, const char* heading, const std::string& algorithm) {
        if (!p.present) {
            return;
        }
        AddField(label(heading), algorithm, true);
        // A zero length places the key in the crypto module and leaves out the length row. Any
        // other length places it on the carrier.
        AddField(label("Розміщення ключа"), label(p.bits != 0 ? "Носій" : "Криптомодуль"), false);
        if (p.bits != 0) {
            char bits[32] = {};
            // The trailing space separates the number from the unit; for example, 256 gives "256 "
            // followed by the unit label.
            std::snprintf(bits, sizeof bits, "%d ", p.bits);
            AddField(label("Довжина ключа"), bits + label("біт(а)"), false);
        }
        char id[SFNX_KEY_ID_TEXT_SIZE] = {};
        s.KeyIdToText(fennix, p.keyId, 1, id);
        AddField(label("Ідентифікатор відкритого ключа"), id, false);
    };
    // The top heading is listed even when no part is present.
    AddField(label("Параметри особистих ключів"), {}, true);
    addPart(signing, "Державний алгоритм ЕЦП", label("ДСТУ 4145-2002"));
    addPart(agreement, "Протокол розподілу ключів", label("Д-Г в гр. точок ЕК"));
    addPart(international, "Міжнародний алгоритм", "RSA");
    return true;
}

void ShowPKeyInfo(SFennixObject* fennix, FnxPrivateKey* key, bool single, const QString& caption, uintptr_t owner)
{
    // A null key returns without a message. Read failures go through FillFields to the error
    // message.
    if (key == nullptr) {
        return;
    }
    TPKeyInfoForm form;
    applyShowConventions(&form, single, caption, owner);
    if (!form.FillFields(fennix, key)) {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі інформації про особистий ключ"));
        return;
    }
    showModal(&form);
}

} // namespace tarvel
