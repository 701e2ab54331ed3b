#pragma once

// The library's three interface objects behind the C tables of tarvel/Tarvel.h, and the bodies of its exports.

#include "tarvel/Tarvel.h"

#include <QString>

#include <cstddef>

namespace tarvel {

int32_t getTarvelInterface(ITarvel** out) noexcept;
int32_t getPEMGUIInterface(IPEMGUI** out) noexcept;
int32_t getDGUIInterface(IDGUI** out) noexcept;

// The paired flag of the check operations: the certificate carries a key-agreement or an RSA certificate.
bool hasPairedCertificate(FnxCertificate* const* certificate);

// Copies text as code page 1251 with its NUL into room bytes at out; false (out untouched) when it does not fit.
bool copyNarrow(const QString& text, char* out, size_t room);

} // namespace tarvel
