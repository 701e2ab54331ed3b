// The revocation-list decoder and its readers on arbitrary bytes.
#include "outside/fennix/Crl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const fennix::Crl crl = fennix::Crl::decode(fennix::ByteView(data, size));
        (void)crl.issuerText();
        // Each entry's own serial is looked up again, so the lookup is run with serials the list
        // really holds.
        for (const fennix::CrlEntry& e : crl.entries()) {
            (void)crl.find(e.serial);
        }
        // A short fixed serial that need not be among the entries also goes through the lookup.
        const uint8_t probe[3] = {0, 1, 2};
        (void)crl.find(fennix::ByteView(probe, sizeof probe));
        // Each group of extension readers has its own try block, so a FormatError from one group
        // does not skip the groups after it. The number and the delta-base number share one block,
        // so a bad number also skips the delta-base reading.
        try {
            (void)crl.authorityKeyId();
        } catch (const fennix::FormatError&) {}
        try {
            (void)crl.number();
            (void)crl.deltaBaseNumber();
        } catch (const fennix::FormatError&) {}
        try {
            (void)crl.freshestPoints();
        } catch (const fennix::FormatError&) {}
    } catch (const fennix::FormatError&) {}
    return 0;
}
