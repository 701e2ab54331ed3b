// What the crypto manager holds of the provider's memory while one call runs. Each holder hands what the
// provider filled back to the provider when its scope ends, on every path:
// - TProviderBlock: a length-and-pointer block returned by the provider, to NstFreeData;
// - TOwnerRecord / TProtectRecord: a record whose texts the provider owns, to NstFreeCertOwnerInfo /
//   NstFreeProtectDataInfo (a record left empty by a failed call is harmless to free).
#pragma once

#include "client/core/Crypto.h"
#include "client/core/Interfaces.h"

namespace qax {

class TProviderBlock
{
public:
    explicit TProviderBlock(const TCryptoFunctions& Fn)
        : FFn(Fn)
    {}

    ~TProviderBlock()
    {
        if (FData != nullptr) {
            FFn.NstFreeData(FData, FLength);
        }
    }

    TProviderBlock(const TProviderBlock&) = delete;
    TProviderBlock& operator=(const TProviderBlock&) = delete;

    void** Data() { return &FData; }

    int32_t* Length() { return &FLength; }

    // A new stream with the block's bytes, positioned at 0; nullptr when they cannot all be copied.
    IStreamPtr ToStream() const;

private:
    const TCryptoFunctions& FFn;
    void* FData = nullptr;
    int32_t FLength = 0;
};

class TOwnerRecord
{
public:
    explicit TOwnerRecord(const TCryptoFunctions& Fn)
        : FFn(Fn)
    {}

    ~TOwnerRecord() { FFn.NstFreeCertOwnerInfo(&Record); }

    TOwnerRecord(const TOwnerRecord&) = delete;
    TOwnerRecord& operator=(const TOwnerRecord&) = delete;

    CertOwnerInfo Record{};

private:
    const TCryptoFunctions& FFn;
};

// Only the operations that pass a protection record (decrypt, verify) hand one back: Used says so.
class TProtectRecord
{
public:
    TProtectRecord(const TCryptoFunctions& Fn, bool Used)
        : FFn(Fn)
        , FUsed(Used)
    {}

    ~TProtectRecord()
    {
        if (FUsed) {
            FFn.NstFreeProtectDataInfo(&Record);
        }
    }

    ProtectDataInfo* Pointer() { return FUsed ? &Record : nullptr; }

    TProtectRecord(const TProtectRecord&) = delete;
    TProtectRecord& operator=(const TProtectRecord&) = delete;

    ProtectDataInfo Record{};

private:
    const TCryptoFunctions& FFn;
    bool FUsed;
};

// The 17 owner texts of a provider record into the client's record (Filled, Stamp and KeySerial untouched).
void CopyOwnerTexts(const CertOwnerInfo& From, TCertOwnerInfo& To);
// The protection facts into the client's record; Time only when the record carries a time stamp.
void CopyProtectInfo(const ProtectDataInfo& From, TProtectDataInfo& To);

} // namespace qax
