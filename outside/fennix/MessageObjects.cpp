// The data and message objects behind their C tables.
#include "CmsObjectTypes.h"
#include "ObjectFrame.h"
#include "Objects.h"

#include "ext/FennixCms.h"
#include "ext/FennixStatus.h"

#include <optional>

namespace fennix {

namespace {

// An empty optional means no value was ever set or decoded, which differs from an empty value
// stored by SetValue.
struct DataObject : ObjectFrame<DataObject, FnxData, 0x44415441, FNX_IID_DATA> // "DATA"
{
    static const FnxDataOps kOps;
    std::optional<Bytes> value;
};

// The content of a message by its form, referenced through its own class's table: a call through another
// table's type would call a slot with a mismatched signature.
template <typename Call> void throughOwnTable(int32_t form, void* content, Call call)
{
    // Form 0 is data, 1 is signed data and anything else is enveloped data; SetContent accepts
    // only 0 to 2, so the default case is reached with 2.
    switch (form) {
    case 0:
        call(static_cast<FnxData*>(content));
        break;
    case 1:
        call(static_cast<FnxSignedData*>(content));
        break;
    default:
        call(static_cast<FnxEnvelopedData*>(content));
        break;
    }
}

void holdContent(int32_t form, void* content)
{
    throughOwnTable(form, content, [](auto* c) { c->ops->AddRef(c); });
}

void dropContent(int32_t form, void* content)
{
    throughOwnTable(form, content, [](auto* c) { c->ops->Release(c); });
}

// Whether an object is of the class a form carries (data, signed data, enveloped data).
bool ofFormClass(int32_t form, const void* content)
{
    // The class is told by comparing the object's table pointer with the class's own table, which
    // relies on every content object starting with its ops pointer as FnxObject does.
    const void* table = static_cast<const FnxObject*>(content)->ops;
    switch (form) {
    case 0:
        return table == &DataObject::kOps;
    case 1:
        return table == &SignedDataObject::kOps;
    default:
        return table == envelopedDataTable();
    }
}

struct MessageObject : ObjectFrame<MessageObject, FnxMessage, 0x4D455347, FNX_IID_MESSAGE> // "MESG"
{
    static const FnxMessageOps kOps;
    int32_t form = -1;
    void* content = nullptr;

    MessageObject() = default;

    // This gives back the one reference SetContent took, through the table that matches the stored
    // form.
    ~MessageObject()
    {
        if (content) {
            dropContent(form, content);
        }
    }

    MessageObject(const MessageObject&) = delete;
    MessageObject& operator=(const MessageObject&) = delete;
};

} // namespace

namespace dataslots {

FNX_FRAME_SLOTS(DataObject)

int32_t Encode(FnxData* p, DataBlob* out)
{
    return guard([&] {
        const DataObject& o = object<DataObject>(p);
        if (!o.value) {
            return FNX_E_STATE;
        }
        // A set value is wrapped as a DER OCTET STRING, so a set but empty value encodes as an
        // empty OCTET STRING, while an unset one is FNX_E_STATE.
        return copyToBlock(der::octetString(*o.value), out);
    });
}

int32_t Decode(FnxData* p, const DataBlob* in)
{
    return guard([&] {
        // BER is accepted here. The value is stored only after parsing succeeds, so a failed
        // Decode keeps the previous value.
        const Bytes value = der::readOctetString(der::parseSingle(blobView(in), der::Mode::Ber));
        object<DataObject>(p).value = value;
        return FNX_OK;
    });
}

int32_t GetValue(FnxData* p, DataBlob* out)
{
    return guard([&] {
        const DataObject& o = object<DataObject>(p);
        return copyPresent(o.value, out);
    });
}

int32_t SetValue(FnxData* p, const DataBlob* value)
{
    return guard([&] {
        need(value);
        // A zero length skips blobView, so null data with length 0 is accepted and stores a
        // present, empty value.
        const ByteView v = value->length == 0 ? ByteView{} : blobView(value);
        object<DataObject>(p).value = Bytes(v.begin(), v.end());
        return FNX_OK;
    });
}

} // namespace dataslots

namespace messageslots {

FNX_FRAME_SLOTS(MessageObject)

int32_t GetForm(FnxMessage* p, int32_t* form)
{
    return guard([&] {
        need(form);
        const MessageObject& o = object<MessageObject>(p);
        // form stays -1 until the first successful SetContent.
        if (o.form < 0) {
            return FNX_NOT_PRESENT;
        }
        *form = o.form;
        return FNX_OK;
    });
}

int32_t GetContent(FnxMessage* p, void** out)
{
    return guard([&] {
        need(out);
        *out = nullptr;
        const MessageObject& o = object<MessageObject>(p);
        if (o.content == nullptr) {
            return FNX_NOT_PRESENT;
        }
        // The caller gets a reference of its own and must release it through the content's own
        // table.
        holdContent(o.form, o.content);
        *out = o.content;
        return FNX_OK;
    });
}

int32_t SetContent(FnxMessage* p, int32_t form, void* content)
{
    return guard([&] {
        need(content);
        if (form < 0 || form > 2) {
            return FNX_E_ARGUMENT;
        }
        MessageObject& o = object<MessageObject>(p);
        // Checking the table against the form keeps later AddRef and Release calls going through
        // the class the form names.
        if (!ofFormClass(form, content)) {
            return FNX_E_ARGUMENT;
        }
        // Taking the new reference before dropping the old one keeps the object alive when the
        // same content is set again; in the other order, Release could free it while it is still
        // being stored.
        holdContent(form, content);
        if (o.content) {
            dropContent(o.form, o.content);
        }
        o.content = content;
        o.form = form;
        return FNX_OK;
    });
}

} // namespace messageslots

FNX_DEFINE_OPS(DataObject, FNX_DATA_OPS, dataslots);

FNX_DEFINE_OPS(MessageObject, FNX_MESSAGE_OPS, messageslots);

void* newDataObject(const Bytes& value)
{
    auto* o = new DataObject();
    o->value = value;
    return static_cast<FnxData*>(o);
}

// This returns nullptr for null, for an object of another class, or for data with no value. The
// pointer stays valid only while the object lives and its value is not replaced.
const Bytes* dataObjectValue(void* object)
{
    auto* p = static_cast<FnxData*>(object);
    if (p == nullptr || p->ops != &DataObject::kOps) {
        return nullptr;
    }
    const auto* o = static_cast<DataObject*>(p);
    return o->value ? &*o->value : nullptr;
}

void* newMessageObject()
{
    return static_cast<FnxMessage*>(new MessageObject());
}

void* newEmptyDataObject()
{
    return static_cast<FnxData*>(new DataObject());
}

} // namespace fennix
