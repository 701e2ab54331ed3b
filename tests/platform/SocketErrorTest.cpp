/*
 * Checks that POSIX socket and resolver error codes become WinSock error numbers, so callers
 * comparing against WinSock values see the same numbers here. Each table pairs an input with its
 * expected number, and each test ends with a case where the error is read from errno rather than
 * from the argument alone.
 */
#include "platform/SocketError.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace {

using namespace platform;

TEST(SocketError, ErrnoMapsToWinSockNumbers)
{
    // Some errno values share one WinSock number (EPIPE with ECONNRESET, ENOBUFS with ENOMEM), and
    // zero stays zero so success never reads as an error.
    const std::pair<int, int> cases[] = {
        {0, 0},
        {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ECONNABORTED, 10053},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {ENETDOWN, 10050},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {EAGAIN, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {ENOTCONN, 10057},
        {EISCONN, 10056},
        {ESHUTDOWN, 10058},
        {EINTR, 10004},
        {EBADF, 10009},
        {EACCES, 10013},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {ENOBUFS, 10055},
        {ENOMEM, 10055},
        {EAFNOSUPPORT, 10047},
        {EMSGSIZE, 10040},
        {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064},
        {ENOENT, WSABASEERR}, // no WinSock counterpart: an unknown socket error, never a real one
        {ENODATA, WSABASEERR},
    };
    for (const auto& [err, wsa] : cases) {
        EXPECT_EQ(socketErrorFromErrno(err), wsa) << "errno " << err;
    }
    // errno is set just before the call, since any library call in between could overwrite it.
    errno = ECONNREFUSED;
    EXPECT_EQ(lastSocketError(), WSAECONNREFUSED);
}

TEST(SocketError, ResolverErrors)
{
    const std::pair<int, int> cases[] = {
        {0, 0},
        {EAI_NONAME, 11001},
        {EAI_AGAIN, 11002},
        {EAI_FAIL, 11003},
        {EAI_NODATA, 11004},
        {EAI_SERVICE, 10109},
    };
    for (const auto& [eai, wsa] : cases) {
        EXPECT_EQ(socketErrorFromAddrInfo(eai), wsa) << "EAI " << eai;
    }
    // With EAI_SYSTEM the resolver's cause is in errno, so the second argument goes through the
    // errno table instead.
    EXPECT_EQ(socketErrorFromAddrInfo(EAI_SYSTEM, ECONNREFUSED), WSAECONNREFUSED);
}

} // namespace
