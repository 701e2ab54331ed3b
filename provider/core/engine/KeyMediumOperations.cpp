/*
 * Works with the private key kept on a key medium: changing its password, destroying it, reading,
 * writing and checking for it, plus three interactive exports built on these. The low-level
 * routines each open a KeyMediumSession, call the device's ops and return provider codes, with 0
 * for success. ChangePrivateKeyPassword, DestroyPrivateKey and BackupPrivateKey take the medium
 * and passwords through the dialog library, show progress around the work and report failures in
 * boxes, answering 1 or 0. The formats facade allocates and frees every data block, so each block
 * read here must be freed through it on every path.
 */
#include "KeyMediumOperations.h"

#include "Dialogs.h"
#include "Engine.h"
#include "ErrorTable.h"
#include "OwnKey.h"

#include "nostrel/KeyMedia.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "qax/Boundary.h"

#include <cstring>
#include <string>

namespace nostrel {

namespace {

// These codes are the rows of the provider's error table, so errorBox can show their texts
// directly.
constexpr int32_t kOk = 0;
constexpr int32_t kBadParameter = 2;
constexpr int32_t kMemory = 6;
constexpr int32_t kCancelled = 12;
constexpr int32_t kKeyMedia = 17;
constexpr int32_t kReadKey = 19;
constexpr int32_t kWriteKey = 20;
constexpr int32_t kNoDelete = 21;
constexpr int32_t kDeleteKey = 22;
constexpr int32_t kClearMedium = 23;
constexpr int32_t kDataFormat = 33;
constexpr int32_t kProgressImage = 7;

// Shown directly through ShowProviderBoxUtf8, since these literals are UTF-8.
constexpr const char* kNotInitialised = "Криптографічну бібліотеку не ініціалізовано";
constexpr const char* kMediumParameters = "Виникла помилка при визначенні параметрів носія ключової інформації";

// The exports check this before touching the engine objects, which are only set up after
// initialisation.
bool initialised()
{
    return exportFlags().initialised;
}

SFennixObject* formats()
{
    return engine().formats;
}

// The operation is given in UTF-8; FormatErrorMessage converts it and adds the label and the
// code's text.
void errorBox(const char* operation, int32_t code)
{
    ShowProviderBox(FormatErrorMessage(code, operation, true));
}

// ShowProgress gets the text in code page 1251, with no owner window or caption.
void progress(const char* utf8)
{
    ShowProgress(kProgressImage, platform::utf8ToCp1251(utf8).c_str(), false, nullptr, nullptr);
}

// Reads the item of an opened session into a block of the facade.
int32_t readItem(KeyMediumSession& medium, int32_t item, DataBlob* out)
{
    // Two passes: the first asks only for the size with a null buffer, the second fills a block of
    // exactly that size.
    SFennixObject* f = formats();
    int32_t size = 0;
    // An empty item counts as a read failure, so callers never get a zero-length block.
    if (medium.device->ops->ReadItem(medium.device, medium.name, item, nullptr, &size, 0) != 0 || size <= 0) {
        return kReadKey;
    }
    if (f->ops->AllocateBlob(f, out, size) != 1) {
        return kMemory;
    }
    if (medium.device->ops->ReadItem(medium.device, medium.name, item, out->data, &size, 0) != 0) {
        // The block was allocated but not filled, so it is freed here and out is left for no
        // further use.
        f->ops->FreeBlob(f, out);
        return kReadKey;
    }
    // Set only after a full read, so length always matches data that was actually written.
    out->length = size;
    return kOk;
}

// Opens the medium only to learn whether it is a hardware one; its code tells a wrong device password (18) from
// a medium that cannot be used (17).
int32_t hardwareMedium(int32_t type, int32_t device, const char* password, int32_t* hardware)
{
    return OpenKeyMedium(type, device, password, hardware, false, nullptr);
}

} // namespace

// Re-protects the key under the new password: reads the container, opens it with the old password,
// protects it again with the new one, then writes it back to the same item.
int32_t ChangeKeyPassword(int32_t type, int32_t device, const char* oldPassword, const char* newPassword, int32_t item)
{
    if (oldPassword == nullptr || newPassword == nullptr) {
        return kBadParameter;
    }
    KeyMediumSession medium;
    int32_t r = medium.Open(type, device, oldPassword);
    if (r != kOk) {
        return r;
    }
    SFennixObject* f = formats();
    DataBlob container{0, nullptr};
    r = readItem(medium, item, &container);
    if (r != kOk) {
        return r;
    }
    FnxPrivateKey* key = nullptr;
    const int32_t opened = f->ops->OpenPrivateKeyContainer(f, &container, oldPassword, &key);
    // The container is no longer needed once opened, so it is freed whether or not opening worked.
    f->ops->FreeBlob(f, &container);
    // A wrong old password or a damaged container both end here as 33, not as a password error.
    if (opened != 1 || key == nullptr) {
        return kDataFormat;
    }
    DataBlob protectedAgain{0, nullptr};
    const int32_t protectedOk = f->ops->ProtectPrivateKey(f, key, newPassword, &protectedAgain);
    key->ops->Release(key);
    if (protectedOk != 1) {
        return kDataFormat;
    }
    // Media whose type carries OBEL_TYPE_NO_PASSWORD have no device password of their own, so only
    // the container's protection changes for them.
    const bool ownPassword = (medium.typeFlags & OBEL_TYPE_NO_PASSWORD) == 0;
    if (ownPassword && medium.device->ops->ChangeDevicePassword(medium.device, medium.name, newPassword, 0) != 0) {
        f->ops->FreeBlob(f, &protectedAgain);
        return kKeyMedia;
    }
    r = kOk;
    // If the write fails, the device password is set back to the old one so that it still matches
    // the container left on the medium.
    if (medium.device->ops->WriteItem(medium.device, medium.name, item, protectedAgain.data, protectedAgain.length, 0)
        != 0) {
        if (ownPassword) {
            medium.device->ops->ChangeDevicePassword(medium.device, medium.name, oldPassword, 0);
        }
        r = kWriteKey;
    }
    f->ops->FreeBlob(f, &protectedAgain);
    return r;
}

// Media whose flags lack OBEL_DEVICE_CAN_DELETE give 21 without any change; media with
// OBEL_DEVICE_CLEARS_WHOLE are wiped whole, whatever item was asked for.
int32_t DestroyKeyOnMedium(int32_t type, int32_t device, const char* password, int32_t item)
{
    KeyMediumSession medium;
    const int32_t r = medium.Open(type, device, password);
    if (r != kOk) {
        return r;
    }
    uint32_t flags = 0;
    if (medium.device->ops->GetFlags(medium.device, medium.name, &flags, nullptr) != 0) {
        return kKeyMedia;
    }
    if ((flags & OBEL_DEVICE_CAN_DELETE) == 0) {
        return kNoDelete;
    }
    if ((flags & OBEL_DEVICE_CLEARS_WHOLE) != 0) {
        // Clearing removes every item, so the companion item needs no separate delete on this
        // path.
        return medium.device->ops->ClearDevice(medium.device, medium.name, 0) == 0 ? kOk : kClearMedium;
    }
    if (medium.device->ops->DeleteItem(medium.device, medium.name, item, 0) != 0) {
        return kDeleteKey;
    }
    // Deleting the key container also removes its companion item; that second delete's result is
    // ignored, so a missing companion does not fail the call.
    if (item == kKeyContainerItem) {
        medium.device->ops->DeleteItem(medium.device, medium.name, kKeyCompanionItem, 0);
    }
    return kOk;
}

// On success out holds a block from the formats facade, which the caller must free with FreeBlob.
int32_t ReadKeyContainer(int32_t type, int32_t device, const char* password, int32_t item, DataBlob* out)
{
    if (out == nullptr) {
        return kBadParameter;
    }
    KeyMediumSession medium;
    // The companion item is readable without the medium's password.
    const int32_t r = medium.Open(type, device, password, item != kKeyCompanionItem);
    if (r != kOk) {
        return r;
    }
    return readItem(medium, item, out);
}

// After writing, the item's size is read back to confirm that the medium now holds a readable
// item; if it does not, the answer is 19 even though the write reported success.
int32_t WriteKeyContainer(int32_t type, int32_t device, const char* password, int32_t item, const DataBlob* block)
{
    if (block == nullptr || block->data == nullptr) {
        return kBadParameter;
    }
    KeyMediumSession medium;
    const int32_t r = medium.Open(type, device, password);
    if (r != kOk) {
        return r;
    }
    if (medium.device->ops->WriteItem(medium.device, medium.name, item, block->data, block->length, 0) != 0) {
        return kWriteKey;
    }
    int32_t size = 0;
    return medium.device->ops->ReadItem(medium.device, medium.name, item, nullptr, &size, 0) == 0 ? kOk : kReadKey;
}

// Only a failure to open the medium is an error; any failed size query on the item counts as
// absent, with present set to 0.
int32_t IsKeyOnMedium(int32_t type, int32_t device, const char* password, int32_t item, int32_t* present)
{
    if (present == nullptr) {
        return kBadParameter;
    }
    KeyMediumSession medium;
    const int32_t r = medium.Open(type, device, password);
    if (r != kOk) {
        return r;
    }
    int32_t size = 0;
    *present = medium.device->ops->ReadItem(medium.device, medium.name, item, nullptr, &size, 0) == 0 ? 1 : 0;
    return kOk;
}

// Answers 1 only when the password was changed; cancelling gives 0 without a box, and every other
// failure gives 0 after one.
int32_t ChangePrivateKeyPassword()
{
    if (!initialised()) {
        ShowProviderBoxUtf8(kNotInitialised);
        return 0;
    }
    int32_t type = 0;
    int32_t device = 0;
    char password[KEY_MEDIA_PASSWORD_SIZE] = {};
    char newPassword[KEY_MEDIA_PASSWORD_SIZE] = {};
    qax::WipeOnExit wipePassword(password);
    qax::WipeOnExit wipeNewPassword(newPassword);
    int32_t r = DialogChangePassword(&type, &device, password, newPassword, nullptr, false, nullptr, nullptr);
    if (r == kCancelled) {
        return 0;
    }
    if (r != kOk) {
        errorBox(kMediumParameters, r);
        return 0;
    }
    progress("Зміна пароля захисту особистого ключа на носієві ключової інформації...");
    r = ChangeKeyPassword(type, device, password, newPassword, kKeyContainerItem);
    // Hidden before any error box, so the progress window never stays over the box.
    HideProgress();
    if (r != kOk) {
        errorBox("Виникла помилка при зміні пароля захисту особистого ключа на носієві ключової інформації", r);
        return 0;
    }
    return 1;
}

// Same flow as ChangePrivateKeyPassword: dialog, progress, operation, then a box on failure.
int32_t DestroyPrivateKey()
{
    if (!initialised()) {
        ShowProviderBoxUtf8(kNotInitialised);
        return 0;
    }
    int32_t type = 0;
    int32_t device = 0;
    char password[KEY_MEDIA_PASSWORD_SIZE] = {};
    qax::WipeOnExit wipePassword(password);
    int32_t r = DialogDestroyKey(&type, &device, password, nullptr, false, nullptr, nullptr);
    if (r == kCancelled) {
        return 0;
    }
    if (r != kOk) {
        errorBox(kMediumParameters, r);
        return 0;
    }
    progress("Знищення особистого ключа на носієві ключової інформації...");
    r = DestroyKeyOnMedium(type, device, password, kKeyContainerItem);
    HideProgress();
    if (r != kOk) {
        errorBox("Виникла помилка при знищенні особистого ключа на носієві ключової інформації", r);
        return 0;
    }
    return 1;
}

// Copies the key container from one medium to another. Both loops ask again while the chosen
// medium is a hardware one, since a backup cannot read from or write to such a medium.
int32_t BackupPrivateKey()
{
    if (!initialised()) {
        ShowProviderBoxUtf8(kNotInitialised);
        return 0;
    }
    SFennixObject* f = formats();
    int32_t type = 0;
    int32_t device = 0;
    char password[KEY_MEDIA_PASSWORD_SIZE] = {};
    qax::WipeOnExit wipePassword(password);
    for (;;) {
        // paramsOnly is 0 here; any dialog error other than a cancel ends the backup with a box.
        int32_t r = DialogReadKey(&type, &device, password, 0, nullptr, false, nullptr, nullptr);
        if (r == kCancelled) {
            return 0;
        }
        int32_t hardware = 0;
        if (r == kOk) {
            // Run only after a confirmed dialog, so a dialog error is never overwritten by the
            // hardware probe.
            r = hardwareMedium(type, device, password, &hardware);
        }
        if (r != kOk) {
            errorBox(kMediumParameters, r);
            return 0;
        }
        if (hardware == 0) {
            break;
        }
        ShowProviderBoxUtf8("Резервне копіювання з захищеного носія ключової інформації не можливе",
                            platform::MB_ICONWARNING);
    }
    progress("Зчитування особистого ключа з носія ключової інформації...");
    DataBlob container{0, nullptr};
    // The source is read once and held in memory, so that the source and the target may be
    // different media handled in turn.
    int32_t r = ReadKeyContainer(type, device, password, kKeyContainerItem, &container);
    HideProgress();
    if (r != kOk) {
        errorBox("Виникла помилка при зчитуванні особистого ключа з носія ключової інформації", r);
        return 0;
    }
    for (;;) {
        // type, device and password are reused for the target, so the source's password is
        // overwritten here; since a confirmed choice becomes the saved default, this dialog offers
        // the source medium first.
        r = DialogWriteKey(&type, &device, password, nullptr, nullptr, false, nullptr, nullptr);
        if (r == kCancelled) {
            // From here on every exit must free the container read from the source.
            f->ops->FreeBlob(f, &container);
            return 0;
        }
        int32_t hardware = 0;
        if (r == kOk) {
            r = hardwareMedium(type, device, password, &hardware);
        }
        if (r != kOk) {
            f->ops->FreeBlob(f, &container);
            errorBox(kMediumParameters, r);
            return 0;
        }
        if (hardware == 0) {
            break;
        }
        ShowProviderBoxUtf8("Резервне копіювання на захищений носій ключової інформації не можливе",
                            platform::MB_ICONWARNING);
    }
    int32_t present = 0;
    r = IsKeyOnMedium(type, device, password, kKeyContainerItem, &present);
    if (r != kOk) {
        f->ops->FreeBlob(f, &container);
        errorBox("Виникла помилка при перевірці носія ключової інформації", r);
        return 0;
    }
    // An existing key is only overwritten after a Yes; No gives 0 without an error box.
    if (present != 0
        && ShowProviderBoxUtf8("На носієві ключової інформамції вже записаний особистий ключ.\nПерезаписати його?",
                               platform::MB_YESNO | platform::MB_ICONWARNING)
               != platform::IDYES) {
        f->ops->FreeBlob(f, &container);
        return 0;
    }
    progress("Запис особистого ключа на носій ключової інформації...");
    r = WriteKeyContainer(type, device, password, kKeyContainerItem, &container);
    HideProgress();
    // The block is freed before the result is checked, so it is released on both success and
    // failure.
    f->ops->FreeBlob(f, &container);
    if (r != kOk) {
        errorBox("Виникла помилка при записі особистого ключа на носій ключової інформації", r);
        return 0;
    }
    return 1;
}

} // namespace nostrel
