/*
 * Feeds one stream of bytes and waiting to two RateFloors. The session floor sees all of it, and
 * the answers floor sees only what comes between BeginAnswer and EndAnswer, after a per-answer
 * excuse is taken off.
 */
#include "client/core/mail/SessionRate.h"

#include <algorithm>

namespace qax {

void SessionRate::Start(qint64 sessionRate, qint64 answerRate, std::chrono::milliseconds window)
{
    m_session.Restart(sessionRate, window);
    m_answers.Restart(answerRate, window);
    m_roundTrip = std::chrono::duration_cast<Duration>(window) / kRoundTripsInWindow;
    m_excused = Duration::zero();
    m_inAnswer = false;
}

void SessionRate::BeginAnswer()
{
    m_inAnswer = true;
    m_excused = m_roundTrip;
}

void SessionRate::Count(qint64 bytes)
{
    m_session.Count(bytes);
    if (m_inAnswer) {
        m_answers.Count(bytes);
    }
}

bool SessionRate::Waited(Duration waited)
{
    if (!m_session.Waited(waited)) {
        return false;
    }
    if (!m_inAnswer) {
        return true;
    }
    // The excuse is drawn down across waits. With a 60 s window it is 1 s, so waits of 400 ms then
    // 800 ms pass 0 then 200 ms to the answers floor.
    const Duration excused = std::min(m_excused, waited);
    m_excused -= excused;
    return m_answers.Waited(waited - excused);
}

} // namespace qax
