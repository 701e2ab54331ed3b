#include "client/core/mail/RateFloor.h"

#include <algorithm>
#include <numeric>

namespace qax {

void RateFloor::Restart(qint64 bytesPerSecond, std::chrono::milliseconds window)
{
    m_bytes.fill(0);
    m_current = 0;
    m_stepsDone = 0;
    m_stepWaited = Duration::zero();
    m_step = window.count() > 0 ? std::chrono::duration_cast<Duration>(window) / kSteps : Duration::zero();
    const qint64 counted = window.count() - window.count() / kSteps;
    m_needed = std::max<qint64>(bytesPerSecond * counted / 1000, 1);
}

bool RateFloor::Waited(Duration waited)
{
    if (m_step <= Duration::zero()) {
        return true;
    }
    m_stepWaited += waited;
    // A long wait may end several steps; with nothing coming in they soon empty the window, so this ends.
    while (m_stepWaited >= m_step) {
        m_stepWaited -= m_step;
        m_stepsDone = std::min(m_stepsDone + 1, kSteps);
        if (m_stepsDone == kSteps && std::accumulate(m_bytes.begin(), m_bytes.end(), qint64{0}) < m_needed) {
            return false;
        }
        m_current = (m_current + 1) % kSteps;
        m_bytes[m_current] = 0;
    }
    return true;
}

} // namespace qax
