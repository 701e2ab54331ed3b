// One HTTP or HTTPS GET over libcurl's multi interface, for the updater: the body into memory, or piece by
// piece to the caller (a file), with an optional bound on its size.
//
// The transfer runs on the caller's thread: between short waits on the sockets (curl_multi_poll, 50 ms at
// most) the wait hook runs, so a window stays alive and a cancel button can ask the transfer to stop; the
// abort check is asked on every pass. HTTP/1.1 only, so every reply has a status line with a reason phrase.
// HTTPS verifies the peer's chain and host name against the system store plus an optional extra CA file.
// Redirects are followed, but never from HTTPS to plain HTTP; other schemes are refused.
// A transfer that moves less than a byte a second for a minute is dropped as stalled; one that moves faster
// but never ends is bounded only by the caller's Deadline and MaxBody.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace qax {

struct HttpRequest
{
    QString Url;
    // Empty: no proxy at all (the environment's proxy variables are not read behind the caller's back).
    QString ProxyHost;
    int32_t ProxyPort = 0;
    // PEM file of CA certificates trusted besides the system's; empty: the system store only.
    QString CaFile;
    std::function<void()> WaitHook;
    // Asked on every pass; true ends the transfer at once.
    std::function<bool()> ShouldAbort;
    // After every piece of the body: bytes so far and the announced length (-1 when the reply has none).
    std::function<void(int64_t Received, int64_t Total)> OnData;
    // When set, takes every piece of the body in order, and HttpReply::Body stays empty.
    std::function<void(const char* Data, int64_t Size)> OnBody;
    // Most bytes of body taken (-1: no bound). A reply that announces more, or sends more, ends the transfer
    // with HttpReply::TooLarge; the pieces already taken stay within the bound.
    int64_t MaxBody = -1;
    // Longest the whole transfer may take, connection and redirects included (zero: no bound). Passing it
    // ends the transfer as a transport failure with libcurl's timeout code.
    std::chrono::milliseconds Deadline{0};
};

struct HttpReply
{
    // 0 when no reply was read.
    int32_t Status = 0;
    QString Reason;
    QByteArray Body;
    // Bytes of body taken (into Body or through OnBody).
    int64_t Received = 0;
    // The transfer was stopped through ShouldAbort; Body holds what had arrived.
    bool Aborted = false;
    // The transfer was stopped because the body would pass MaxBody.
    bool TooLarge = false;
    // Transport failure (connection, TLS, protocol): its text and libcurl's code; 0 when none.
    int32_t ErrorCode = 0;
    QString ErrorText;
};

// Never raises for network trouble (see HttpReply); exceptions from the callbacks pass to the caller
// after the transfer has been cleaned up.
HttpReply HttpGet(const HttpRequest& Request);

} // namespace qax
