#pragma once

// CSPIParameters: the parameter object the international adapter owns. It hands out the standard RSA, DSA and
// ECDSA parameter sets with their names and OIDs, finds a curve by its OID, and reads and writes parameter files
// protected with the owner's GOST operations (hashed files detect damage; sealed files are encrypted under the
// sealing key with a MAC). Every operation answers 1 on success and 0 on failure, through the C table of
// ext/Cspi.h (object()).

#include "ext/Cspi.h"

#include <cstdint>
#include <string_view>

namespace nostrel {

class CSPI;

// The substitution-block text: a label, then 128 hexadecimal numbers, rows 0 to 7 of sixteen entries each; the
// low four bits of each number count. Packs them into the 64-byte block; false when the text falls short or a
// number is not hexadecimal.
bool parseSBoxText(std::string_view text, uint8_t* sboxOut);

class CSPIParameters
{
public:
    CSPIParameters();
    ~CSPIParameters();
    CSPIParameters(const CSPIParameters&) = delete;
    CSPIParameters& operator=(const CSPIParameters&) = delete;

    CSPIParametersObject* object() noexcept { return &self_.object; }

    static CSPIParameters* fromObject(CSPIParametersObject* object) noexcept;

    int32_t ReadTextFile(const char* fileName, uint8_t* sboxOut);
    int32_t SetCSPI(CSPIObject* owner);
    int32_t LoadSBox(const char* fileName, uint8_t* sboxOut);
    int32_t LoadHashSBox(const char* fileName, uint8_t* sboxOut);
    int32_t SaveSBox(const char* fileName, const uint8_t* sbox);
    int32_t SaveHashSBox(const char* fileName, const uint8_t* sbox);
    int32_t LoadRSAParameters(const char* fileName, CSPIRSAParameters* out);
    int32_t SaveRSAParameters(const char* fileName, const CSPIRSAParameters* params);
    int32_t GetRSAStandard(uint32_t index, CSPIRSAParameters* out);
    int32_t
    GetRSAStandardInfo(uint32_t index, uint32_t* keyBitsOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut);
    int32_t LoadDSAParameters(const char* fileName, CSPIDSAParameters* out);
    int32_t SaveDSAParameters(const char* fileName, const CSPIDSAParameters* params);
    int32_t GetDSAStandard(uint32_t index, CSPIDSAParameters* out, uint32_t* hashBitsOut);
    int32_t GetDSAStandardInfo(uint32_t index, uint32_t* lOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut);
    int32_t LoadECDSAParameters(const char* fileName, CSPIECDSAParameters* out);
    int32_t SaveECDSAParameters(const char* fileName, const CSPIECDSAParameters* params);
    int32_t GetECDSAStandard(uint32_t index, CSPIECDSAParameters* out, uint32_t* hashBitsOut);
    int32_t GetECDSAStandardInfo(uint32_t index, uint32_t* bitsOut, uint32_t* hashBitsOut, char* nameOut, char* oidOut);
    int32_t FindECDSAStandardByOID(const char* oid, uint32_t* indexOut);

private:
    struct Self
    {
        CSPIParametersObject object;
        uint32_t magic;
        CSPIParameters* owner;
    };

    // Hashed file: content then the GOST 34.311 hash of it (default block, zero starting value).
    bool loadHashed(const char* fileName, uint8_t* content, std::size_t length);
    bool saveHashed(const char* fileName, uint8_t* content, std::size_t length);

    Self self_;
    CSPIObject* owner_ = nullptr;
};

} // namespace nostrel
