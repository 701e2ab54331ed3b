// The rate floors one mail session is held to, both measured from its connect on and never started over by a
// command (RateFloor, over one window): the session's own, every byte against all the waiting, and the answers',
// over the answers a protocol client marks (POP3's listings and the answers each letter costs, each from its
// command to its end), their bytes against their waiting added up over the session. So a peer that trickles a
// few bytes into each of many answers, every one in time for the read time-out, is cut as one slow answer is.
//
// The first sixtieth of the window (a second) of each answer's waiting is not held to the answers' floor: it is
// a slow link's round trip and the server finding what was asked, which over a long run of short answers (the
// header blocks of many letters) would otherwise bring an honest link below the floor.
#pragma once

#include "client/core/mail/RateFloor.h"

#include <chrono>

namespace qax {

class SessionRate
{
public:
    using Duration = RateFloor::Duration;

    static constexpr int kRoundTripsInWindow = 60;

    // Measures afresh (at a connect): the session against sessionRate, the answers against answerRate (zero: not
    // at all), both judged from `window` of waiting on; a window of zero or less measures nothing.
    void Start(qint64 sessionRate, qint64 answerRate, std::chrono::milliseconds window);

    // What comes and is waited for from BeginAnswer to EndAnswer counts toward the answers' floor as well.
    void BeginAnswer();

    void EndAnswer() { m_inAnswer = false; }

    void Count(qint64 bytes);

    // Adds time spent waiting; false once either floor is not kept.
    bool Waited(Duration waited);

private:
    RateFloor m_session;
    RateFloor m_answers;
    Duration m_roundTrip{};
    Duration m_excused{};
    bool m_inAnswer = false;
};

} // namespace qax
