/*
 * Adds up the waiting and the bytes since Restart. Once a full window has been waited, it checks
 * the bytes against the floor over all that waiting, less half the window.
 */
#include "client/core/mail/RateFloor.h"

namespace qax {

void RateFloor::Restart(qint64 bytesPerSecond, std::chrono::milliseconds window)
{
    m_rate = bytesPerSecond;
    m_window = window.count() > 0 && bytesPerSecond > 0 ? std::chrono::duration_cast<Duration>(window) : Duration{};
    m_grace = m_window / 2;
    m_waited = Duration::zero();
    m_bytes = 0;
}

bool RateFloor::Waited(Duration waited)
{
    if (m_window <= Duration::zero()) {
        return true;
    }
    m_waited += waited;
    if (m_waited < m_window) {
        return true;
    }
    // With 1024 B/s and a 60 s window, 60 s of waiting gives held = 30000 ms, so at least 30720
    // bytes are needed.
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(m_waited - m_grace).count();
    return m_bytes >= m_rate * held / 1000;
}

} // namespace qax
