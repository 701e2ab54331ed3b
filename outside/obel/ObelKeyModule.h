#pragma once

// The key module of the test build's hardware medium: a DSTU 4145 key kept on the device (its folder),
// used through the national adapter's key-module table (ext/Csp.h) by our DSTU 4145 code. It generates a
// key pair (operations 0 and 1), signs and verifies (2), checks a public key against its own (5 and 6) and
// hashes its key (8); it refuses key agreement, key wrapping and queries (3, 4, 7, 9, 10), and answers the
// adapter's probe accordingly.

#include "ext/Csp.h"

#include <filesystem>

namespace obel {

// A new key module over the device folder; the device's interface owns it and deletes it with
// deleteKeyModule.
CSPKeyModule* createKeyModule(const std::filesystem::path& folder);
void deleteKeyModule(CSPKeyModule* module);

} // namespace obel
