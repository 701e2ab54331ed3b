/*
 * Creates objects of the model by class id through one static table of rows, and holds the table
 * of directory-attribute identifiers. createObject runs inside guard, clears out, finds the first
 * row whose classId matches, checks the requested interface against the row, and only then calls
 * the row's constructor. Rows build their object in one of three ways: make<O> for kinds built on
 * ObjectFrame, a kind's own factory function, or extensionValueClass, where one
 * ExtensionValueObject type serves several classes and gets its class and interface as constructor
 * arguments.
 */
#include "Objects.h"

#include "CmsObjectTypes.h"
#include "RequestObjects.h"
#include "StatusObjects.h"

namespace fennix {

namespace {

// The one creation table: each class of the model, the interfaces it is asked for by, and its constructor.
struct ObjectClass
{
    int32_t classId;
    int32_t iid;
    int32_t iidAlso; // a second name of the interface, or 0
    // Returns the new object as the pointer stored into out unchanged; for make<O> rows it starts
    // with the one reference ObjectFrame gives it.
    void* (*make)();
};

template <typename O> void* make()
{
    // The cast goes through the C base first, so the pointer handed out is the C struct's address,
    // the same pointer object<O>() later casts back to O.
    return static_cast<typename O::Base*>(new O());
}

template <int32_t Class, int32_t Iid> void* makeExtensionValue()
{
    // The class and interface are template arguments, so each row gets its own constructor
    // function with no captured state, as the plain function pointer in ObjectClass requires.
    return static_cast<FnxExtensionValue*>(new ExtensionValueObject(Class, Iid));
}

// The row of an extension-value class, whose one object type answers the class's own interface.
template <int32_t Class, int32_t Iid> constexpr ObjectClass extensionValueClass()
{
    return {Class, Iid, 0, &makeExtensionValue<Class, Iid>};
}

// createObject stops at the first row with a matching classId, so each class id must appear once;
// a later duplicate row would never be reached.
const ObjectClass kClasses[] = {
    {FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, 0, &make<CertificateObject>},
    {FNX_CLASS_NAME, FNX_IID_NAME, 0, &make<NameObject>},
    {FNX_CLASS_KEY_PARAMETERS, FNX_IID_KEY_PARAMETERS, FNX_IID_DSTU_PARAMETERS, &make<ParametersObject>},
    {FNX_CLASS_KEY_ID, FNX_IID_KEY_ID, 0, &make<KeyIdObject>},
    {FNX_CLASS_REQUEST, FNX_IID_REQUEST, 0, [] { return static_cast<void*>(newRequestObject()); }},
    {FNX_CLASS_STATUS_CHANGE, FNX_IID_STATUS_CHANGE, 0, [] { return static_cast<void*>(newStatusChangeObject()); }},
    {FNX_CLASS_DVCS_REQUEST, FNX_IID_DVCS_REQUEST, 0, [] { return static_cast<void*>(newDvcsRequestObject()); }},
    {FNX_CLASS_DVCS_RESPONSE, FNX_IID_DVCS_RESPONSE, 0, [] { return static_cast<void*>(newDvcsResponseObject()); }},
    {FNX_CLASS_CRL, FNX_IID_CRL, 0, [] { return static_cast<void*>(newCrlObject()); }},
    {FNX_CLASS_OCSP_REQUEST, FNX_IID_OCSP_REQUEST, 0, [] { return static_cast<void*>(newOcspRequestObject()); }},
    {FNX_CLASS_OCSP_RESPONSE, FNX_IID_OCSP_RESPONSE, 0, [] { return static_cast<void*>(newOcspResponseObject()); }},
    {FNX_CLASS_CERT_ID, FNX_IID_CERT_ID, 0, [] { return static_cast<void*>(newCertIdObject()); }},
    {FNX_CLASS_ENVELOPED_DATA, FNX_IID_ENVELOPED_DATA, 0, [] { return static_cast<void*>(newEnvelopedObject()); }},
    {FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA, 0, &make<SignedDataObject>},
    {FNX_CLASS_SIGNER, FNX_IID_SIGNER, 0, &make<SignerObject>},
    {FNX_CLASS_PRIVATE_KEY, FNX_IID_PRIVATE_KEY, 0, &make<PrivateKeyObject>},
    {FNX_CLASS_KEY_CONTAINER, FNX_IID_KEY_CONTAINER, 0, &make<KeyContainerObject>},
    {FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO, 0, &make<ContentInfoObject>},
    {FNX_CLASS_TSP_REQUEST, FNX_IID_TSP_REQUEST, 0, &make<TspRequestObject>},
    {FNX_CLASS_TSP_RESPONSE, FNX_IID_TSP_RESPONSE, 0, &make<TspResponseObject>},
    {FNX_CLASS_TSP_INFO, FNX_IID_TSP_INFO, 0, &make<TspInfoObject>},
    extensionValueClass<FNX_CLASS_ALT_NAMES, FNX_IID_ALT_NAMES>(),
    extensionValueClass<FNX_CLASS_BASIC_CONSTRAINTS, FNX_IID_BASIC_CONSTRAINTS>(),
    extensionValueClass<FNX_CLASS_POLICIES, FNX_IID_POLICIES>(),
    extensionValueClass<FNX_CLASS_QC_STATEMENTS, FNX_IID_QC_STATEMENTS>(),
    extensionValueClass<FNX_CLASS_DIRECTORY_ATTRIBUTES, FNX_IID_DIRECTORY_ATTRIBUTES>(),
    {FNX_CLASS_DATA, FNX_IID_DATA, 0, [] { return newEmptyDataObject(); }},
    {FNX_CLASS_MESSAGE, FNX_IID_MESSAGE, 0, [] { return newMessageObject(); }},
    extensionValueClass<FNX_CLASS_EXT_KEY_USAGE, FNX_IID_EXT_KEY_USAGE>(),
    extensionValueClass<FNX_CLASS_KEY_USAGE, FNX_IID_KEY_USAGE>(),
    extensionValueClass<FNX_CLASS_KEY_USAGE_PERIOD, FNX_IID_KEY_USAGE_PERIOD>(),
    extensionValueClass<FNX_CLASS_CRL_POINTS, FNX_IID_CRL_POINTS>(),
    extensionValueClass<FNX_CLASS_ACCESS_POINTS, FNX_IID_ACCESS_POINTS>(),
};

} // namespace

int32_t createObject(int32_t classId, int32_t iid, void** out)
{
    return guard([&] {
        // out is cleared before any lookup, so every failing path, including an unknown class,
        // leaves null behind.
        need(out);
        *out = nullptr;
        for (const ObjectClass& c : kClasses) {
            if (c.classId != classId) {
                continue;
            }
            // An interface is accepted if it is the row's own, the common FNX_IID_OBJECT, or a
            // nonzero second name; asking FNX_CLASS_KEY_PARAMETERS for FNX_IID_DSTU_PARAMETERS
            // passes through iidAlso, while the zero check keeps iid 0 from matching rows that
            // have no second name. A refused interface returns before anything is constructed.
            if (iid != c.iid && iid != FNX_IID_OBJECT && (c.iidAlso == 0 || iid != c.iidAlso)) {
                return FNX_E_UNSUPPORTED;
            }
            *out = c.make();
            return FNX_OK;
        }
        // Reached only when no row has this class id.
        return FNX_E_UNSUPPORTED;
    });
}

// Indexed by the FNX_DIRATTR_* value: putDirectoryAttribute compares each attribute's oid with
// kDirectoryAttributes[which], so the order of the entries decides which attribute a caller gets.
const char* const kDirectoryAttributes[7] = {
    "1.2.804.2.1.1.1.11.1.4.2.1", // EDRPOU
    "1.2.804.2.1.1.1.11.1.4.1.1", // DRFO
    "1.2.804.2.1.1.1.11.1.4.3.1", // NBU
    "1.2.804.2.1.1.1.11.1.4.4.1", // SPFM
    "1.2.804.2.1.1.1.11.1.4.5.1", // organisation code
    "1.2.804.2.1.1.1.11.1.4.6.1", // unit code
    "1.2.804.2.1.1.1.11.1.4.7.1", // user code
};

} // namespace fennix
