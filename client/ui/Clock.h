// The screens' wall clock: the local date and time the forms and dialogs start from, replaceable by tests.
#pragma once

#include <QDateTime>

#include <functional>

namespace qax {

// The current local date and time, or the replacement's answer.
QDateTime CurrentDateTime();

// Test seam: replaces the clock (an empty one restores the system clock); returns the one it replaces.
using ClockFunction = std::function<QDateTime()>;
ClockFunction SetClock(ClockFunction Clock);

} // namespace qax
