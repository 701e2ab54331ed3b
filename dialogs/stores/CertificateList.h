#pragma once

// Certificate lists that cross the boundary (HandleList): the array and each holder come from the facade's
// allocator, and every holder carries one reference on its certificate.

#include "tarvel/Tarvel.h"

namespace tarvel {

// Releases every held reference and frees holders and array; the list's fields keep their values.
void FreeCertificates(const TarvelContext* ctx, HandleList* list);

// count entries, all empty; false for count 0 (or below), no list, no facade or no memory.
bool AllocCertificateList(const TarvelContext* ctx, int count, HandleList* list);

// Puts certificate, with one reference of its own, into entry index; false when index is not an entry or the
// holder cannot be had (no reference is then taken).
bool SetCertificateListItem(const TarvelContext* ctx, FnxCertificate* certificate, int index, HandleList* list);

} // namespace tarvel
