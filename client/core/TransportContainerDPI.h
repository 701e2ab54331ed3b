// Container headers of the tax authority's family.
#pragma once

#include "client/core/TransportContainer.h"

namespace qax {

inline constexpr TransportContainer::Traits kTransportContainerDPITraits{"UA1_CRYPT", "UA1_SIGN", 13, "UA1"};

using TTransportContainerDPI = TTransportContainerFamily<kTransportContainerDPITraits>;

} // namespace qax
