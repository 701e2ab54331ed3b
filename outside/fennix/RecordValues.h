#pragma once

// Values as the C records carry them: times as SYSTEMTIME and serial numbers as 20 bytes. One rule for each,
// shared by every object.

#include "Der.h"

#include "ext/Fennix.h"

#include <array>
#include <cstdint>

namespace fennix {

// A time of a record: month 1 to 12, day 1 to 31, hour up to 23, minute and second up to 59 (a record has no
// leap second), year 1 to 9999; anything else fails with FNX_E_ARGUMENT. Milliseconds are kept.
der::Time timeFromRecord(const SYSTEMTIME* in);

// A time into a record with its day of the week (0 Sunday); wholeSeconds drops the milliseconds.
void timeToRecord(const der::Time& t, SYSTEMTIME* out, bool wholeSeconds = false);

// A serial number (its magnitude, or its INTEGER content with a sign octet) right-aligned in 20 bytes; one of
// more than 20 significant bytes fails with FNX_E_BUFFER.
std::array<uint8_t, 20> serialToRecord(ByteView serial);
// The same into the caller's 20 bytes.
void putSerial(ByteView serial, uint8_t out[20]);
// The magnitude of 20 serial bytes, leading zeros dropped (one byte at the least).
Bytes serialMagnitude(const uint8_t in[20]);
// The INTEGER content of 20 serial bytes (a zero octet in front when the top bit is set).
Bytes serialInteger(const uint8_t in[20]);

} // namespace fennix
