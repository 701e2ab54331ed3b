// Container headers of the statistics authority's family: its signed-data header is 14 bytes, with a reserved byte at offset 9.
#pragma once

#include "client/core/TransportContainer.h"

namespace qax {

inline constexpr TransportContainer::Traits kTransportContainerDKSTraits{"QAX_CRYPT", "QAX_SIGN", 14, "QAX"};

using TTransportContainerDKS = TTransportContainerFamily<kTransportContainerDKSTraits>;

} // namespace qax
