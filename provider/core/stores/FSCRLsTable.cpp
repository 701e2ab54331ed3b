// The table of the CRL store, in slot order.
#include "FSCRLs.h"
#include "StoreSlots.h"

namespace nostrel {

namespace {

// slot turns a member function of FSCRLs into a table entry through stores::Slot; OnThrow defaults
// to FSTORE_E_FILE, while the yes-or-no queries pass 0 and CompareTimes passes -1.
template <auto Method, int OnThrow = FSTORE_E_FILE>
constexpr auto slot = &stores::Slot<FSCRLs, FSCRLsObject, Method, OnThrow>::call;

} // namespace

// Every call returns the same table object, so its address is the one CRL stores point to.
const FSCRLsOperations& fsCRLsOperations()
{
    using S = FSCRLs;
    // Function-local static, built once on the first call; C++ makes that first initialization
    // thread-safe.
    static const FSCRLsOperations table = {
        .Open = slot<&S::Open>,
        .IsOpen = slot<&S::IsOpen, 0>,
        .HasValidCRL = slot<&S::HasValidCRL, 0>,
        .HasValidCRLAt = slot<&S::HasValidCRLAt, 0>,
        .FindFirst = slot<&S::FindFirst>,
        .FindNext = slot<&S::FindNext>,
        .FindByIssuerAndNumber = slot<&S::FindByIssuerAndNumber>,
        .GetCRL = slot<&S::GetCRL>,
        .Delete = slot<&S::Delete>,
        .GetStatusMark = slot<&S::GetStatusMark, 0>,
        .SetStatusMark = slot<&S::SetStatusMark>,
        .CheckRevocation = slot<&S::CheckRevocation>,
        .CheckRevocationAt = slot<&S::CheckRevocationAt>,
        .AddCRL = slot<&S::AddCRL>,
        .AddCRLAs = slot<&S::AddCRLAs>,
        .Close = slot<&S::Close>,
        .CompareTimes = slot<&S::CompareTimes, -1>,
        .GetPath = slot<&S::GetPath>,
        .GetFileName = slot<&S::GetFileName>,
        .StopWatching = slot<&S::StopWatching>,
        .Count = slot<&S::Count>,
    };
    return table;
}

} // namespace nostrel
