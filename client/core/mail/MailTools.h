// Small helpers shared by the SMTP and POP3 components: socket error descriptions and TLS mode names.
#pragma once

#include <QString>

#include <cstdint>

namespace qax {

// TLS modes of the protocol clients. Their order differs from TSecureOptions on purpose: it is the order
// the session transcript has always shown.
enum class TMailSslType : uint8_t
{
    None = 0,
    Implicit = 1,
    Explicit = 2
};

// English description of a WinSock error code; "Unknown socket error." for codes the table lacks.
QString SocketErrorDesc(uint16_t Code);

// Display name of a client's TLS mode: 0 "SECURE_NONE", 1 "SECURE_SSLTLS", 2 "SECURE_STARTTLS", else empty.
QString SslTypeName(int Value);

} // namespace qax
