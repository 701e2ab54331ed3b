// Container headers of the client's own family.
#pragma once

#include "client/core/TransportContainer.h"

namespace qax {

inline constexpr TransportContainer::Traits kTransportContainerQAXTraits{"QAX_CRYPT", "QAX_SIGN", 13, "QAX"};

using TTransportContainerQAX = TTransportContainerFamily<kTransportContainerQAXTraits>;

} // namespace qax
