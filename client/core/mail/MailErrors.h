// Error codes the mail components set besides protocol reply codes (up to 1000) and WinSock codes (above).
#pragma once

#include <cstdint>

namespace qax::mailerr {

inline constexpr uint16_t kHostMissing = 2;
inline constexpr uint16_t kPortMissing = 3;
inline constexpr uint16_t kUserMissing = 4;
inline constexpr uint16_t kPasswordMissing = 5;
// An attachment file that is missing or cannot be read.
inline constexpr uint16_t kAttachment = 6;
// An address or header value that would change the letter's structure (line breaks, control characters).
inline constexpr uint16_t kBadValue = 7;
// A reply the client cannot understand, or a step the server's offer does not allow.
inline constexpr uint16_t kProtocol = 8;
// The TLS handshake failed or the server's certificate was not accepted.
inline constexpr uint16_t kTls = 9;
// The server answered a POP3 command with -ERR.
inline constexpr uint16_t kPop3Err = 500;

} // namespace qax::mailerr
