// The codec on arbitrary bytes: every element walked in both modes, every primitive read as each type.
#include "outside/fennix/Der.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace fennix;

// The function recurses into each constructed element's children, then tries every primitive
// reader on the element itself, constructed or not. Each reader thus also meets types it does not
// expect, and each reader's FormatError is swallowed on its own. Recursion depth follows the
// nesting in the input.
void readAll(const der::Element& e)
{
    const auto attempt = [](auto&& read) {
        try {
            read();
        } catch (const FormatError&) {}
    };
    if (e.constructed) {
        // The reader walks the element's children in order until it reaches the end.
        der::Reader r = der::Reader::inside(e);
        while (!r.atEnd()) {
            readAll(r.next());
        }
    }
    attempt([&] { der::readOctetString(e); });
    attempt([&] { der::readBitString(e); });
    attempt([&] { der::readOid(e); });
    attempt([&] { der::readSmallInteger(e); });
    attempt([&] { der::readString(e); });
    attempt([&] { der::readTime(e); });
    attempt([&] { der::readBoolean(e); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both modes parse the same bytes, so input refused in Der mode can still reach the readers in
    // Ber mode.
    for (der::Mode mode : {der::Mode::Der, der::Mode::Ber}) {
        try {
            readAll(der::parseSingle(ByteView(data, size), mode));
        } catch (const FormatError&) {}
    }
    return 0;
}
