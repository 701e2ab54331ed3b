// A small provider for the binding and manager tests: it exports the provider's functions, answers as the
// test scripts it and records what the client passed. Built twice: whole, and without NstGetErrorDescr.
#include "tests/crypto/NostrelStub.h"

#include <cstdlib>
#include <cstring>

using qaxtest::NostrelStubState;

namespace {

// A single function-local state per loaded stub library; tests script answers and read the records
// through NostrelStubGetState.
NostrelStubState& state()
{
    static NostrelStubState s;
    return s;
}

// Each owner text is counted while it is out, so a test can check that every text handed to the
// client was freed again.
char* text(const std::string& t)
{
    ++state().ownerTextsOut;
    return ::strdup(t.c_str());
}

// Null fields are skipped, and a freed field is set to null, so freeing the same info a second
// time changes no count.
void dropText(char*& t)
{
    if (t != nullptr) {
        --state().ownerTextsOut;
        std::free(t);
        t = nullptr;
    }
}

// Only the filled flag and three texts are set; any other text field keeps whatever the caller
// left in the structure.
void fillOwner(CertOwnerInfo* info)
{
    if (info == nullptr) {
        return;
    }
    info->Filled = state().ownerFilled;
    info->CertAuth = text(state().ownerIssuer);
    info->Client = text(state().ownerClient);
    info->ClientDRFOCode = text("1234567890");
}

// All text fields are walked, not just the three fillOwner sets, so this stays right however many
// of them hold a text.
void freeOwnerTexts(CertOwnerInfo* info)
{
    char** texts[] = {&info->CertAuth,
                      &info->CertAuthCN,
                      &info->CertSerial,
                      &info->Client,
                      &info->ClientCN,
                      &info->ClientOrg,
                      &info->ClientOrgUnit,
                      &info->ClientTitle,
                      &info->ClientState,
                      &info->ClientLocality,
                      &info->ClientFullName,
                      &info->ClientAddress,
                      &info->ClientPhone,
                      &info->ClientEMail,
                      &info->ClientDNS,
                      &info->ClientEDRPOUCode,
                      &info->ClientDRFOCode};
    for (char** t : texts) {
        dropText(*t);
    }
}

// An empty output still gets a one-byte allocation, so every block has its own non-null address;
// its length is recorded for the check in NstFreeData.
void* block(const std::vector<uint8_t>& bytes)
{
    void* p = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) {
        std::memcpy(p, bytes.data(), bytes.size());
    }
    state().blocksOut[p] = static_cast<int32_t>(bytes.size());
    return p;
}

// A scripted result of nonzero means success, so the error code becomes 0 and the text empty; on 0
// the scripted code and text are passed back.
int32_t answer(int32_t* errorCode, char* errorText)
{
    if (errorCode != nullptr) {
        *errorCode = state().result != 0 ? 0 : state().errorCode;
    }
    if (errorText != nullptr) {
        std::strncpy(errorText, state().result != 0 ? "" : state().errorText.c_str(), NST_ERROR_TEXT_SIZE - 1);
    }
    return state().result;
}

} // namespace

extern "C" {

NOSTREL_API NostrelStubState* NostrelStubGetState(void)
{
    return &state();
}

// The init result is scripted on its own, apart from result; a failure reports
// NST_E_LOAD_LIBRARIES and always clears the error text.
NOSTREL_API int32_t NstInitialize(int32_t silent, int32_t* errorCode, char* errorText)
{
    state().calls.push_back("NstInitialize");
    state().initializeSilent = silent;
    if (errorCode != nullptr) {
        *errorCode = state().initializeResult != 0 ? 0 : NST_E_LOAD_LIBRARIES;
    }
    if (errorText != nullptr) {
        errorText[0] = '\0';
    }
    return state().initializeResult;
}

NOSTREL_API void NstFinalize(void)
{
    state().calls.push_back("NstFinalize");
}

// Always answers 0 and only records the call.
NOSTREL_API int32_t NstSetSettings(void)
{
    state().calls.push_back("NstSetSettings");
    return 0;
}

// The call is recorded before the scripted result is looked at, so even a failed read shows which
// caption, media and buffers the client passed.
NOSTREL_API int32_t NstReadPrivateKey(const char* caption,
                                      const KeyMediaParams* media,
                                      CertOwnerInfo* info,
                                      int32_t* hasGatewayUsage,
                                      char* caIdentifier,
                                      void* owner,
                                      int32_t* errorCode,
                                      char* errorText)
{
    state().calls.push_back("NstReadPrivateKey");
    qaxtest::ReadKeyCallRecord r;
    r.caption = caption != nullptr ? caption : "<null>";
    r.hasMedia = media != nullptr;
    if (media != nullptr) {
        r.media = *media;
    }
    r.hasCaIdentifier = caIdentifier != nullptr;
    r.hasOwner = owner != nullptr;
    state().keyReads.push_back(r);
    // On failure no output is written: owner info, gateway usage and CA identifier stay as the
    // caller left them.
    if (state().result == 0) {
        return answer(errorCode, errorText);
    }
    fillOwner(info);
    if (hasGatewayUsage != nullptr) {
        *hasGatewayUsage = state().usage;
    }
    if (caIdentifier != nullptr) {
        std::strncpy(caIdentifier, state().caIdentifier.c_str(), NST_CA_IDENTIFIER_SIZE - 1);
    }
    return answer(errorCode, errorText);
}

NOSTREL_API void NstFreeCertOwnerInfo(CertOwnerInfo* info)
{
    state().calls.push_back("NstFreeCertOwnerInfo");
    ++state().freeOwner;
    if (info != nullptr) {
        freeOwnerTexts(info);
    }
}

NOSTREL_API int32_t NstGetPrivateKeyMedia(const char* caption, KeyMediaParams* media)
{
    state().calls.push_back("NstGetPrivateKeyMedia");
    state().captions.push_back(caption != nullptr ? caption : "<null>");
    // The media is written only on success; on failure the caller's structure is left as it was.
    if (state().mediaResult != 0) {
        *media = state().media;
    }
    return state().mediaResult;
}

NOSTREL_API void NstShowOwnCertificate(void) {}

NOSTREL_API void NstResetPrivateKey(void)
{
    state().calls.push_back("NstResetPrivateKey");
}

NOSTREL_API int32_t NstSelectGatewayCert(char* subject, char* commonName, const char* header)
{
    state().calls.push_back("NstSelectGatewayCert");
    state().captions.push_back(header != nullptr ? header : "<null>");
    // On failure the subject and common name buffers are left unwritten.
    if (state().result == 0) {
        return 0;
    }
    std::strncpy(subject, state().subject.c_str(), NST_SUBJECT_SIZE - 1);
    std::strncpy(commonName, state().commonName.c_str(), NST_COMMON_NAME_SIZE - 1);
    return 1;
}

NOSTREL_API int32_t NstGetCertOwnerInfo(const void* certData,
                                        int32_t certLength,
                                        CertOwnerInfo* info,
                                        int32_t* hasGatewayUsage,
                                        char* caIdentifier,
                                        int32_t* errorCode,
                                        char* errorText)
{
    state().calls.push_back("NstGetCertOwnerInfo");
    // Succeeds only when every optional output is null and certData is a block this stub handed
    // out with exactly that length; for example, a 3-byte signer block passed back with length 3
    // matches.
    const bool allNull =
        hasGatewayUsage == nullptr && caIdentifier == nullptr && errorCode == nullptr && errorText == nullptr;
    const bool sameBlock = state().blocksOut.count(const_cast<void*>(certData)) == 1
                           && state().blocksOut[const_cast<void*>(certData)] == certLength;
    if (!allNull || !sameBlock || state().getOwnerInfoResult == 0) {
        return 0;
    }
    fillOwner(info);
    return 1;
}

NOSTREL_API int32_t NstFindClientCert(const char*, const char*, int32_t, void**, int32_t*, int32_t*, char*)
{
    return 0;
}

// The record joins the code and the flag, such as "12345678/1", with "<null>" standing in for a
// null code.
NOSTREL_API int32_t NstFindGatewayCert(
    const char* edrpou, int32_t gatewayOnly, void** certData, int32_t* certLength, int32_t* errorCode, char* errorText)
{
    state().calls.push_back("NstFindGatewayCert");
    state().captions.push_back(std::string(edrpou != nullptr ? edrpou : "<null>") + "/" + std::to_string(gatewayOnly));
    // The certificate block is handed out only on success; the client must give it back through
    // NstFreeData with the same length.
    if (state().result != 0) {
        *certData = block(state().signerCert);
        *certLength = static_cast<int32_t>(state().signerCert.size());
    }
    return answer(errorCode, errorText);
}

// Each pointer argument is recorded as present or absent, and the input and certificate bytes are
// copied only when their pointer is set and their length is above zero.
NOSTREL_API int32_t NstProtectData(const void* data,
                                   int32_t dataLength,
                                   void** outData,
                                   int32_t* outLength,
                                   uint32_t operation,
                                   const char* recipientName,
                                   const void* certData,
                                   int32_t certLength,
                                   ProtectDataInfo* info,
                                   void** signerCertData,
                                   int32_t* signerCertLength,
                                   int32_t* errorCode,
                                   char* errorText)
{
    state().calls.push_back("NstProtectData");
    qaxtest::ProtectCallRecord r;
    if (data != nullptr && dataLength > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        r.data.assign(p, p + dataLength);
    }
    r.dataLength = dataLength;
    r.outData = outData != nullptr;
    r.outLength = outLength != nullptr;
    r.operation = operation;
    r.hasRecipient = recipientName != nullptr;
    r.recipient = recipientName != nullptr ? recipientName : "";
    r.hasCert = certData != nullptr;
    if (certData != nullptr && certLength > 0) {
        const auto* p = static_cast<const uint8_t*>(certData);
        r.cert.assign(p, p + certLength);
    }
    r.certLength = certLength;
    r.hasInfo = info != nullptr;
    r.signerData = signerCertData != nullptr;
    r.signerLength = signerCertLength != nullptr;
    r.errorCode = errorCode != nullptr;
    r.errorText = errorText != nullptr;
    state().protects.push_back(r);
    if (state().result == 0) {
        return answer(errorCode, errorText);
    }
    *outData = block(state().output);
    *outLength = static_cast<int32_t>(state().output.size());
    // The signer certificate is a second block of its own, given only when the caller asked for
    // it.
    if (signerCertData != nullptr) {
        *signerCertData = block(state().signerCert);
        *signerCertLength = static_cast<int32_t>(state().signerCert.size());
    }
    if (info != nullptr) {
        info->Signed = state().isSigned;
        info->Encrypted = state().isEncrypted;
        fillOwner(&info->Owner);
        info->TimeAvail = state().timeAvail;
        info->TimeStamp = state().timeStamp;
        info->Time = state().time;
    }
    return answer(errorCode, errorText);
}

// Always returns null.
NOSTREL_API void* NstAllocateData(int32_t)
{
    return nullptr;
}

// A pointer this stub never handed out, or one given back with another length, is only counted in
// freeDataWrongLength and never freed.
NOSTREL_API void NstFreeData(void* data, int32_t length)
{
    state().calls.push_back("NstFreeData");
    ++state().freeData;
    auto it = state().blocksOut.find(data);
    if (it == state().blocksOut.end() || it->second != length) {
        ++state().freeDataWrongLength;
        return;
    }
    state().blocksOut.erase(it);
    std::free(data);
}

NOSTREL_API void NstShowProtectDataInfo(const ProtectDataInfo*) {}

// Only the owner's texts inside the info are freed, not the info structure itself.
NOSTREL_API void NstFreeProtectDataInfo(ProtectDataInfo* info)
{
    state().calls.push_back("NstFreeProtectDataInfo");
    ++state().freeProtect;
    if (info != nullptr) {
        freeOwnerTexts(&info->Owner);
    }
}

NOSTREL_API int32_t NstChangePrivateKeyPassword(void)
{
    return 0;
}

NOSTREL_API int32_t NstBackupPrivateKey(void)
{
    return 0;
}

NOSTREL_API int32_t NstDestroyPrivateKey(void)
{
    return 0;
}

NOSTREL_API void NstShowCertificates(void)
{
    state().calls.push_back("NstShowCertificates");
}

NOSTREL_API void NstShowCRLs(void)
{
    state().calls.push_back("NstShowCRLs");
}

#ifndef NOSTREL_STUB_WITHOUT_ERROR_DESCR
// Compiled only in the full build; 13 is the length of the copied text, and any other code returns
// 0 and leaves the buffer untouched.
NOSTREL_API int32_t NstGetErrorDescr(int32_t code, char* text)
{
    if (code == NST_E_BAD_PARAMETER) {
        std::strcpy(text, "Bad parameter");
        return 13;
    }
    return 0;
}
#endif

} // extern "C"
