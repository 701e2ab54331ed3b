// The minimum transfer rate, fed with the bytes and waiting times of peers of known pace.
#include "client/core/mail/RateFloor.h"

#include "client/core/mail/MailConnection.h"
#include "client/core/mail/Pop3Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace qax {
namespace {

using namespace std::chrono_literals;

struct Peer
{
    double rate;  // bytes a second
    qint64 piece; // bytes that arrive together
    qint64 burst; // bytes at once before the paced ones
    qint64 total;
};

// Seconds of waiting after which the floor ended the transfer, or -1 when it came whole. Time passes in ticks
// of 25 ms, as the connection waits, and the pieces due in a tick arrive at its end.
double endedAfter(const Peer& peer, qint64 floorRate, std::chrono::milliseconds window)
{
    RateFloor floor;
    floor.Restart(floorRate, window);
    constexpr auto tick = 25ms;
    qint64 arrived = std::min(peer.burst, peer.total);
    floor.Count(arrived);
    for (qint64 ticks = 1; arrived < peer.total; ++ticks) {
        const double seconds = static_cast<double>(ticks) * 0.025;
        if (!floor.Waited(tick)) {
            return seconds;
        }
        const auto paced = static_cast<qint64>(peer.rate * seconds);
        const qint64 rest = peer.total - peer.burst;
        const qint64 due = peer.burst + (paced >= rest ? rest : paced / peer.piece * peer.piece);
        floor.Count(due - arrived);
        arrived = due;
    }
    return -1;
}

// An honest link at the answer floor brings a 1 MB letter whole in about 17 minutes, however its bytes are
// bunched; a slower peer is ended once a window of waiting went by below the floor, or within a window and a
// step of slowing down. A shortened window keeps the floor.
TEST(RateFloor, AnHonestLinkAtTheFloorKeepsGoingASlowerPeerEndsWithinAWindow)
{
    constexpr qint64 floorRate = Pop3Client::kMinAnswerRate;
    constexpr auto window = MailConnection::kRateWindow;
    constexpr qint64 letter = 1000 * 1000;
    const double step = 60.0 / RateFloor::kSteps;

    struct Case
    {
        const char* name;
        Peer peer;
        std::chrono::milliseconds window;
        double from; // -1: comes whole
        double to;
    };

    const Case cases[] = {
        {"1 MB at the floor in TCP segments", {1024, 1448, 0, letter}, window, -1, -1},
        {"1 MB at the floor in pieces of 4 KiB", {1024, 4096, 0, letter}, window, -1, -1},
        {"1 MB a little above the floor in a shortened window", {1100, 256, 0, letter / 10}, 2s, -1, -1},
        {"endless at 20 B/s", {20, 20, 0, letter}, window, 60, 60},
        {"endless just below the floor", {900, 1448, 0, letter}, window, 60, 60},
        {"endless below the floor in a shortened window", {900, 256, 0, letter}, 2s, 2, 2},
        {"1 MB at once, then 20 B/s", {20, 20, letter, 2 * letter}, window, 60 + step, 60 + step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double ended = endedAfter(c.peer, floorRate, c.window);
        if (c.from < 0) {
            EXPECT_EQ(ended, -1);
        } else {
            EXPECT_GE(ended, c.from - 0.001);
            EXPECT_LE(ended, c.to + 0.001);
        }
    }
}

TEST(RateFloor, AWindowOfZeroMeasuresNothing)
{
    RateFloor floor;
    floor.Restart(Pop3Client::kMinAnswerRate, 0ms);
    EXPECT_TRUE(floor.Waited(std::chrono::hours(1)));
}

} // namespace
} // namespace qax
