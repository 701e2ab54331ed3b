#pragma once

// Algorithm adapters for tests: an international adapter whose SHA and RSA verification run on OpenSSL
// (test oracle only; the product computes through the provider's own adapters).

#include "ext/Cspi.h"

namespace formats_test {

CSPIObject* opensslCspi();

} // namespace formats_test
