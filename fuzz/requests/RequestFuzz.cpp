// The certificate-request decoder and the readers of its fields on arbitrary bytes.
#include "outside/fennix/CertificationRequest.h"

#include <cstddef>
#include <cstdint>

// Decodes a certificate request and then reads the subject text, each field reader and the
// signer's issuer name; a FormatError from decode or from the subject ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const fennix::CertificationRequest req = fennix::CertificationRequest::decode(fennix::ByteView(data, size));
        (void)req.subject().text();
        // Unary + turns each captureless lambda into a function pointer, so the initializer list
        // has one element type.
        const auto readers = {
            +[](const fennix::CertificationRequest& r) { (void)r.requestType(); },
            +[](const fennix::CertificationRequest& r) { (void)r.validity(); },
            +[](const fennix::CertificationRequest& r) { (void)r.subjectKeyId(); },
            +[](const fennix::CertificationRequest& r) { (void)r.extKeyUsages(); },
            +[](const fennix::CertificationRequest& r) { (void)r.subjectAltNames(); },
            +[](const fennix::CertificationRequest& r) { (void)r.directoryAttributes(); },
            +[](const fennix::CertificationRequest& r) { (void)r.crlPoints(0); },
            +[](const fennix::CertificationRequest& r) { (void)r.crlPoints(1); },
            +[](const fennix::CertificationRequest& r) { (void)r.privateKeyUsagePeriod(); },
        };
        for (auto read : readers) {
            // Each reader has its own try, so one malformed field does not stop the readers after
            // it.
            try {
                read(req);
            } catch (const fennix::FormatError&) {}
        }
        // The issuer bytes are parsed as a single DER element and decoded as a Name, but only when
        // a signer is present.
        if (req.signer()) {
            try {
                (void)fennix::Name::decode(fennix::der::parseSingle(req.signer()->issuer, fennix::der::Mode::Der));
            } catch (const fennix::FormatError&) {}
        }
    } catch (const fennix::FormatError&) {}
    return 0;
}
