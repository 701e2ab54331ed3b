#pragma once

// Pieces the CMS encoders and decoders share.

#include "Der.h"

#include <vector>

namespace fennix::cmsparts {

// A SET OF (or an implicitly tagged one) in DER order: the members sorted by their encodings.
Bytes sortedSet(std::vector<Bytes> items, uint8_t cls, uint32_t tag);
// e when it is universal `tag`; FormatError `what` otherwise.
const der::Element& checked(const der::Element& e, uint32_t tag, const char* what);

} // namespace fennix::cmsparts
