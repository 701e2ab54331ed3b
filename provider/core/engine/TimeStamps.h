#pragma once

// Time stamps on signatures: the signer's digest sent to the time-stamping server, the token checked against
// the time-stamping authority's certificate and attached to the signer. Codes: 65 the request was not built or
// the exchange failed, 66 the answer or token damaged, for another digest or not verifying, 67 the authority's
// certificate not found, 68 not valid or not a time-stamping server's, 8 proxy authentication, 4 settings
// unreadable, 33 digest or attachment failure.

#include "nostrel/SFennix.h"

#include <cstdint>
#include <string>

namespace nostrel {

// Stamps the certificate's signer of signedData when the settings ask for stamps and the provider is online.
int32_t AddTimeStamp(FnxSignedData* signedData, FnxCertificate* certificate);

// token receives the facade block of the token (empty when the server answered without one); tokenTime the
// token's time when given; address the server address used.
int32_t RequestTimeStamp(FnxCertificate* certificate,
                         const uint8_t* digest,
                         DataBlob* token,
                         SYSTEMTIME* tokenTime,
                         bool verify,
                         std::string& address);

// The certificate's time-stamping access point, else the DNS name of the newest valid time-stamping server
// certificate of its issuer in the store: 0, 67 none, 68 unreadable, 50, 49, 1.
int32_t FindTSPServerAddress(FnxCertificate* certificate, std::string& out);

} // namespace nostrel
