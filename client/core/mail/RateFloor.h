// The slowest a transfer may go, measured against the time spent waiting for it.
//
// The window slides on in steps of a twelfth of it. Once a whole window of waiting has gone by, the end of
// every step checks the window just ended: fewer bytes than the floor over the window, less the step's worth
// that may still be on its way (a segment across the edge), fail it. Time the caller spends on other things
// does not count, so a slow caller never makes a peer look slow.
#pragma once

#include <QtGlobal>

#include <array>
#include <chrono>

namespace qax {

class RateFloor
{
public:
    using Duration = std::chrono::steady_clock::duration;

    static constexpr int kSteps = 12;

    // Measures afresh against bytesPerSecond over `window`; a window of zero or less measures nothing.
    void Restart(qint64 bytesPerSecond, std::chrono::milliseconds window);

    void Count(qint64 bytes) { m_bytes[m_current] += bytes; }

    // Adds time spent waiting; false once a window ended below the floor.
    bool Waited(Duration waited);

private:
    std::array<qint64, kSteps> m_bytes{};
    int m_current = 0;
    int m_stepsDone = 0;
    Duration m_step{};
    Duration m_stepWaited{};
    qint64 m_needed = 0;
};

} // namespace qax
