/*
 * Supports the facade's CMS operations with helpers that turn a null pointer or any result other
 * than FNX_OK into a call to fail(), so callers can chain model calls without testing each one.
 * Block frees a model buffer at the end of its scope. The text helpers convert between narrow text
 * and UTF-16 through the model. The signer helpers match signers by issuer text and a 20-byte
 * serial, and nowUtc reads the current UTC time.
 */
#include "SFennixCmsSupport.h"

#include <sys/time.h>

#include <ctime>

namespace nostrel::sfennix {

// Frees only a block that still holds data, and only while the model is reachable. After take()
// the data pointer is null, so nothing is freed.
Block::~Block()
{
    if (b_.data != nullptr) {
        FnxInterface* model = f_.fennix();
        if (model) {
            model->ops->FreeBuffer(model, &b_);
        }
    }
}

// Calls fail() for a null pointer, so the code after need and check can assume the value or
// success.
void need(const void* p)
{
    if (p == nullptr) {
        fail();
    }
}

void check(int32_t modelResult)
{
    if (modelResult != FNX_OK) {
        fail();
    }
}

// The model converts into a buffer of FNX_NAME_TEXT_UNITS units; length goes in as that capacity
// and comes back as the units written. A null text or an unreachable model calls fail().
std::u16string toWide(SFennix& f, const char* text)
{
    need(text);
    FnxInterface* model = f.fennix();
    need(model);
    std::vector<uint16_t> wide(FNX_NAME_TEXT_UNITS);
    int32_t length = FNX_NAME_TEXT_UNITS;
    check(model->ops->TextToWide(model, text, wide.data(), &length));
    return std::u16string(wide.begin(), wide.begin() + length);
}

std::string toNarrow(SFennix& f, const std::u16string& wide)
{
    FnxInterface* model = f.fennix();
    need(model);
    // The model reads a zero-terminated string, so a terminating 0 is appended to a copy.
    std::vector<uint16_t> w(wide.begin(), wide.end());
    w.push_back(0);
    // Two bytes per unit plus two leaves room for multibyte output and a terminator, so 5 units
    // give a 12-byte buffer. size comes back as the bytes written.
    std::vector<char> text(wide.size() * 2 + 2);
    int32_t size = static_cast<int32_t>(text.size());
    check(model->ops->WideToText(model, w.data(), text.data(), &size));
    return std::string(text.data(), static_cast<size_t>(size));
}

// A failed type read calls fail() rather than returning a value.
int32_t keyTypeOf(FnxCertificate* cert)
{
    int32_t type = 0;
    check(certificate(cert)->ops->GetPublicKeyType(cert, &type));
    return type;
}

FnxCertificate* rsaCertificateOf(FnxCertificate* cert)
{
    if (keyTypeOf(cert) == FNX_KEY_RSA) {
        return cert;
    }
    FnxCertificate* linked = cert->ops->GetRSACertificate(cert);
    if (linked == nullptr || keyTypeOf(linked) != FNX_KEY_RSA) {
        fail();
    }
    return linked;
}

void issuerAndSerialOf(SFennix& f, FnxCertificate* cert, std::string& issuer, uint8_t serial[20])
{
    std::u16string name;
    check(readWide(certificate(cert), cert->ops->GetIssuer, name));
    issuer = toNarrow(f, name);
    check(cert->ops->GetSerial(cert, serial));
}

bool signerIdentifier(SFennix& f, FnxSigner* signer, std::string& issuer, uint8_t serial[20])
{
    std::vector<uint16_t> name(FNX_NAME_TEXT_UNITS);
    int32_t length = FNX_NAME_TEXT_UNITS;
    int32_t kind = 0;
    // kind is read but not examined here, and the last argument is passed as null.
    if (signer->ops->GetIdentifier(signer, &kind, name.data(), &length, serial, nullptr) != FNX_OK) {
        return false;
    }
    issuer = toNarrow(f, std::u16string(name.begin(), name.begin() + length));
    return true;
}

FnxSigner* findSigner(SFennix& f, FnxSignedData* sd, const std::string& issuer, const uint8_t serial[20])
{
    need(sd);
    int32_t count = 0;
    check(sd->ops->GetSignerCount(sd, &count));
    for (int32_t i = 0; i < count; ++i) {
        Ref<FnxSigner> signer;
        check(sd->ops->GetSigner(sd, i, signer.out()));
        std::string text;
        uint8_t s[20] = {};
        if (!signerIdentifier(f, signer.get(), text, s)) {
            return nullptr;
        }
        if (text == issuer && std::memcmp(s, serial, 20) == 0) {
            return signer.take();
        }
    }
    return nullptr;
}

// Only DSTU 4145 and RSA certificates are looked for; any other key type returns null without
// reading the signers.
FnxSigner* findSignerOf(SFennix& f, FnxSignedData* sd, FnxCertificate* cert)
{
    const int32_t type = keyTypeOf(cert);
    if (type != FNX_KEY_DSTU4145 && type != FNX_KEY_RSA) {
        return nullptr;
    }
    std::string issuer;
    uint8_t serial[20] = {};
    issuerAndSerialOf(f, cert, issuer, serial);
    return findSigner(f, sd, issuer, serial);
}

FnxSigner* lastSigner(FnxSignedData* sd)
{
    need(sd);
    int32_t count = 0;
    check(sd->ops->GetSignerCount(sd, &count));
    // An empty signer list calls fail() rather than returning null.
    if (count < 1) {
        fail();
    }
    FnxSigner* signer = nullptr;
    check(sd->ops->GetSigner(sd, count - 1, &signer));
    return signer;
}

// gmtime_r splits the seconds, with tm_year counted from 1900 and tm_mon from 0, hence the
// offsets. Milliseconds come from microseconds, so 123456 us gives 123.
void nowUtc(SYSTEMTIME* out)
{
    struct timeval tv
    {};

    gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t t = tv.tv_sec;
    gmtime_r(&t, &tm);
    out->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    out->wDay = static_cast<uint16_t>(tm.tm_mday);
    out->wHour = static_cast<uint16_t>(tm.tm_hour);
    out->wMinute = static_cast<uint16_t>(tm.tm_min);
    out->wSecond = static_cast<uint16_t>(tm.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

} // namespace nostrel::sfennix
