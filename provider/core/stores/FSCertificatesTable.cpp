// The table of the certificate store, in slot order.
#include "FSCertificates.h"
#include "StoreSlots.h"

namespace nostrel {

namespace {

// Each table entry is Slot<...>::call for one member function. OnThrow is FSTORE_E_FILE unless an
// entry gives its own value.
template <auto Method, int OnThrow = FSTORE_E_FILE>
constexpr auto slot = &stores::Slot<FSCertificates, FSCertificatesObject, Method, OnThrow>::call;

} // namespace

const FSCertificatesOperations& fsCertificatesOperations()
{
    using S = FSCertificates;
    // The function-local static is built once, on the first call, with initialization that is
    // thread-safe under C++11. Designated initializers must follow the member order of
    // FSCertificatesOperations, so this list keeps the slot order. IsOpen and IsStatusFresh pass 0
    // as OnThrow; every other entry keeps the default.
    static const FSCertificatesOperations table = {
        .Open = slot<&S::Open>,
        .IsOpen = slot<&S::IsOpen, 0>,
        .Count = slot<&S::Count>,
        .FindFirst = slot<&S::FindFirst>,
        .FindNext = slot<&S::FindNext>,
        .IsStatusFresh = slot<&S::IsStatusFresh, 0>,
        .SetStatusChecked = slot<&S::SetStatusChecked>,
        .SetStatusLifetime = slot<&S::SetStatusLifetime>,
        .GetCertificate = slot<&S::GetCertificate>,
        .Delete = slot<&S::Delete>,
        .FindByIssuerAndSerial = slot<&S::FindByIssuerAndSerial>,
        .FindBySubjectOrKeyId = slot<&S::FindBySubjectOrKeyId>,
        .FindBySubjectAndIssuer = slot<&S::FindBySubjectAndIssuer>,
        .FindByNBUId = slot<&S::FindByNBUId>,
        .FindBySPFMCode = slot<&S::FindBySPFMCode>,
        .AddCertificate = slot<&S::AddCertificate>,
        .RemoveCertificate = slot<&S::RemoveCertificate>,
        .Close = slot<&S::Close>,
        .FindByEMail = slot<&S::FindByEMail>,
        .FindByEDRPOU = slot<&S::FindByEDRPOU>,
        .FindByDRFO = slot<&S::FindByDRFO>,
        .FindBySerialValue = slot<&S::FindBySerialValue>,
        .GetPath = slot<&S::GetPath>,
        .StopWatching = slot<&S::StopWatching>,
        .AddCertificateAs = slot<&S::AddCertificateAs>,
        .CreateEmpty = slot<&S::CreateEmpty>,
        .Release = slot<&S::Release>,
        .FindBySubjectOrKeyIdEx = slot<&S::FindBySubjectOrKeyIdEx>,
        .FindByEMailEx = slot<&S::FindByEMailEx>,
        .FindBySubjectAndIssuerEx = slot<&S::FindBySubjectAndIssuerEx>,
        .FindByNBUIdEx = slot<&S::FindByNBUIdEx>,
        .FindBySPFMCodeEx = slot<&S::FindBySPFMCodeEx>,
        .FindByEDRPOUEx = slot<&S::FindByEDRPOUEx>,
        .FindByDRFOEx = slot<&S::FindByDRFOEx>,
        .AddBundle = slot<&S::AddBundle>,
    };
    // Returns a reference to the static table, which stays valid for the rest of the program.
    return table;
}

} // namespace nostrel
