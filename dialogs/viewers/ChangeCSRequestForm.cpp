/*
 * Shows a certificate status-change request in the shared viewer form. ShowChangeCSRequest builds
 * the form, applies the show conventions and calls FillFields. FillFields reads all parts of the
 * request in one library call, turns the status and reason into text, and adds rows in four
 * groups: the change, the owner, the certificate concerned and the requester. A request that
 * cannot be read gives an error message instead of the dialog. The request stays with the caller.
 */
#include "ChangeCSRequestForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>

#include <vector>

namespace tarvel {

namespace {

// Room of each text of CertificateStatusToText.
constexpr size_t kStatusTextRoom = 28;

// The viewer's fixed look: a 467 by 446 client area, a print link, 18 line feeds ahead of printed
// output, the print job name and the closing label of saved files.
ViewerKind changeViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("ChangeCSRequestForm");
    k.caption = QStringLiteral("Запит на формування сертифіката");
    k.title = QStringLiteral("Запит на зміну статусу сертифіката");
    k.fieldsLabel = QStringLiteral("Поля запиту:");
    k.clientSize = QSize(467, 446);
    k.printLink = true;
    k.leadingLineFeeds = 18;
    k.printJob = QStringLiteral("ChangeCSRequest");
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

// Turns UTF-8 source text into the narrow form that AddField and the document lines take (code
// page 1251, per ViewerField).
std::string label(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

} // namespace

TChangeCSRequestForm::TChangeCSRequestForm()
    : TViewerForm(changeViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Certificate));
}

bool TChangeCSRequestForm::FillFields(SFennixObject* fennix, FnxStatusChange* request)
{
    // Clearing comes first, so a failed read leaves an empty list and no rows from an earlier
    // request.
    ClearFields();
    if (fennix == nullptr || request == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    // The name buffers start zero-filled. Below, the first byte of each one decides whether its
    // group is listed or replaced by a heading saying the data is absent.
    std::vector<char> ownerName(SFNX_NAME_TEXT_SIZE, 0);
    uint8_t ownerKeyId[FNX_KEY_ID_SIZE] = {};
    std::vector<char> issuer(SFNX_NAME_TEXT_SIZE, 0);
    uint8_t serial[FNX_SERIAL_SIZE] = {};
    int32_t status = 0;
    int32_t reason = 0;
    std::vector<char> requesterIssuer(SFNX_NAME_TEXT_SIZE, 0);
    uint8_t requesterSerial[FNX_SERIAL_SIZE] = {};
    // Anything but 1 counts as failure. The caller then shows its error message.
    if (s.GetStatusChangeRequestInfo(fennix,
                                     request,
                                     ownerName.data(),
                                     ownerKeyId,
                                     issuer.data(),
                                     serial,
                                     &status,
                                     &reason,
                                     requesterIssuer.data(),
                                     requesterSerial)
        != 1) {
        return false;
    }
    // Each text is cut at its buffer's last byte, so the row value stays a terminated string even
    // if the library fills the room.
    char statusText[kStatusTextRoom] = {};
    char reasonText[kStatusTextRoom] = {};
    s.CertificateStatusToText(fennix, status, reason, statusText, reasonText);
    statusText[kStatusTextRoom - 1] = 0;
    reasonText[kStatusTextRoom - 1] = 0;

    // Headings are top-level rows with empty values, which AddField keeps. Nested rows with an
    // empty value are dropped, so an empty reason text adds no row at all.
    AddField(label("Інформація про зміну статусу"), {}, true);
    AddField(label("Тип зміни"), statusText, false);
    AddField(label("Причина зміни (скасування)"), reasonText, false);
    // An empty owner name turns the owner group, with its key identifier, into the single heading
    // for absent owner details.
    if (ownerName[0] != 0) {
        char id[SFNX_KEY_ID_TEXT_SIZE] = {};
        s.KeyIdToText(fennix, ownerKeyId, 1, id);
        AddField(label("Ревізити власника"), ownerName.data(), true);
        AddField(label("Ідентифікатор відкритого ключа ЕЦП"), id, false);
    } else {
        AddField(label("Ревізити власника відсутні"), {}, true);
    }
    if (issuer[0] != 0) {
        char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
        // The certificate's serial number is listed only when its issuer name is present.
        s.SerialToText(fennix, serial, 0, serialText);
        AddField(label("Дані про сертифікат"), {}, true);
        AddField(label("Реквізити ЦСК"), issuer.data(), false);
        AddField(label("РН сертифіката"), serialText, false);
    } else {
        AddField(label("Дані про сертифікат відсутні"), {}, true);
    }
    // The requester's issuer marks a signed request. Without it, only the unsigned-request heading
    // is listed.
    if (requesterIssuer[0] != 0) {
        char serialText[SFNX_SERIAL_TEXT_SIZE] = {};
        s.SerialToText(fennix, requesterSerial, 0, serialText);
        AddField(label("Дані про запитувача"), {}, true);
        AddField(label("Реквізити ЦСК запитувача"), requesterIssuer.data(), false);
        AddField(label("РН сертифіката запитувача"), serialText, false);
    } else {
        AddField(label("Запит не підписано"), {}, true);
    }
    return true;
}

void ShowChangeCSRequest(
    SFennixObject* fennix, FnxObject* request, bool single, const QString& caption, uintptr_t owner)
{
    // A null request returns silently. A null library object still reaches FillFields and ends in
    // the error message.
    if (request == nullptr) {
        return;
    }
    TChangeCSRequestForm form;
    applyShowConventions(&form, single, caption, owner);
    // The operation passes the decoded request as a plain object of the model.
    if (!form.FillFields(fennix, reinterpret_cast<FnxStatusChange*>(request))) {
        // The form is never shown here, so the message takes the owner's widget as its parent.
        viewerError(ownerWidget(owner), QStringLiteral("Виникла помилка при розборі запиту на формування сертифіката"));
        return;
    }
    // The form lives on the stack, so it must stay modal until it closes.
    showModal(&form);
}

} // namespace tarvel
