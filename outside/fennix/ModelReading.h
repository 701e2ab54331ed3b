#pragma once

// Reading steps that several decoders of the model share.

#include "Der.h"

namespace fennix {

// An optional leading version [0] EXPLICIT INTEGER DEFAULT 0: when present it must be 0, otherwise a format
// error saying what.
void skipDefaultVersion(der::Reader& r, const char* what);

// The reader inside the one SEQUENCE that encoding holds, read in mode (a format error saying expected
// otherwise), past its leading version INTEGER, which must be 1 (a format error saying unknownVersion
// otherwise).
der::Reader readVersionOne(ByteView encoding, der::Mode mode, const char* expected, const char* unknownVersion);

// The content of a serial number INTEGER (as it stands, sign byte included).
Bytes readSerialNumber(const der::Element& e);

} // namespace fennix
