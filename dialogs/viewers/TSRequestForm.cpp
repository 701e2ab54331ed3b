/*
 * Shows a time-stamp request. FillFields decodes the bytes into a 32-byte hash, lists it as
 * hexadecimal text and adds a heading saying the request is not signed. ShowTSRequest returns
 * silently on empty input and shows an error message when decoding fails.
 */
#include "TSRequestForm.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>

namespace tarvel {

namespace {

constexpr int32_t kHashSize = 32;

ViewerKind tsRequestViewerKind()
{
    ViewerKind k;
    k.objectName = QStringLiteral("TSRequestForm");
    k.caption = QStringLiteral("Запит на формування позначки часу");
    k.title = k.caption;
    k.fieldsLabel = QStringLiteral("Поля запиту:");
    k.clientSize = QSize(467, 446);
    k.printLink = true;
    k.leadingLineFeeds = 18;
    k.printJob = QStringLiteral("TSRequest");
    k.savedClosingLabel = QStringLiteral("Час запису:");
    return k;
}

std::string label(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

} // namespace

TTSRequestForm::TTSRequestForm()
    : TViewerForm(tsRequestViewerKind())
{
    Image->setPixmap(viewerPicture(ViewerPicture::Signed));
}

bool TTSRequestForm::FillFields(SFennixObject* fennix, const DataBlob* request)
{
    ClearFields();
    if (fennix == nullptr || request == nullptr) {
        return false;
    }
    const SFennixOperations& s = *fennix->ops;
    uint8_t hash[kHashSize] = {};
    // The null output leaves out everything but the hash. Anything but 1 counts as a failed
    // decode.
    if (s.DecodeTimeStampRequest(fennix, request, hash, nullptr) != 1) {
        return false;
    }
    // Three characters per byte plus a terminator: 32 bytes need 97.
    char text[kHashSize * 3 + 1] = {};
    s.BytesToText(fennix, hash, kHashSize, 0, 1, text);
    AddField(label("Геш-значення від даних"), text, true);
    // A time-stamp request carries no signature.
    AddField(label("Запит не підписано"), {}, true);
    return true;
}

void ShowTSRequest(SFennixObject* fennix, const DataBlob* request, bool single, const QString& caption, uintptr_t owner)
{
    // Null or empty bytes return with neither form nor message, unlike a decode failure, which
    // shows one.
    if (request == nullptr || request->length <= 0 || request->data == nullptr) {
        return;
    }
    TTSRequestForm form;
    applyShowConventions(&form, single, caption, owner);
    if (!form.FillFields(fennix, request)) {
        viewerError(ownerWidget(owner),
                    QStringLiteral("Виникла помилка при розборі запиту на формування позначки часу"));
        return;
    }
    showModal(&form);
}

} // namespace tarvel
