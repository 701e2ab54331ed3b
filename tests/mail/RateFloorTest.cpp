// The minimum transfer rates, fed with the bytes and waiting times of simulated POP3 sessions: minutes and hours of
// a peer's pace played in moments, through the measure the connection keeps.
#include "client/core/mail/MailConnection.h"
#include "client/core/mail/Pop3Client.h"
#include "client/core/mail/SessionRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace qax {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One command and its reply: `sent` bytes go out, and `first` bytes of the reply come after `delay`, then `piece`
// bytes every `every` until `total`.
struct Exchange
{
    bool answer; // held to the answers' floor (LIST, UIDL, TOP, RETR, DELE), as the POP3 client holds it
    qint64 sent;
    milliseconds delay;
    qint64 first;
    milliseconds every;
    qint64 piece;
    qint64 total;
};

// A reply of `bytes` that comes after `delay`, whole.
Exchange at(bool answer, qint64 sent, qint64 bytes, milliseconds delay = 0ms)
{
    return {answer, sent, delay, bytes, 0ms, 0, bytes};
}

// A session's start as the receive goes: greeting, USER, PASS, STAT, LIST and UIDL of three letters, at once.
const std::vector<Exchange> kOpening = {
    at(false, 0, 27),
    at(false, 11, 5),
    at(false, 11, 5),
    at(false, 6, 13),
    at(true, 6, 26),
    at(true, 6, 35),
};

// The opening, then the exchanges of `letters` letters.
std::vector<Exchange> session(const std::vector<Exchange>& letter, int letters = 1)
{
    std::vector<Exchange> whole = kOpening;
    for (int n = 0; n < letters; ++n) {
        whole.insert(whole.end(), letter.begin(), letter.end());
    }
    return whole;
}

// Seconds of waiting after which the session was cut, or -1 when it ran to its end. Time passes in ticks of 25 ms,
// as the connection waits, and what is due by a tick's end arrives then.
double cutAfter(const std::vector<Exchange>& exchanges, milliseconds window)
{
    constexpr milliseconds tick = 25ms;
    SessionRate rate;
    rate.Start(MailConnection::kMinRate, Pop3Client::kMinAnswerRate, window);
    milliseconds clock{};
    for (const Exchange& exchange : exchanges) {
        if (exchange.answer) {
            rate.BeginAnswer();
        }
        rate.Count(exchange.sent);
        qint64 arrived = 0;
        for (milliseconds since{};; since += tick) {
            qint64 due = 0;
            if (since >= exchange.delay) {
                const qint64 pieces = exchange.every > 0ms ? (since - exchange.delay) / exchange.every : 0;
                due = std::min(exchange.total, exchange.first + pieces * exchange.piece);
            }
            rate.Count(due - arrived);
            arrived = due;
            if (arrived == exchange.total) {
                break;
            }
            clock += tick;
            if (!rate.Waited(tick)) {
                return std::chrono::duration<double>(clock).count();
            }
        }
        if (exchange.answer) {
            rate.EndAnswer();
        }
    }
    return -1;
}

constexpr qint64 kEndless = qint64{1} << 40;

// A RETR whose letter comes `piece` bytes every `every`, the first of them `every` after the status line.
Exchange letterIn(qint64 piece, milliseconds every, qint64 total)
{
    return {true, 8, 0ms, 5, every, piece, 5 + total};
}

// An honest link that keeps the answers' floor on average comes whole however it bunches its bytes, in bursts up to
// half a window (the read time-out) apart, and however many short answers a round trip each it has to bring. A peer
// far below the floor is cut once a window of waiting went by, whether it trickles one answer or a few bytes into
// each of many, each in time for the read time-out; none holds the session longer than sending what it sent at the
// floor would take, the grace and a round trip an answer. A shortened window keeps the floors and scales the rest.
TEST(RateFloor, AnHonestLinkComesWholeATricklingPeerIsCutAfterAWindowOfWaiting)
{
    constexpr auto window = MailConnection::kRateWindow;
    const Exchange top = at(true, 9, 1200);
    const Exchange dele = at(true, 8, 5);
    const Exchange quit = at(false, 6, 5);

    struct Case
    {
        const char* name;
        std::vector<Exchange> exchanges;
        milliseconds window;
        double from; // -1: runs to its end
        double to = -1;
    };

    const Case cases[] = {
        {"170 KB in bursts of 27 KiB every 21 s", session({top, letterIn(27648, 21s, 170000), dele, quit}), window, -1},
        {"170 KB in bursts of 27 KiB every 25 s", session({top, letterIn(27648, 25s, 170000), dele, quit}), window, -1},
        {"1 MB a quarter above the floor in bursts 30 s apart",
         session({top, letterIn(38400, 30s, 1000000)}),
         window,
         -1},
        {"1 MB at the floor in TCP segments", session({top, letterIn(1448, 1414ms, 1000000)}), window, -1},
        {"20 letters of 60 KB, each in two bursts 21 s apart",
         session({top, letterIn(30000, 21s, 60000), dele}, 20),
         window,
         -1},
        {"300 header blocks of 700 B and DELEs, each after a second's round trip",
         session({at(true, 9, 700, 1s), at(true, 8, 5, 1s)}, 300),
         window,
         -1},
        {"a body at 20 B/s", session({top, letterIn(20, 1s, kEndless)}), window, 60, 62},
        {"a body just below the floor", session({top, letterIn(900, 1s, kEndless)}), window, 255, 265},
        {"1 MB at once, then 20 B/s", session({top, {true, 8, 0ms, 1000000, 1s, 20, kEndless}}), window, 1020, 1040},
        {"+OK, a header line and the end of a TOP, each after 29 s, 200 letters",
         session({{true, 9, 29s, 5, 29s, 17, 39}}, 200),
         window,
         60,
         61},
        {"TOPs of 600 B, each after 29 s, 200 letters (above the session's floor)",
         session({at(true, 9, 600, 29s)}, 200),
         window,
         60,
         64},
        {"letters of 10 KB at once, each DELE answered after 29 s, 200 letters",
         session({top, at(true, 8, 10005), at(true, 8, 5, 29s)}, 200),
         window,
         60,
         70},
        {"a greeting at a byte a second", {{false, 0, 0ms, 0, 1s, 1, kEndless}}, window, 60, 60},
        {"100 KB a little above the floor, the window shortened", session({letterIn(256, 232ms, 100000)}), 2s, -1},
        {"a body below the floor, the window shortened", session({letterIn(225, 250ms, kEndless)}), 2s, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double cut = cutAfter(c.exchanges, c.window);
        if (c.from < 0) {
            EXPECT_EQ(cut, -1);
        } else {
            EXPECT_GE(cut, c.from);
            EXPECT_LE(cut, c.to);
        }
    }
}

TEST(RateFloor, AWindowOfZeroMeasuresNothing)
{
    SessionRate rate;
    rate.Start(MailConnection::kMinRate, Pop3Client::kMinAnswerRate, 0ms);
    rate.BeginAnswer();
    EXPECT_TRUE(rate.Waited(std::chrono::hours(1)));
}

} // namespace
} // namespace qax
