/*
 * Holds decoding steps that several decoders of the model share. Each one raises a format error
 * through fail, using the message its caller passes, when the encoding breaks the rule it checks.
 */
#include "ModelReading.h"

namespace fennix {

void skipDefaultVersion(der::Reader& r, const char* what)
{
    der::Element e;
    // An absent [0] means the default 0; when it is present, finish rejects anything after the
    // INTEGER inside it.
    if (r.nextIf(der::Context, 0, e)) {
        der::Reader v = der::Reader::inside(e);
        if (der::readSmallInteger(v.next()) != 0) {
            fail(what);
        }
        v.finish();
    }
}

der::Reader readVersionOne(ByteView encoding, der::Mode mode, const char* expected, const char* unknownVersion)
{
    const der::Element top = der::parseSingle(encoding, mode);
    if (!top.isUniversal(der::Sequence)) {
        fail(expected);
    }
    der::Reader r = der::Reader::inside(top);
    // r is returned placed just after the version, so the caller goes on with the next field.
    if (der::readSmallInteger(r.expect(der::Integer)) != 1) {
        fail(unknownVersion);
    }
    return r;
}

Bytes readSerialNumber(const der::Element& e)
{
    if (!e.isUniversal(der::Integer)) {
        fail("serial number expected");
    }
    const ByteView bytes = der::readIntegerBytes(e);
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace fennix
