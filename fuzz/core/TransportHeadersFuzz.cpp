// Container headers of all three families over arbitrary bytes: recognition, stripping and reading the
// transport text must either succeed or raise the container's error, never read outside the data.
#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <class C> void exercise(const uint8_t* data, size_t size)
{
    using namespace qax;
    IStreamPtr input = Core::NewStream();
    if (size > 0) {
        input->Write(data, static_cast<int32_t>(size));
    }
    const auto attempt = [](auto&& call) {
        try {
            call();
        } catch (const qax::Error&) {}
    };
    attempt([&] { C::GetSignature(input); });
    attempt([&] {
        const IStreamPtr out = C::DeleteSignature(input);
        // Whatever is left starts with no removable header.
        const TSignatureType kind = C::GetSignature(out);
        if (kind != SIGNATURE_NO && kind != SIGNATURE_PROTECTED) {
            std::abort();
        }
    });
    attempt([&] {
        QStringList values;
        C::TransportableHeaderGet(input, values);
    });
    attempt([&] { C::CryptHeaderDel(input); });
    attempt([&] { C::SignHeaderDel(input); });
    attempt([&] { C::StampHeaderDel(input); });
    attempt([&] { C::TransportableHeaderDel(input); });
    attempt([&] {
        uint8_t signType = 0;
        C::ProtectedHeaderDel(input, signType);
    });
    // Adding and removing a header gives the input back.
    const IStreamPtr wrapped = C::SignHeaderAdd(input);
    const IStreamPtr back = C::SignHeaderDel(wrapped);
    if (back->GetSize() != static_cast<int64_t>(size)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    exercise<qax::TTransportContainerQAX>(data, size);
    exercise<qax::TTransportContainerDPI>(data, size);
    exercise<qax::TTransportContainerDKS>(data, size);
    return 0;
}
