// The scripted dialog library (see TarvelDouble.h).

#include "TarvelDouble.h"

#include <cstring>
#include <string>

namespace {

// One state for each loaded copy of this library. Because it has static storage it starts zeroed:
// no answers, no calls, answerWhenEmpty 0 and no settingsEdit. Tests reach it through
// TarvelDoubleGetState.
TarvelDoubleState gState;
// Set by every key dialog from its answer's password, and read by ChangeKeyPassword right after
// its own keyDialog call. The value therefore belongs to the answer just taken.
std::string gPendingNewPassword;

// Hands out queued answers in order and advances answerNext. Once answerNext reaches answerCount,
// it gives a zeroed answer whose result is answerWhenEmpty. With answerCount 2, calls one and two
// get answers[0] and answers[1], and call three gets answerWhenEmpty.
TarvelDoubleAnswer nextAnswer()
{
    // answerCount must not exceed the 32 entries of answers.
    if (gState.answerNext < gState.answerCount) {
        return gState.answers[gState.answerNext++];
    }
    TarvelDoubleAnswer a{};
    a.result = gState.answerWhenEmpty;
    return a;
}

// Clears all room bytes, then copies at most room-1 of them, so the result is always terminated. A
// null from gives an empty string; with room 4, "abcdef" becomes "abc". room must be at least 1.
void copyText(char* to, std::size_t room, const char* from)
{
    std::memset(to, 0, room);
    if (from != nullptr) {
        std::memcpy(to, from, strnlen(from, room - 1));
    }
}

// Takes the next of the 64 call records, zeroes it and fills in the slot, a byte copy of the
// context, the caption and the owner. It returns the record so the caller can add its arguments.
TarvelDoubleCall& record(int32_t slot, TarvelContext* ctx, const char* caption, uintptr_t owner)
{
    static TarvelDoubleCall overflow;
    // After 64 calls, callCount stays at 64 and every further call overwrites the single static
    // overflow record.
    TarvelDoubleCall& call = gState.callCount < 64 ? gState.calls[gState.callCount++] : overflow;
    std::memset(&call, 0, sizeof call);
    call.slot = slot;
    if (ctx != nullptr) {
        // The copy shows the context as it was when the call came in; a null ctx leaves the copy
        // zeroed.
        std::memcpy(&call.context, ctx, sizeof call.context);
    }
    // Only the pointer is kept here, so the test sees whatever the provider later writes at that
    // address.
    gState.lastContext = ctx;
    copyText(call.caption, sizeof call.caption, caption);
    call.owner = owner;
    return call;
}

// The answer's result, and its proxy and format fields into the context when it confirms.
int32_t answerWith(const TarvelDoubleAnswer& a, TarvelContext* ctx)
{
    // Only a result of 1 with a context writes anything back. setProxy and setFormatFirst decide
    // separately whether their fields are written, and the result itself is returned unchanged.
    if (a.result == 1 && ctx != nullptr) {
        if (a.setProxy != 0) {
            ctx->proxyCredentialsKnown = a.proxyKnown;
            copyText(ctx->proxyUser, sizeof ctx->proxyUser, a.proxyUser);
            copyText(ctx->proxyPassword, sizeof ctx->proxyPassword, a.proxyPassword);
        }
        if (a.setFormatFirst != 0) {
            ctx->formatFirst = a.formatFirst;
        }
    }
    return a.result;
}

// One certificate of the store, chosen by the last four bytes of its serial, as a chooser hands it out.
void select(TarvelContext* ctx, int32_t serial, HandleList* out)
{
    // An early return leaves *out as the caller set it; GetCertificatesEx has already emptied it.
    if (ctx == nullptr || ctx->fennix == nullptr || ctx->certificateStore == nullptr) {
        return;
    }
    SFennixObject* f = ctx->fennix;
    FSCertificatesObject* store = ctx->certificateStore;
    StoreHandle entry = nullptr;
    FnxCertificate* found = nullptr;
    // Walks the store until a find fails or a match is found. Certificates that cannot be fetched
    // are skipped.
    for (int32_t r = store->ops->FindFirst(store, &entry, 0, 0, 0); r == FSTORE_OK && found == nullptr;
         r = store->ops->FindNext(store, &entry, 0, 0, 0)) {
        FnxCertificate* c = nullptr;
        uint8_t bytes[20] = {};
        if (store->ops->GetCertificate(store, entry, &c) != FSTORE_OK || c == nullptr) {
            continue;
        }
        // Bytes 16 to 19 of the serial buffer are read big-endian, so 00 00 01 2C gives 300. A
        // failed GetSerial yields 0, which never matches because select is only called with a
        // nonzero serial.
        const uint32_t last = c->ops->GetSerial(c, bytes) == FNX_OK
                                  ? (uint32_t{bytes[16]} << 24 | uint32_t{bytes[17]} << 16 | uint32_t{bytes[18]} << 8
                                     | uint32_t{bytes[19]})
                                  : 0;
        // The comparison is made as unsigned, so a negative serial such as -1 matches a serial
        // ending in FF FF FF FF.
        if (last == static_cast<uint32_t>(serial)) {
            found = c;
        } else {
            // Every certificate that does not match is released. The matching one keeps its
            // reference, which passes into the list.
            c->ops->Release(c);
        }
    }
    if (found == nullptr) {
        return;
    }
    // The list is built in the provider's memory with the same layout FreeCertificates takes
    // apart: an array of one pointer to a holder, and that holder pointing at the certificate.
    auto** items =
        static_cast<FnxCertificate***>(f->ops->AllocateMemory(f, static_cast<int32_t>(sizeof(FnxCertificate**))));
    auto** holder =
        static_cast<FnxCertificate**>(f->ops->AllocateMemory(f, static_cast<int32_t>(sizeof(FnxCertificate*))));
    *holder = found;
    items[0] = holder;
    *out = HandleList{1, items};
}

// self must come from TarvelGetInterface. Comparing releases with interfaces shows whether every
// interface handed out was freed.
void Release(ITarvel* self)
{
    ++gState.releases;
    delete self;
}

// restricted and single go into args[0] and args[1]. When the test has set settingsEdit and the
// context carries a settings object, the edit runs before the answer is taken, as a settings
// window would change the settings before confirming.
int32_t Settings(ITarvel*, TarvelContext* ctx, int32_t restricted, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_Settings, ctx, caption, owner);
    call.args[0] = restricted;
    call.args[1] = single;
    if (gState.settingsEdit != nullptr && ctx != nullptr && ctx->settingsObject != nullptr) {
        gState.settingsEdit(ctx->settingsObject);
    }
    return answerWith(nextAnswer(), ctx);
}

// Shared by the four key slots. args hold, in order: whether initial was given, single, the
// initial type and device indexes (-1 without initial), and the context's formatFirst (-1 without
// a context). formatFirst is recorded before answerWith can change it, so args[4] shows what the
// provider sent.
int32_t keyDialog(int32_t slot,
                  TarvelContext* ctx,
                  KeyMediaSelection* result,
                  const KeyMediaSelection* initial,
                  int32_t single,
                  const char* caption,
                  uintptr_t owner)
{
    TarvelDoubleCall& call = record(slot, ctx, caption, owner);
    call.args[0] = initial != nullptr ? 1 : 0;
    call.args[1] = single;
    call.args[2] = initial != nullptr ? initial->typeIndex : -1;
    call.args[3] = initial != nullptr ? initial->deviceIndex : -1;
    call.args[4] = ctx != nullptr ? ctx->formatFirst : -1;
    const TarvelDoubleAnswer a = nextAnswer();
    // The chosen medium and key password are written only on a result of 1.
    if (a.result == 1 && result != nullptr) {
        result->typeIndex = a.typeIndex;
        result->deviceIndex = a.deviceIndex;
        copyText(result->password, sizeof result->password, a.keyPassword);
    }
    // Stored on every answer, cancels included.
    gPendingNewPassword = a.password;
    return answerWith(a, ctx);
}

// The unnamed integer is ignored and not recorded, so the args layout matches the other key
// dialogs.
int32_t ReadKey(ITarvel*,
                TarvelContext* ctx,
                KeyMediaSelection* result,
                const KeyMediaSelection* initial,
                int32_t,
                int32_t single,
                const char* caption,
                uintptr_t owner)
{
    return keyDialog(TARVEL_SLOT_ReadKey, ctx, result, initial, single, caption, owner);
}

int32_t WriteKey(ITarvel*,
                 TarvelContext* ctx,
                 KeyMediaSelection* result,
                 const KeyMediaSelection* initial,
                 int32_t single,
                 const char* caption,
                 uintptr_t owner)
{
    return keyDialog(TARVEL_SLOT_WriteKey, ctx, result, initial, single, caption, owner);
}

int32_t ChangeKeyPassword(ITarvel*,
                          TarvelContext* ctx,
                          KeyMediaSelection* result,
                          const KeyMediaSelection* initial,
                          char* newPassword,
                          int32_t single,
                          const char* caption,
                          uintptr_t owner)
{
    const int32_t r = keyDialog(TARVEL_SLOT_ChangeKeyPassword, ctx, result, initial, single, caption, owner);
    // The new password is written only on a result of 1. newPassword must hold
    // TARVEL_PASSWORD_SIZE bytes, because copyText clears the whole buffer.
    if (r == 1 && newPassword != nullptr) {
        copyText(newPassword, TARVEL_PASSWORD_SIZE, gPendingNewPassword.c_str());
    }
    return r;
}

int32_t DestroyKey(ITarvel*,
                   TarvelContext* ctx,
                   KeyMediaSelection* result,
                   const KeyMediaSelection* initial,
                   int32_t single,
                   const char* caption,
                   uintptr_t owner)
{
    return keyDialog(TARVEL_SLOT_DestroyKey, ctx, result, initial, single, caption, owner);
}

// The user as passed in is recorded in text before it is overwritten. On a result of 1, user and
// password must be non-null buffers of TARVEL_USER_SIZE and TARVEL_PASSWORD_SIZE bytes.
int32_t login(
    int32_t slot, TarvelContext* ctx, char* user, char* password, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(slot, ctx, caption, owner);
    copyText(call.text, sizeof call.text, user);
    call.args[0] = single;
    const TarvelDoubleAnswer a = nextAnswer();
    if (a.result == 1) {
        copyText(user, TARVEL_USER_SIZE, a.user);
        copyText(password, TARVEL_PASSWORD_SIZE, a.password);
    }
    return answerWith(a, ctx);
}

// ProxyAuth and DBAuth differ only in the slot they record.
int32_t ProxyAuth(
    ITarvel*, TarvelContext* ctx, char* user, char* password, int32_t single, const char* caption, uintptr_t owner)
{
    return login(TARVEL_SLOT_ProxyAuth, ctx, user, password, single, caption, owner);
}

int32_t
DBAuth(ITarvel*, TarvelContext* ctx, char* user, char* password, int32_t single, const char* caption, uintptr_t owner)
{
    return login(TARVEL_SLOT_DBAuth, ctx, user, password, single, caption, owner);
}

// Records image, single and the text without taking an answer, so progress calls do not move the
// answer queue.
void ShowProcessState(
    ITarvel*, TarvelContext* ctx, int32_t image, const char* text, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_ShowProcessState, ctx, caption, owner);
    call.args[0] = image;
    call.args[1] = single;
    copyText(call.text, sizeof call.text, text);
}

// Records with no caption and owner 0, and takes no answer.
void HideProcessState(ITarvel*, TarvelContext* ctx)
{
    record(TARVEL_SLOT_HideProcessState, ctx, nullptr, 0);
}

// Records the six integer arguments and the header. It always hands out an empty list, whatever
// the answer says.
int32_t GetCertificates(ITarvel*,
                        TarvelContext* ctx,
                        int32_t useFilter,
                        int32_t kind,
                        int32_t subkind,
                        const char* header,
                        int32_t singleSelect,
                        int32_t autoIfOne,
                        HandleList* out,
                        int32_t single,
                        const char* caption,
                        uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_GetCertificates, ctx, caption, owner);
    const int32_t args[] = {useFilter, kind, subkind, singleSelect, autoIfOne, single};
    std::memcpy(call.args, args, sizeof args);
    copyText(call.text, sizeof call.text, header);
    if (out != nullptr) {
        *out = HandleList{0, nullptr};
    }
    return answerWith(nextAnswer(), ctx);
}

// Records the count, or -1 without a list. It frees only when the list, its items, the context and
// its fennix object are all present. Each certificate is released, then each holder and the array
// are freed through fennix, and the list is emptied. Otherwise the list is left as it was.
void FreeCertificates(ITarvel*, TarvelContext* ctx, HandleList* list)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_FreeCertificates, ctx, nullptr, 0);
    call.args[0] = list != nullptr ? list->count : -1;
    if (list != nullptr && list->items != nullptr && ctx != nullptr && ctx->fennix != nullptr) {
        SFennixObject* f = ctx->fennix;
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->items[i] != nullptr) {
                if (*list->items[i] != nullptr) {
                    (*list->items[i])->ops->Release(*list->items[i]);
                }
                f->ops->FreeMemory(f, list->items[i]);
            }
        }
        f->ops->FreeMemory(f, list->items);
        *list = HandleList{0, nullptr};
    }
}

// Records keyType, reportOnly, checkKeyPeriod, showOnSuccess and single, with the issuer as text.
int32_t GetOrCheckCertificate(ITarvel*,
                              TarvelContext* ctx,
                              FnxCertificate** certificate,
                              const char* issuer,
                              const uint8_t* serial,
                              int32_t keyType,
                              const char*,
                              const uint8_t*,
                              const SYSTEMTIME*,
                              int32_t reportOnly,
                              int32_t checkKeyPeriod,
                              int32_t showOnSuccess,
                              int32_t* status,
                              int32_t single,
                              const char* caption,
                              uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_GetOrCheckCertificate, ctx, caption, owner);
    const int32_t args[] = {keyType, reportOnly, checkKeyPeriod, showOnSuccess, single};
    std::memcpy(call.args, args, sizeof args);
    copyText(call.text, sizeof call.text, issuer);
    const TarvelDoubleAnswer a = nextAnswer();
    // The status is written for every answer, so a cancel or an empty queue writes the answer's
    // zeroed status.
    if (status != nullptr) {
        *status = a.status;
    }
    // A search that succeeds hands out the store's certificate of that issuer and serial, as the window does.
    if (a.result == 1 && certificate != nullptr && *certificate == nullptr && issuer != nullptr && serial != nullptr
        && ctx != nullptr && ctx->certificateStore != nullptr) {
        FSCertificatesObject* store = ctx->certificateStore;
        StoreHandle entry = nullptr;
        // A lookup happens only when the caller passed no certificate. A certificate handed in is
        // left alone.
        if (store->ops->FindByIssuerAndSerial(store, issuer, serial, &entry) == FSTORE_OK) {
            store->ops->GetCertificate(store, entry, certificate);
        }
    }
    return answerWith(a, ctx);
}

// Takes an answer even though it returns nothing. The result is dropped, but a result of 1 can
// still write the context's proxy and format fields.
void Certificates(ITarvel*, TarvelContext* ctx, int32_t allTypes, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_Certificates, ctx, caption, owner);
    call.args[0] = allTypes;
    call.args[1] = single;
    answerWith(nextAnswer(), ctx);
}

// Like Certificates, this takes an answer, and its result of 1 can still write into the context.
void CRLs(ITarvel*, TarvelContext* ctx, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_CRLs, ctx, caption, owner);
    call.args[0] = single;
    answerWith(nextAnswer(), ctx);
}

// Records only single and takes no answer, so the queue is not advanced.
void Certificate(ITarvel*, TarvelContext* ctx, FnxCertificate*, int32_t single, const char* caption, uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_Certificate, ctx, caption, owner);
    call.args[0] = single;
}

// CRL, CR, ChangeCSRequest, TSRequest and TS record just the slot, context, caption and owner.
// They ignore their other arguments and take no answer.
void CRL(ITarvel*, TarvelContext* ctx, FnxCRL*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_CRL, ctx, caption, owner);
}

void CR(ITarvel*, TarvelContext* ctx, FnxRequest*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_CR, ctx, caption, owner);
}

// The three options and single go into args[0] to args[3]. The signer info is not recorded, and no
// answer is taken.
void CMSInfo(ITarvel*,
             TarvelContext* ctx,
             const SignerInfo*,
             int32_t option1,
             int32_t option2,
             int32_t option3,
             int32_t single,
             const char* caption,
             uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_CMSInfo, ctx, caption, owner);
    const int32_t args[] = {option1, option2, option3, single};
    std::memcpy(call.args, args, sizeof args);
}

void ChangeCSRequest(ITarvel*, TarvelContext* ctx, FnxObject*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_ChangeCSRequest, ctx, caption, owner);
}

void TSRequest(ITarvel*, TarvelContext* ctx, const DataBlob*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_TSRequest, ctx, caption, owner);
}

void TS(ITarvel*, TarvelContext* ctx, FnxSignedData*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_TS, ctx, caption, owner);
}

// Takes an answer but leaves the output text untouched.
int32_t CertificateText(ITarvel*, TarvelContext* ctx, FnxCertificate*, char*)
{
    record(TARVEL_SLOT_CertificateText, ctx, nullptr, 0);
    return answerWith(nextAnswer(), ctx);
}

// Only the count is recorded and the certificates are not inspected. The status comes from the
// answer for every result.
int32_t CheckCertificates(ITarvel*,
                          TarvelContext* ctx,
                          FnxCertificate**,
                          int32_t count,
                          const char* const*,
                          const uint8_t* const*,
                          const SYSTEMTIME*,
                          int32_t,
                          int32_t,
                          int32_t,
                          int32_t* status,
                          int32_t,
                          const char* caption,
                          uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_CheckCertificates, ctx, caption, owner);
    call.args[0] = count;
    const TarvelDoubleAnswer a = nextAnswer();
    if (status != nullptr) {
        *status = a.status;
    }
    return answerWith(a, ctx);
}

// Records the slot only and takes no answer.
void CRData(ITarvel*, TarvelContext* ctx, const DataBlob*, int32_t, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_CRData, ctx, caption, owner);
}

// Records eight integer arguments and the header, then empties the list. Only a result of 1 with a
// nonzero selectSerial fills it; selectSerial 300 hands out the certificate whose serial ends in
// 00 00 01 2C.
int32_t GetCertificatesEx(ITarvel*,
                          TarvelContext* ctx,
                          int32_t useFilter,
                          int32_t kind,
                          int32_t subkind,
                          int32_t keyType,
                          int32_t usageMask,
                          const char* header,
                          int32_t singleSelect,
                          int32_t autoIfOne,
                          HandleList* out,
                          int32_t single,
                          const char* caption,
                          uintptr_t owner)
{
    TarvelDoubleCall& call = record(TARVEL_SLOT_GetCertificatesEx, ctx, caption, owner);
    const int32_t args[] = {useFilter, kind, subkind, keyType, usageMask, singleSelect, autoIfOne, single};
    std::memcpy(call.args, args, sizeof args);
    copyText(call.text, sizeof call.text, header);
    const TarvelDoubleAnswer a = nextAnswer();
    if (out != nullptr) {
        *out = HandleList{0, nullptr};
        if (a.result == 1 && a.selectSerial != 0) {
            select(ctx, a.selectSerial, out);
        }
    }
    return answerWith(a, ctx);
}

// Records only and takes no answer.
void PKeyInfo(ITarvel*, TarvelContext* ctx, FnxPrivateKey*, int32_t, const char* caption, uintptr_t owner)
{
    record(TARVEL_SLOT_PKeyInfo, ctx, caption, owner);
}

// Initialised by position, so the 27 entries must follow the slot order of ITarvelOperations.
// Every interface handed out shares this one table.
const ITarvelOperations kOperations = {Release,
                                       Settings,
                                       ReadKey,
                                       WriteKey,
                                       ChangeKeyPassword,
                                       DestroyKey,
                                       ProxyAuth,
                                       DBAuth,
                                       ShowProcessState,
                                       HideProcessState,
                                       GetCertificates,
                                       FreeCertificates,
                                       GetOrCheckCertificate,
                                       Certificates,
                                       CRLs,
                                       Certificate,
                                       CRL,
                                       CR,
                                       CMSInfo,
                                       ChangeCSRequest,
                                       TSRequest,
                                       TS,
                                       CertificateText,
                                       CheckCertificates,
                                       CRData,
                                       GetCertificatesEx,
                                       PKeyInfo};

} // namespace

extern "C" {

// Exported with an unmangled name so the provider can find it by symbol. A null out or a nonzero
// failGetInterface returns 0, which lets a test make the interface fail. Otherwise each call
// allocates a new interface, counts it and returns 1; Release later deletes it.
__attribute__((visibility("default"))) int32_t TarvelGetInterface(ITarvel** out)
{
    if (out == nullptr || gState.failGetInterface != 0) {
        if (out != nullptr) {
            *out = nullptr;
        }
        return 0;
    }
    *out = new ITarvel{&kOperations};
    ++gState.interfaces;
    return 1;
}

// Each loaded copy of the library has its own gState, so a test must ask the copy in its own
// provider folder.
__attribute__((visibility("default"))) TarvelDoubleState* TarvelDoubleGetState(void)
{
    return &gState;
}
}
