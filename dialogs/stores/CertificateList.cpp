/*
 * Allocates, fills and frees HandleList arrays of certificates through the context's facade
 * allocator. AllocCertificateList makes the array with every entry empty. SetCertificateListItem
 * puts a separately allocated holder, carrying its own reference, into one entry. FreeCertificates
 * releases each reference and frees the holders and the array.
 */
#include "CertificateList.h"

#include "dialogs/keys/FennixRef.h"

namespace tarvel {

namespace {

// Null when the context, its facade or the facade's operations are missing; each function below
// then does nothing or returns false.
SFennixObject* facade(const TarvelContext* ctx)
{
    if (ctx == nullptr || ctx->fennix == nullptr || ctx->fennix->ops == nullptr) {
        return nullptr;
    }
    return ctx->fennix;
}

} // namespace

void FreeCertificates(const TarvelContext* ctx, HandleList* list)
{
    SFennixObject* f = facade(ctx);
    if (list == nullptr || list->count <= 0 || list->items == nullptr || f == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->count; ++i) {
        FnxCertificate** holder = list->items[i];
        if (holder == nullptr) {
            continue;
        }
        FennixRef<FnxCertificate>::adopt(*holder).reset();
        f->ops->FreeMemory(f, holder);
    }
    f->ops->FreeMemory(f, list->items);
}

bool AllocCertificateList(const TarvelContext* ctx, int count, HandleList* list)
{
    SFennixObject* f = facade(ctx);
    // The allocator takes an int32_t size, so count times the pointer size must fit in it: with
    // 8-byte pointers, count may be at most 268435455.
    if (count <= 0 || list == nullptr || f == nullptr
        || static_cast<size_t>(count) > static_cast<size_t>(INT32_MAX) / sizeof(FnxCertificate**)) {
        return false;
    }
    void* array =
        f->ops->AllocateMemory(f, static_cast<int32_t>(static_cast<size_t>(count) * sizeof(FnxCertificate**)));
    // items is written before the null check, so a failed allocation leaves it null while count
    // keeps its former value.
    list->items = static_cast<FnxCertificate***>(array);
    if (array == nullptr) {
        return false;
    }
    list->count = count;
    for (int32_t i = 0; i < count; ++i) {
        list->items[i] = nullptr;
    }
    return true;
}

bool SetCertificateListItem(const TarvelContext* ctx, FnxCertificate* certificate, int index, HandleList* list)
{
    SFennixObject* f = facade(ctx);
    if (certificate == nullptr || list == nullptr || f == nullptr || list->items == nullptr || index < 0
        || index >= list->count) {
        return false;
    }
    // The new holder is allocated and given its reference before the old entry is touched, so a
    // failed allocation leaves the entry as it was.
    auto* holder = static_cast<FnxCertificate**>(f->ops->AllocateMemory(f, sizeof(FnxCertificate*)));
    if (holder == nullptr) {
        return false;
    }
    *holder = FennixRef<FnxCertificate>::retain(certificate).take();
    // An entry set again gives back what it held, so nothing leaks.
    if (FnxCertificate** previous = list->items[index]) {
        FennixRef<FnxCertificate>::adopt(*previous).reset();
        f->ops->FreeMemory(f, previous);
    }
    list->items[index] = holder;
    return true;
}

} // namespace tarvel
