#pragma once

// Helpers shared by the facade's CMS, key, time-stamp and owner-information operations.

#include "SFennix.h"
#include "SFennixOperations.h"

#include "ext/FennixCms.h"

#include <string>
#include <vector>

namespace nostrel::sfennix {

// A model block released at the end of a scope.
class Block
{
public:
    explicit Block(SFennix& f)
        : f_(f)
    {}

    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    DataBlob* operator&() { return &b_; }

    const DataBlob& blob() const { return b_; }

    // Hands the block over (it is not released).
    DataBlob take()
    {
        DataBlob out = b_;
        b_ = DataBlob{0, nullptr};
        return out;
    }

private:
    SFennix& f_;
    DataBlob b_{0, nullptr};
};

std::u16string toWide(SFennix& f, const char* text);
std::string toNarrow(SFennix& f, const std::u16string& wide);
void need(const void* p);
void check(int32_t modelResult);

int32_t keyTypeOf(FnxCertificate* cert);
// The RSA certificate of cert: itself for an RSA key, else its linked RSA certificate (failure when none).
FnxCertificate* rsaCertificateOf(FnxCertificate* cert);
// Issuer text (code page 1251) and serial of a certificate.
void issuerAndSerialOf(SFennix& f, FnxCertificate* cert, std::string& issuer, uint8_t serial[20]);
// Issuer text and serial of a signer (kind 1, or kind 2 through its single signing-certificate entry).
bool signerIdentifier(SFennix& f, FnxSigner* signer, std::string& issuer, uint8_t serial[20]);
// The first signer with exactly this identifier; null when a signer's identifier cannot be read first.
FnxSigner* findSigner(SFennix& f, FnxSignedData* sd, const std::string& issuer, const uint8_t serial[20]);
FnxSigner* findSignerOf(SFennix& f, FnxSignedData* sd, FnxCertificate* cert);
// The signer with the highest index.
FnxSigner* lastSigner(FnxSignedData* sd);
void nowUtc(SYSTEMTIME* out);

} // namespace nostrel::sfennix
