// Name and identifier texts as callers and files give them: a distinguished name in its text form (read as
// UTF-16 and as UTF-8) and dotted object identifiers. What is accepted encodes, decodes and prints again.
#include "Attempt.h"
#include "outside/fennix/Der.h"
#include "outside/fennix/Name.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fennix;
    const auto roundTrip = [](const std::u16string& text) {
        fennix_fuzz::attempt([&] {
            const Name name = Name::fromText(text);
            const Name back = Name::decode(der::parseSingle(ByteView(name.encoded()), der::Mode::Der));
            (void)back.text();
        });
    };
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    roundTrip(units);
    std::u16string fromUtf8;
    fennix_fuzz::attempt([&] { fromUtf8 = der::fromUtf8(ByteView(data, size)); });
    roundTrip(fromUtf8);
    fennix_fuzz::attempt([&] {
        const std::string dotted(reinterpret_cast<const char*>(data), size);
        (void)der::decodeOidContent(ByteView(der::encodeOidContent(dotted)));
    });
    fennix_fuzz::attempt([&] { (void)der::decodeOidContent(ByteView(data, size)); });
    return 0;
}
