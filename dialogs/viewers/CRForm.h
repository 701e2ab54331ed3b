#pragma once

// The certificate request viewer: the applicant's name and further data, the applicant type, the requested
// validity and key usage period, the public key, the extended key usages and who signed the request. Shown with
// an entry of a request record, the request's missing data are taken from the record's registration block and
// from the record itself.

#include "ViewerForm.h"

#include "nostrel/SFennix.h"

#include <cstdint>

namespace tarvel {

// The registration block of a request record, as the record keeps it (code page 1251 texts, 32-bit
// little-endian words).
inline constexpr size_t kRegistrationBlockSize = 2194;

// What a request record adds to the request it holds; ShowCR gives none of it.
struct CRFurtherData
{
    const char* ekuList = nullptr; // identifiers one after the other, each NUL-terminated, ending with an empty one
    const SYSTEMTIME* notBefore = nullptr;
    const SYSTEMTIME* notAfter = nullptr;
    const SYSTEMTIME* keyStart = nullptr;
    const SYSTEMTIME* keyEnd = nullptr;
    const char* crlPoint = nullptr;
    const char* deltaCrlPoint = nullptr;
    int32_t usage = 0;
    int32_t type = 0;
    int32_t subtype = 0;
};

class TCRForm : public TViewerForm
{
public:
    TCRForm();

    // block: the registration block (kRegistrationBlockSize bytes) or null; further: null for none. False when
    // the request or its public key cannot be read.
    bool FillFields(SFennixObject* fennix, const uint8_t* block, FnxRequest* request, const CRFurtherData* further);
};

// The window caption of a request of that key kind (1 DSTU 4145, 2 RSA) and those key-usage bits; empty when the
// design caption stays.
QString requestCaption(int32_t keyType, int32_t usage);

} // namespace tarvel
