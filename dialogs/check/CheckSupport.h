#pragma once

// Small helpers of the status check over the object model and the provider's facade.

#include "tarvel/Tarvel.h"

#include <QString>

#include <array>
#include <string>
#include <vector>

namespace tarvel::check {

using Name = std::vector<uint16_t>;
using KeyId = std::array<uint8_t, 32>;
using Serial = std::array<uint8_t, 20>;

inline QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

inline void release(FnxCertificate*& c)
{
    if (c != nullptr) {
        c->ops->Release(c);
        c = nullptr;
    }
}

// A name of the certificate (issuer when issuer, else subject) or of a CRL issuer; false on failure.
bool certificateName(FnxCertificate* c, bool issuer, Name& out);
bool crlIssuerName(FnxCRL* crl, Name& out);

// The value of a key-identifier object taken by get; absent is true when the object is not there.
template <typename T, typename Get> bool keyIdOf(T* object, Get get, KeyId& out, bool* absent = nullptr)
{
    FnxKeyId* id = nullptr;
    const int32_t r = get(object, &id);
    if (absent != nullptr) {
        *absent = r == FNX_NOT_PRESENT;
    }
    if (r != FNX_OK || id == nullptr) {
        return false;
    }
    const bool ok = id->ops->GetValue(id, out.data()) == FNX_OK;
    id->ops->Release(id);
    return ok;
}

// The name as code page 1251 text through the model's name-to-text operation; empty on failure.
bool nameText(SFennixObject* fennix, const uint16_t* name, std::string& out);

// "dd.mm.yyyy hh:nn:ss" of a UTC time in local time.
QString localTimeText(SFennixObject* fennix, const SYSTEMTIME& utc);

} // namespace tarvel::check
