// GMime's headers, safe to include after Qt's: glib names a struct member "signals", which Qt defines away.
#pragma once

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
