#pragma once

// The CMS, private-key, key-container, time-stamp and extension-value objects of the model: what each holds
// behind its C table (ext/FennixCms.h). Each kind's slots live in the unit named after it.

#include "Cms.h"
#include "ObjectFrame.h"
#include "PrivateKeyModel.h"
#include "Tsp.h"

#include "ext/FennixCms.h"

#include <memory>
#include <optional>
#include <vector>

namespace fennix {

struct SignedDataObject : ObjectFrame<FnxSignedData, 0x53494744> // "SIGD"
{
    static constexpr int32_t kIid = FNX_IID_SIGNED_DATA;
    static const FnxSignedDataOps kOps;
    SignedData data; // its signers live in `signers`
    std::vector<std::shared_ptr<SignerInfo>> signers;

    SignedDataObject() { ops = &kOps; }

    SignedData model() const
    {
        SignedData out = data;
        out.signers.clear();
        for (const auto& s : signers) {
            out.signers.push_back(*s);
        }
        return out;
    }

    void assign(SignedData decoded)
    {
        signers.clear();
        for (SignerInfo& s : decoded.signers) {
            signers.push_back(std::make_shared<SignerInfo>(std::move(s)));
        }
        decoded.signers.clear();
        data = std::move(decoded);
    }
};

struct SignerObject : ObjectFrame<FnxSigner, 0x53474E52> // "SGNR"
{
    static constexpr int32_t kIid = FNX_IID_SIGNER;
    static const FnxSignerOps kOps;
    std::shared_ptr<SignerInfo> signer = std::make_shared<SignerInfo>();

    SignerObject() { ops = &kOps; }
};

struct PrivateKeyObject : ObjectFrame<FnxPrivateKey, 0x50524B59> // "PRKY"
{
    static constexpr int32_t kIid = FNX_IID_PRIVATE_KEY;
    static const FnxPrivateKeyOps kOps;
    PrivateKeyModel key;

    PrivateKeyObject() { ops = &kOps; }

    ~PrivateKeyObject() { key.wipe(); }

    PrivateKeyObject(const PrivateKeyObject&) = delete;
    PrivateKeyObject& operator=(const PrivateKeyObject&) = delete;
};

struct KeyContainerObject : ObjectFrame<FnxKeyContainer, 0x4B434E54> // "KCNT"
{
    static constexpr int32_t kIid = FNX_IID_KEY_CONTAINER;
    static const FnxKeyContainerOps kOps;
    Bytes container;

    KeyContainerObject() { ops = &kOps; }
};

struct ContentInfoObject : ObjectFrame<FnxContentInfo, 0x434E5449> // "CNTI"
{
    static constexpr int32_t kIid = FNX_IID_CONTENT_INFO;
    static const FnxContentInfoOps kOps;
    std::optional<ContentInfo> info;

    ContentInfoObject() { ops = &kOps; }
};

struct TspRequestObject : ObjectFrame<FnxTspRequest, 0x54535251> // "TSRQ"
{
    static constexpr int32_t kIid = FNX_IID_TSP_REQUEST;
    static const FnxTspRequestOps kOps;
    TimeStampRequest request;

    TspRequestObject() { ops = &kOps; }
};

struct TspResponseObject : ObjectFrame<FnxTspResponse, 0x54535250> // "TSRP"
{
    static constexpr int32_t kIid = FNX_IID_TSP_RESPONSE;
    static const FnxTspResponseOps kOps;
    TimeStampResponse response;

    TspResponseObject() { ops = &kOps; }
};

struct TspInfoObject : ObjectFrame<FnxTspInfo, 0x54534946> // "TSIF"
{
    static constexpr int32_t kIid = FNX_IID_TSP_INFO;
    static const FnxTspInfoOps kOps;
    std::optional<TstInfo> info;

    TspInfoObject() { ops = &kOps; }
};

struct ExtensionValueObject : ObjectFrame<FnxExtensionValue, 0x45585456> // "EXTV"
{
    static const FnxExtensionValueOps kOps;
    int32_t classId;
    int32_t iid;
    std::vector<Bytes> items;   // policies, names or attributes, each encoded
    std::optional<Bytes> value; // basic constraints, statements, or a decoded value

    ExtensionValueObject(int32_t cls, int32_t interfaceId)
        : classId(cls)
        , iid(interfaceId)
    {
        ops = &kOps;
    }
};

// A new data object holding value (class 4901), as a C pointer with one reference.
void* newDataObject(const Bytes& value);
// The value of a data object; null for any other object, or a data object without a value.
const Bytes* dataObjectValue(void* object);
// New empty data and message objects (classes 4901 and 4874).
void* newEmptyDataObject();
void* newMessageObject();

} // namespace fennix
