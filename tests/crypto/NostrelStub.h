#pragma once

// The state of the recording provider stub (NostrelStub.cpp): what the next calls answer, and what they were
// given. The test reaches it through the stub's export NostrelStubGetState() in the copy the binding loaded.

#include "nostrel/nostrel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qaxtest {

struct ProtectCallRecord
{
    std::vector<uint8_t> data;
    int32_t dataLength = 0;
    bool outData = false;
    bool outLength = false;
    uint32_t operation = 0;
    bool hasRecipient = false;
    std::string recipient;
    bool hasCert = false;
    std::vector<uint8_t> cert;
    int32_t certLength = 0;
    bool hasInfo = false;
    bool signerData = false;
    bool signerLength = false;
    bool errorCode = false;
    bool errorText = false;

    bool operator==(const ProtectCallRecord&) const = default;
};

struct ReadKeyCallRecord
{
    std::string caption;
    bool hasMedia = false;
    KeyMediaParams media{};
    bool hasCaIdentifier = false;
    bool hasOwner = false;
};

struct NostrelStubState
{
    // Script.
    int32_t initializeResult = 1;
    int32_t result = 1; // of the next key, search and data calls
    int32_t errorCode = 0;
    std::string errorText;
    std::vector<uint8_t> output = {'O', 'U', 'T'};
    std::vector<uint8_t> signerCert = {'C', 'E', 'R', 'T'};
    int32_t ownerFilled = 1;
    std::string ownerClient = "Client";
    std::string ownerIssuer = "Issuer";
    int32_t usage = 0;
    std::string caIdentifier;
    int32_t getOwnerInfoResult = 1;
    int32_t isSigned = 1;
    int32_t isEncrypted = 0;
    int32_t timeAvail = 0;
    int32_t timeStamp = 0;
    SYSTEMTIME time{2026, 3, 0, 14, 9, 26, 53, 589};
    int32_t mediaResult = 1;
    KeyMediaParams media{};
    std::string subject = "CN=Gateway, O=Authority";
    std::string commonName = "Gateway";

    // Record.
    std::vector<std::string> calls;
    int32_t initializeSilent = 0;
    std::vector<ProtectCallRecord> protects;
    std::vector<ReadKeyCallRecord> keyReads;
    std::vector<std::string> captions;  // media, gateway choice and gateway searches
    std::map<void*, int32_t> blocksOut; // handed out and not yet freed
    int freeData = 0;
    int freeDataWrongLength = 0;
    int freeOwner = 0;
    int freeProtect = 0;
    int ownerTextsOut = 0; // record texts handed out and not yet freed
};

} // namespace qaxtest

extern "C" NOSTREL_API qaxtest::NostrelStubState* NostrelStubGetState(void);
