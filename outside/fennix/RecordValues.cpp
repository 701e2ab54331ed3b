/*
 * Converts between the Win32 SYSTEMTIME record and der::Time, and between serial-number bytes and
 * a fixed 20-byte right-aligned field. Record times are range-checked on the way in and get a
 * computed day of the week on the way out. putSerial reuses serialToRecord's packing rule, and
 * serialInteger builds on serialMagnitude.
 */
#include "RecordValues.h"

#include "Library.h"

#include <cstring>

namespace fennix {

der::Time timeFromRecord(const SYSTEMTIME* in)
{
    need(in);
    if (in->wMonth < 1 || in->wMonth > 12 || in->wDay < 1 || in->wDay > 31 || in->wHour > 23 || in->wMinute > 59
        || in->wSecond > 59 || in->wMilliseconds > 999 || in->wYear < 1 || in->wYear > 9999) {
        failWith(FNX_E_ARGUMENT);
    }
    return der::Time{in->wYear, in->wMonth, in->wDay, in->wHour, in->wMinute, in->wSecond, in->wMilliseconds};
}

void timeToRecord(const der::Time& t, SYSTEMTIME* out, bool wholeSeconds)
{
    need(out);
    // Day of the week by Sakamoto's rule (0 = Sunday), as the Win32 record carries it.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as the previous year, so the leap day falls at the end of the
    // counted year. For example, 2024-03-01 gives y=2024, offsets[2]=2, and
    // 2024+506-20+5+2+1=2518, and 2518%7=5, which is Friday.
    const int y = t.year - (t.month < 3 ? 1 : 0);
    const int dow = (y + y / 4 - y / 100 + y / 400 + offsets[(t.month + 11) % 12] + t.day) % 7;
    out->wYear = static_cast<uint16_t>(t.year);
    out->wMonth = static_cast<uint16_t>(t.month);
    out->wDayOfWeek = static_cast<uint16_t>(dow);
    out->wDay = static_cast<uint16_t>(t.day);
    out->wHour = static_cast<uint16_t>(t.hour);
    out->wMinute = static_cast<uint16_t>(t.minute);
    out->wSecond = static_cast<uint16_t>(t.second);
    out->wMilliseconds = wholeSeconds ? 0 : static_cast<uint16_t>(t.millisecond);
}

std::array<uint8_t, 20> serialToRecord(ByteView serial)
{
    // Leading zero octets, such as an INTEGER sign octet, are dropped, but one byte is always
    // kept. So 00 81 02 becomes 81 02, and a 21-byte INTEGER with a sign octet still passes the
    // limit below.
    while (serial.size() > 1 && serial[0] == 0) {
        serial = serial.subspan(1);
    }
    if (serial.size() > 20) {
        failWith(FNX_E_BUFFER);
    }
    std::array<uint8_t, 20> out{};
    if (!serial.empty()) {
        // Right-aligns the value: 81 02 lands in out[18..19] and the first 18 bytes stay zero.
        std::memcpy(out.data() + (20 - serial.size()), serial.data(), serial.size());
    }
    return out;
}

void putSerial(ByteView serial, uint8_t out[20])
{
    need(out);
    const auto record = serialToRecord(serial);
    std::memcpy(out, record.data(), record.size());
}

Bytes serialMagnitude(const uint8_t in[20])
{
    need(in);
    size_t start = 0;
    // Stopping at index 19 keeps the last byte, so an all-zero field still yields one byte.
    while (start < 19 && in[start] == 0) {
        ++start;
    }
    return Bytes(in + start, in + 20);
}

Bytes serialInteger(const uint8_t in[20])
{
    Bytes magnitude = serialMagnitude(in);
    // The magnitude is never empty, so [0] exists. A set top bit would read as negative in DER, so
    // 81 02 becomes 00 81 02.
    if (magnitude[0] & 0x80) {
        magnitude.insert(magnitude.begin(), 0);
    }
    return magnitude;
}

} // namespace fennix
