#pragma once

// One reading of a fuzz input: the model's own errors are how malformed input must end; anything else
// escapes to the fuzzer and is reported.

#include "outside/fennix/Library.h"

namespace fennix_fuzz {

template <typename F> void attempt(F&& f)
{
    try {
        f();
    } catch (const fennix::FormatError&) {
    } catch (const fennix::ResultError&) {}
}

} // namespace fennix_fuzz
