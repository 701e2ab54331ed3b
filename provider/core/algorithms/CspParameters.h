#pragma once

// CSPParameters: the parameter object the national adapter owns. It hands out the standard DSTU 4145 curves
// and substitution blocks, finds a curve by OID, and reads and writes parameter files, protecting them with
// its owner's GOST 28147 and GOST 34.311 operations. Users outside the provider reach it through the C table
// of ext/Csp.h (object()).

#include "ext/Csp.h"

#include <cstdint>
#include <iosfwd>

namespace nostrel {

class CSPParameters
{
public:
    CSPParameters() noexcept;
    ~CSPParameters();
    CSPParameters(const CSPParameters&) = delete;
    CSPParameters& operator=(const CSPParameters&) = delete;

    CSPParametersObject* object() noexcept { return &self_.object; }

    static CSPParameters* fromObject(CSPParametersObject* object) noexcept;

    // The key that seals substitution-block and curve files: the provider setting "ParameterSealingKey"
    // (32 bytes of binary data under the provider's settings key), or its built-in default value. The same
    // value serves every parameter object of the process; files sealed under another key fail to load.
    // setSealingKey overrides the setting for this process; null returns to the setting.
    static void setSealingKey(const uint8_t* key) noexcept;
    static void sealingKey(uint8_t* out) noexcept;

    // The text forms: a substitution-block text, and a curve text followed by a substitution-block text.
    // The outputs may be partly filled when the text is refused.
    static bool parseSBoxText(std::istream& in, uint8_t* sboxOut);
    static bool parseCurveText(std::istream& in, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut);

    // The operations, in table order; 1 success, 0 failure.
    int32_t ReadTextFile(const char* fileName, uint8_t* sboxOut);
    int32_t LoadFromTextFile(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut);
    int32_t LoadFromTextFileAlt(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut);
    int32_t GetStandardCurve(int32_t polynomial, uint32_t index, uint8_t* curveOut, uint8_t* paramsOut);
    int32_t SetCSP(CSPObject* owner);
    int32_t LoadSBox(const char* fileName, uint8_t* sboxOut);
    int32_t LoadHashSBox(const char* fileName, uint8_t* sboxOut);
    int32_t LoadCurve(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut);
    int32_t LoadSealedCurve(const char* fileName, uint8_t* curveOut, uint8_t* paramsOut, uint8_t* sboxOut);
    int32_t SaveSBox(const char* fileName, const uint8_t* sbox);
    int32_t SaveHashSBox(const char* fileName, const uint8_t* sbox);
    int32_t SaveCurve(const char* fileName, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox);
    int32_t SaveSealedCurve(const char* fileName, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox);
    int32_t
    GetStandardCurveInfo(int32_t polynomial, uint32_t index, uint32_t* orderLengthOut, char* nameOut, char* oidOut);
    int32_t FindStandardCurveByOID(const char* oid, int32_t* polynomialOut, uint32_t* indexOut);
    int32_t GetDefaultSBox(uint32_t index, uint8_t* sboxOut);

private:
    struct Self
    {
        CSPParametersObject object;
        uint32_t magic;
        CSPParameters* owner;
    };

    int32_t loadHashed(const char* fileName, uint8_t* content, uint32_t contentSize);
    int32_t loadSealed(const char* fileName, uint8_t* content, uint32_t contentSize);
    int32_t saveHashed(const char* fileName, const uint8_t* content, uint32_t contentSize);
    int32_t saveSealed(const char* fileName, const uint8_t* content, uint32_t contentSize);

    Self self_;
    CSPObject* owner_ = nullptr;
};

} // namespace nostrel
