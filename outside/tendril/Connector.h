#pragma once

// The connector object behind TendrilGetInterface: a C object over the table of ext/Tendril.h.

#include "ext/Tendril.h"

namespace tendril {

// A new connector object (released through its Release slot), or null.
TendrilInterface* createConnector() noexcept;

} // namespace tendril
