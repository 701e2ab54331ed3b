// The DSTU 4145 key-parameters object behind its C table.
#include "CmsObjects.h"
#include "Objects.h"
#include "Signing.h"
#include "StatusObjects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace fennix {

namespace {
namespace parametersslots {

// --- parameters slots ------------------------------------------------------------------------------------

FNX_OBJECT_SLOTS(ParametersObject, parameters)

const DstuParameters& parametersModel(FnxParameters* self)
{
    // held presumably extracts the parameters from the object's optional-like params field.
    return held(parameters(self).params);
}

int32_t Encode(FnxParameters* self, DataBlob* out)
{
    return guard([&] { return copyToBlock(parametersModel(self).encoded(), out); });
}

int32_t Decode(FnxParameters* self, const DataBlob* in)
{
    return guard([&] {
        ParametersObject& p = parameters(self);
        // Decode and SetValues both go through DstuParameters::decode with the same flag, so both
        // get the same checks. If decoding throws, the old parameters are kept.
        p.params = DstuParameters::decode(blobView(in), true);
        return FNX_OK;
    });
}

int32_t GetValues(FnxParameters* self, uint8_t curve[100], uint8_t params[156], uint8_t sbox[64], int32_t* indicator)
{
    return guard([&] {
        const DstuParameters& p = parametersModel(self);
        if (curve) {
            // The buffers have fixed sizes of 100, 156 and 64 bytes, and every non-null buffer
            // must be at least that large.
            std::memcpy(curve, p.curve().data(), 100);
        }
        if (params) {
            std::memcpy(params, p.params().data(), 156);
        }
        if (sbox) {
            std::memcpy(sbox, p.sbox().data(), 64);
        }
        if (indicator) {
            *indicator = p.named() ? 1 : 0;
        }
        return FNX_OK;
    });
}

int32_t GetNamedCurve(FnxParameters* self, char* oid, int32_t size, int32_t* index)
{
    return guard([&] {
        const DstuParameters& p = parametersModel(self);
        // Unnamed parameters give FNX_NOT_PRESENT before index or oid are written.
        if (!p.named()) {
            return FNX_NOT_PRESENT;
        }
        if (index) {
            *index = p.namedIndex();
        }
        return oid ? copyText(p.namedOid(), oid, size) : FNX_OK;
    });
}

int32_t IsLittleEndian(FnxParameters* self, int32_t* littleEndian)
{
    return guard([&] {
        need(littleEndian);
        *littleEndian = parametersModel(self).littleEndian() ? 1 : 0;
        return FNX_OK;
    });
}

int32_t SetValues(FnxParameters* self, const uint8_t* curve, const uint8_t* params, const uint8_t* sbox)
{
    return guard([&] {
        ParametersObject& p = parameters(self);
        need(curve);
        need(params);
        need(sbox);
        // The three raw blocks are first encoded and then decoded again, so values set here are
        // checked the same way as values read by Decode.
        p.params = DstuParameters::decode(DstuParameters::encodeBlocks(curve, params, sbox), true);
        return FNX_OK;
    });
}

} // namespace parametersslots

} // namespace

FNX_DEFINE_OPS(ParametersObject, FNX_PARAMETERS_OPS, parametersslots);

void putDstuPublicKey(
    const DstuParameters& dp, ByteView keyBits, uint8_t key[76], int32_t* bits, FnxParameters** params)
{
    const auto point = dp.publicKey(keyBits);
    // point.size() bytes are copied into the 76-byte key buffer.
    std::memcpy(key, point.data(), point.size());
    if (bits) {
        *bits = dp.fieldDegree();
    }
    if (params) {
        // The caller owns the new parameters object, which holds its own copy of dp.
        auto* obj = new ParametersObject();
        obj->params = dp;
        *params = obj;
    }
}

int32_t putRsaPublicKey(const RsaPublicKey& k, uint8_t key[1200], int32_t* bits)
{
    // The size check runs before anything is written, so on FNX_E_BUFFER the caller's buffer is
    // untouched.
    if (k.modulus.size() > 600 || k.exponent.size() > 600) {
        return FNX_E_BUFFER;
    }
    std::memset(key, 0, 1200);
    // The big-endian magnitudes are stored little-endian: the modulus from byte 0 and the exponent
    // from byte 600, with the rest zero. For example, modulus {0x01, 0x02} becomes key[0] = 0x02
    // and key[1] = 0x01.
    std::reverse_copy(k.modulus.begin(), k.modulus.end(), key);
    std::reverse_copy(k.exponent.begin(), k.exponent.end(), key + 600);
    if (bits) {
        *bits = der::bitLength(k.modulus);
    }
    return FNX_OK;
}

} // namespace fennix
