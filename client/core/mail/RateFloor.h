// The slowest a transfer may go, measured against the time spent waiting for it.
//
// Bytes and waiting add up from Restart on and never start over. Once a window of waiting has gone by, the
// transfer fails whenever it has brought fewer bytes than the floor over all that waiting less a grace of half
// the window (30 s of the 60 s window, the read time-out). A link that keeps the floor on average is never cut
// however it bunches its bytes, in bursts up to the grace apart: after waiting t it has had at least t / T - 1 of
// its bursts of B every T, so B (t / T - 1) >= floor (t - T) >= floor (t - grace) bytes. A peer far below the
// floor is cut as the window ends, one just below it a few windows later; none holds the transfer longer than
// sending what it sent at the floor would take, plus the grace. Time the caller spends on other things does not
// count, so a slow caller never makes a peer look slow.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace qax {

class RateFloor
{
public:
    using Duration = std::chrono::steady_clock::duration;

    // Measures afresh against bytesPerSecond, judged from `window` of waiting on; a window of zero or less, or a
    // rate of zero, measures nothing.
    void Restart(qint64 bytesPerSecond, std::chrono::milliseconds window);

    void Count(qint64 bytes) { m_bytes += bytes; }

    // Adds time spent waiting; false once the bytes fell below the floor.
    bool Waited(Duration waited);

private:
    qint64 m_rate = 0;
    Duration m_window{};
    Duration m_grace{};
    Duration m_waited{};
    qint64 m_bytes = 0;
};

} // namespace qax
