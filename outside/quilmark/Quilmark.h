#pragma once

// The random-sequence library's logic: the system generator and the statistical tests of a sequence, one
// C++ function for each entry point of ext/Quilmark.h.

#include "ext/Quilmark.h"

namespace quilmark {

#define QUILMARK_DECLARE_LOGIC(result, name, parameters, arguments) result name parameters;
QUILMARK_ENTRY_POINT_LIST(QUILMARK_DECLARE_LOGIC)
#undef QUILMARK_DECLARE_LOGIC

// The tests behind BSTestSequence, without a handle.
QuilmarkStatistic testSequence(const uint8_t* data, uint32_t bits) noexcept;

} // namespace quilmark
