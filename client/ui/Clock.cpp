/*
 * Holds one process-wide clock in a function-local static; CurrentDateTime uses it when it is set
 * and the system clock otherwise, and SetClock swaps in a new one.
 */
#include "client/ui/Clock.h"

#include <utility>

namespace qax {

namespace {

ClockFunction& Replacement()
{
    static ClockFunction clock;
    return clock;
}

} // namespace

QDateTime CurrentDateTime()
{
    const ClockFunction& clock = Replacement();
    return clock ? clock() : QDateTime::currentDateTime();
}

ClockFunction SetClock(ClockFunction Clock)
{
    return std::exchange(Replacement(), std::move(Clock));
}

} // namespace qax
