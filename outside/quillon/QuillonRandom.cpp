#include "outside/gost/Gost28147.h"
#include "outside/quillon/Quillon.h"

#include <cstring>
#include <new>

namespace quillon {

namespace {

constexpr uint32_t kGeneratorMagic = 0x52474e44;

struct Generator
{
    uint32_t magic = kGeneratorMagic;
    gost::Gost28147 cipher;
    uint8_t i[8] = {};
    uint8_t s[8] = {};
};

Generator* generatorOf(void* handle) noexcept
{
    auto* g = static_cast<Generator*>(handle);
    return g && g->magic == kGeneratorMagic ? g : nullptr;
}

} // namespace

bool generatorFill(void* generator, std::span<uint8_t> out) noexcept
{
    Generator* g = generatorOf(generator);
    if (!g) {
        return false;
    }
    uint32_t i1;
    uint32_t i2;
    uint32_t s1;
    uint32_t s2;
    std::memcpy(&i1, g->i, 4);
    std::memcpy(&i2, g->i + 4, 4);
    std::memcpy(&s1, g->s, 4);
    std::memcpy(&s2, g->s + 4, 4);
    for (uint8_t& byte : out) {
        uint32_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            uint32_t x1 = i1 ^ s1;
            uint32_t x2 = i2 ^ s2;
            g->cipher.encryptWords(x1, x2);
            value |= (x1 & 1u) << bit;
            s1 = x1 ^ i1;
            s2 = x2 ^ i2;
            g->cipher.encryptWords(s1, s2);
        }
        byte = static_cast<uint8_t>(value);
    }
    std::memcpy(g->s, &s1, 4);
    std::memcpy(g->s + 4, &s2, 4);
    return true;
}

void* DSTU4145PseudoRNGInitialize(const uint8_t* seed, const uint8_t* time, const uint8_t* key, const uint8_t* sbox)
{
    if (!seed || !time || !key) {
        return nullptr;
    }
    auto* g = new (std::nothrow) Generator();
    if (!g) {
        return nullptr;
    }
    if (sbox) {
        g->cipher.setPackedSBox(sbox);
    }
    g->cipher.setKey(key);
    g->cipher.encryptBlock(time, g->i);
    std::memcpy(g->s, seed, 8);
    return g;
}

void DSTU4145PseudoRNGDeinitialize(void* generator)
{
    if (Generator* g = generatorOf(generator)) {
        g->cipher.wipeKey();
        wipe(g->i, sizeof g->i);
        wipe(g->s, sizeof g->s);
        g->magic = 0;
        delete g;
    }
}

int32_t DSTU4145PseudoRNGGenerateSequence(uint8_t* out, uint32_t length, void* generator)
{
    if (!out && length) {
        return 0;
    }
    return generatorFill(generator, std::span<uint8_t>(out, length)) ? 1 : 0;
}

} // namespace quillon
