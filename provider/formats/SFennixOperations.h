#pragma once

// Declarations of the 261 operations, one function per slot, with the table's own signatures.

#include "nostrel/SFennix.h"

namespace nostrel::sfennix {

#define SFNX_DECLARE_FUNCTION(slot, name, result, params) result name params;
SFENNIX_OPERATIONS(SFNX_DECLARE_FUNCTION)
#undef SFNX_DECLARE_FUNCTION

} // namespace nostrel::sfennix
