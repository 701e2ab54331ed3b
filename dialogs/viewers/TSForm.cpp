/*
 * Shows a time-stamp token. FillFields reads the token in one library call: the server's issuer
 * and serial number, the policy, the imprint, the stamp's own serial number and its UTC time. It
 * then converts each to text and lists them under the server certificate, hash, policy and serial
 * headings, followed by both times. The local time falls back to UTC when conversion fails. ShowTS
 * shows the form modally or an error message, and leaves the token with the caller.
 */
#include "TSForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>

namespace tarvel {

namespace {

// Imprint kinds of a time-stamp info: a 32-byte GOST 34.311 hash, or another hash of a given length.
constexpr int32_t kImprintGost = 1;
constexpr int32_t kImprintOther = 2;
constexpr int32_t kGostHashSize = 32;
// The largest imprint of the other kind this viewer lists; longer ones list an empty hash.
constexpr int32_t kImprintRoom = 64;
// Room for the server certificate's issuer text, with its last byte kept for the terminator.
constexpr size_t kSignerIssuerRoom = 1025;

ViewerKind tsViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("TSForm");
    k.caption = QStringLiteral("Позначка часу");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Поля позначки:");
    k.clientSize = QSize(467, 446);
    k.printLink = true;
    k.leadingLineFeeds = 18;
    k.printJob = QStringLiteral("TS");
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

std::string label(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

} // namespace

TTSForm::TTSForm()
    : TViewerForm(tsViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Signed));
}

bool TTSForm::FillFields(SFennixObject* fennix, FnxSignedData* timeStamp)
{
    ClearFields();
    if (fennix == nullptr || timeStamp == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    char issuer[kSignerIssuerRoom] = {};
    uint8_t signerSerial[FNX_SERIAL_SIZE] = {};
    char policy[SFNX_OID_SIZE] = {};
    int32_t kind = 0;
    uint8_t imprint[kGostHashSize] = {};
    int32_t imprintSize = 0;
    uint8_t imprintEx[kImprintRoom] = {};
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    SYSTEMTIME utc{};
    if (s.GetTimeStampTokenInfo(
            fennix, timeStamp, issuer, signerSerial, policy, &kind, imprint, &imprintSize, imprintEx, serial, &utc)
        != 1) {
        return false;
    }
    // The issuer is terminated at the buffer's last byte, so a full buffer still yields a string.
    issuer[kSignerIssuerRoom - 1] = 0;

    // Three characters per byte plus a terminator, enough for the largest imprint of 64 bytes.
    char hash[kImprintRoom * 3 + 1] = {};
    // A GOST imprint always takes 32 bytes from imprint. The other kind takes imprintSize bytes
    // from imprintEx, but only for sizes 1 to 64: size 48 lists 48 bytes, while 0 or 100 leaves
    // the hash empty. Being top-level, the hash row is still listed.
    if (kind == kImprintGost) {
        s.BytesToText(fennix, imprint, kGostHashSize, 0, 1, hash);
    } else if (kind == kImprintOther && imprintSize > 0 && imprintSize <= kImprintRoom) {
        s.BytesToText(fennix, imprintEx, imprintSize, 0, 1, hash);
    }
    // The policy text may be longer than the identifier it replaces.
    char policyText[SFNX_DISPLAY_SIZE + SFNX_OID_SIZE] = {};
    s.TimeStampPolicyToText(fennix, policy, policyText);
    char signerSerialText[SFNX_SERIAL_TEXT_SIZE] = {};
    s.SerialToText(fennix, signerSerial, 0, signerSerialText);
    char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
    s.SerialToText(fennix, serial, 0, serialText);
    // Starts as a copy of UTC and is reset to it on failure, so a failed conversion never lists a
    // half-filled time.
    SYSTEMTIME local = utc;
    if (s.UtcToLocalTime(fennix, &utc, &local) != 1) {
        local = utc;
    }

    AddField(label("Сертифікат TSP-сервера"), {}, true);
    AddField(label("Реквізити ЦСК"), issuer, false);
    // The same label is used twice. This row is the server certificate's serial number, nested
    // under its heading; the later top-level row is the stamp's own.
    AddField(label("Реєстраційний номер"), signerSerialText, false);
    AddField(label("Геш-значення від даних"), hash, true);
    AddField(label("Правила формування"), policyText, true);
    AddField(label("Реєстраційний номер"), serialText, true);
    AddField(label("Час формування (UTC)"), formatDateTime(utc), false);
    AddField(label("Час формування"), formatDateTime(local), false);
    return true;
}

void ShowTS(SFennixObject* fennix, FnxSignedData* timeStamp, bool single, const QString& caption, uintptr_t owner)
{
    if (timeStamp == nullptr) {
        return;
    }
    TTSForm form;
    applyShowConventions(&form, single, caption, owner);
    if (!form.FillFields(fennix, timeStamp)) {
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі позначки часу"));
        return;
    }
    showModal(&form);
}

} // namespace tarvel
