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

struct SignedDataObject : ObjectFrame<SignedDataObject, FnxSignedData, 0x53494744, FNX_IID_SIGNED_DATA> // "SIGD"
{
    static const FnxSignedDataOps kOps;
    SignedData data; // its signers live in `signers`
    std::vector<std::shared_ptr<SignerInfo>> signers;

    std::vector<const SignerInfo*> signerList() const
    {
        std::vector<const SignerInfo*> out;
        for (const auto& s : signers) {
            out.push_back(s.get());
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

struct SignerObject : ObjectFrame<SignerObject, FnxSigner, 0x53474E52, FNX_IID_SIGNER> // "SGNR"
{
    static const FnxSignerOps kOps;
    std::shared_ptr<SignerInfo> signer = std::make_shared<SignerInfo>();
};

struct PrivateKeyObject : ObjectFrame<PrivateKeyObject, FnxPrivateKey, 0x50524B59, FNX_IID_PRIVATE_KEY> // "PRKY"
{
    static const FnxPrivateKeyOps kOps;
    PrivateKeyModel key;

    PrivateKeyObject() = default;

    ~PrivateKeyObject() { key.wipe(); }

    PrivateKeyObject(const PrivateKeyObject&) = delete;
    PrivateKeyObject& operator=(const PrivateKeyObject&) = delete;
};

struct KeyContainerObject
    : ObjectFrame<KeyContainerObject, FnxKeyContainer, 0x4B434E54, FNX_IID_KEY_CONTAINER> // "KCNT"
{
    static const FnxKeyContainerOps kOps;
    Bytes container;
};

struct ContentInfoObject : ObjectFrame<ContentInfoObject, FnxContentInfo, 0x434E5449, FNX_IID_CONTENT_INFO> // "CNTI"
{
    static const FnxContentInfoOps kOps;
    std::optional<ContentInfo> info;
};

struct TspRequestObject : ObjectFrame<TspRequestObject, FnxTspRequest, 0x54535251, FNX_IID_TSP_REQUEST> // "TSRQ"
{
    static const FnxTspRequestOps kOps;
    TimeStampRequest request;
};

struct TspResponseObject : ObjectFrame<TspResponseObject, FnxTspResponse, 0x54535250, FNX_IID_TSP_RESPONSE> // "TSRP"
{
    static const FnxTspResponseOps kOps;
    TimeStampResponse response;
};

struct TspInfoObject : ObjectFrame<TspInfoObject, FnxTspInfo, 0x54534946, FNX_IID_TSP_INFO> // "TSIF"
{
    static const FnxTspInfoOps kOps;
    std::optional<TstInfo> info;
};

struct ExtensionValueObject : ObjectFrame<ExtensionValueObject, FnxExtensionValue, 0x45585456, FNX_IID_OBJECT> // "EXTV"
{
    static const FnxExtensionValueOps kOps;
    int32_t classId;
    int32_t iid;
    std::vector<Bytes> items;   // policies, names or attributes, each encoded
    std::optional<Bytes> value; // basic constraints, statements, or a decoded value

    ExtensionValueObject(int32_t cls, int32_t interfaceId)
        : classId(cls)
        , iid(interfaceId)
    {}
};

// A new data object holding value (class 4901), as a C pointer with one reference.
void* newDataObject(const Bytes& value);
// The value of a data object; null for any other object, or a data object without a value.
const Bytes* dataObjectValue(void* object);
// New empty data and message objects (classes 4901 and 4874).
void* newEmptyDataObject();
void* newMessageObject();
// The table of the enveloped-data object (class 4883), to tell such an object by its table.
const void* envelopedDataTable();

} // namespace fennix
