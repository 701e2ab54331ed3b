#include "outside/gost/Gost28147.h"

#include "qax/Boundary.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gost {

static_assert(std::endian::native == std::endian::little, "words are loaded in memory order");

namespace {

constexpr SBox kDstuDefault{{{
    {10, 9, 13, 6, 14, 11, 4, 5, 15, 1, 3, 12, 7, 0, 8, 2},
    {8, 0, 12, 4, 9, 6, 7, 11, 2, 3, 1, 15, 5, 14, 10, 13},
    {15, 6, 5, 8, 14, 11, 10, 4, 12, 0, 3, 7, 2, 9, 1, 13},
    {3, 8, 13, 9, 6, 11, 15, 0, 2, 5, 12, 10, 4, 14, 1, 7},
    {15, 8, 14, 9, 7, 2, 0, 13, 12, 6, 1, 5, 11, 4, 3, 10},
    {2, 8, 9, 7, 5, 15, 0, 11, 12, 1, 13, 14, 10, 3, 6, 4},
    {3, 8, 11, 5, 6, 4, 14, 10, 2, 12, 1, 7, 9, 15, 13, 0},
    {1, 2, 3, 14, 6, 13, 11, 8, 15, 10, 12, 5, 7, 9, 0, 4},
}}};

// Fixed vector of the second pass of the key wrap.
constexpr uint8_t kWrapVector[8] = {0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05};

constexpr uint32_t kC1 = 0x01010104;
constexpr uint32_t kC2 = 0x01010101;

inline uint32_t load32(const uint8_t* p) noexcept
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) noexcept
{
    std::memcpy(p, &v, 4);
}

inline uint64_t load64(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) noexcept
{
    std::memcpy(p, &v, 8);
}

// Adds mod 2^32 - 1 the way the standard's counter does: the carry wraps around.
inline uint32_t addMod32m1(uint32_t a, uint32_t b) noexcept
{
    const uint32_t s = a + b;
    return s < b ? s + 1 : s;
}

} // namespace

SBox SBox::fromPacked(const uint8_t* packed) noexcept
{
    SBox s;
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 16; ++i) {
            const uint8_t b = packed[16 * j + i];
            s.rows[2 * j][i] = b & 0x0f;
            s.rows[2 * j + 1][i] = static_cast<uint8_t>(b >> 4);
        }
    }
    return s;
}

void SBox::toPacked(uint8_t* packed) const noexcept
{
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 16; ++i) {
            packed[16 * j + i] = static_cast<uint8_t>((rows[2 * j][i] & 0x0f) | ((rows[2 * j + 1][i] & 0x0f) << 4));
        }
    }
}

const SBox& SBox::dstuDefault() noexcept
{
    return kDstuDefault;
}

Gost28147::Gost28147() noexcept
    : Gost28147(kDstuDefault)
{}

Gost28147::Gost28147(const SBox& sbox) noexcept
    : key_{}
{
    setSBox(sbox);
}

void Gost28147::setSBox(const SBox& sbox) noexcept
{
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t v =
                static_cast<uint32_t>((sbox.rows[2 * p + 1][b >> 4] & 0x0f) << 4) | (sbox.rows[2 * p][b & 0x0f] & 0x0f);
            table_[p][b] = std::rotl(v << (8 * p), 11);
        }
    }
}

void Gost28147::setKey(const uint8_t* key) noexcept
{
    for (std::size_t i = 0; i < 8; ++i) {
        key_[i] = load32(key + 4 * i);
    }
}

void Gost28147::setKeyWords(const uint32_t* words) noexcept
{
    std::memcpy(key_, words, sizeof key_);
}

void Gost28147::wipeKey() noexcept
{
    qax::wipe(key_, sizeof key_);
}

#define GOST_F(x)                                                                                                      \
    (table_[0][(x)&0xff] ^ table_[1][((x) >> 8) & 0xff] ^ table_[2][((x) >> 16) & 0xff] ^ table_[3][(x) >> 24])

template <Gost28147::Rounds Order, int Lanes, bool OwnKeys>
void Gost28147::rounds(const uint32_t (*keys)[8], uint32_t (&a)[Lanes], uint32_t (&b)[Lanes]) const noexcept
{
    auto half = [&](int k0, int k1) {
        for (int i = 0; i < Lanes; ++i) {
            const uint32_t t = a[i] + (OwnKeys ? keys[i][k0] : key_[k0]);
            b[i] ^= GOST_F(t);
        }
        for (int i = 0; i < Lanes; ++i) {
            const uint32_t t = b[i] + (OwnKeys ? keys[i][k1] : key_[k1]);
            a[i] ^= GOST_F(t);
        }
    };
    auto forward = [&] {
        half(0, 1);
        half(2, 3);
        half(4, 5);
        half(6, 7);
    };
    auto backward = [&] {
        half(7, 6);
        half(5, 4);
        half(3, 2);
        half(1, 0);
    };
    if constexpr (Order == Rounds::Encrypt) {
        for (int r = 0; r < 3; ++r) {
            forward();
        }
        backward();
    } else if constexpr (Order == Rounds::Decrypt) {
        forward();
        for (int r = 0; r < 3; ++r) {
            backward();
        }
    } else {
        for (int r = 0; r < 2; ++r) {
            forward();
        }
    }
}

template <int Lanes, bool OwnKeys>
void Gost28147::encryptLanes(const uint32_t (*keys)[8], uint32_t* n1, uint32_t* n2) const noexcept
{
    uint32_t a[Lanes];
    uint32_t b[Lanes];
    for (int i = 0; i < Lanes; ++i) {
        a[i] = n1[i];
        b[i] = n2[i];
    }
    rounds<Rounds::Encrypt, Lanes, OwnKeys>(keys, a, b);
    for (int i = 0; i < Lanes; ++i) {
        n1[i] = b[i];
        n2[i] = a[i];
    }
}

void Gost28147::encryptWords(uint32_t& n1, uint32_t& n2) const noexcept
{
    encryptLanes<1, false>(nullptr, &n1, &n2);
}

void Gost28147::encryptFourKeys(const uint32_t (*keys)[8], uint32_t* n1, uint32_t* n2) const noexcept
{
    encryptLanes<4, true>(keys, n1, n2);
}

void Gost28147::encryptBlock(const uint8_t* in, uint8_t* out) const noexcept
{
    uint32_t n1 = load32(in);
    uint32_t n2 = load32(in + 4);
    encryptWords(n1, n2);
    store32(out, n1);
    store32(out + 4, n2);
}

void Gost28147::decryptBlock(const uint8_t* in, uint8_t* out) const noexcept
{
    uint32_t a[1] = {load32(in)};
    uint32_t b[1] = {load32(in + 4)};
    rounds<Rounds::Decrypt, 1, false>(nullptr, a, b);
    store32(out, b[0]);
    store32(out + 4, a[0]);
}

void Gost28147::encryptEcb(uint8_t* data, std::size_t blocks) const noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        uint32_t n1[4];
        uint32_t n2[4];
        for (int l = 0; l < 4; ++l) {
            n1[l] = load32(data + 8 * (i + l));
            n2[l] = load32(data + 8 * (i + l) + 4);
        }
        encryptLanes<4, false>(nullptr, n1, n2);
        for (int l = 0; l < 4; ++l) {
            store32(data + 8 * (i + l), n1[l]);
            store32(data + 8 * (i + l) + 4, n2[l]);
        }
    }
    for (; i < blocks; ++i) {
        encryptBlock(data + 8 * i, data + 8 * i);
    }
}

void Gost28147::decryptEcb(uint8_t* data, std::size_t blocks) const noexcept
{
    for (std::size_t i = 0; i < blocks; ++i) {
        decryptBlock(data + 8 * i, data + 8 * i);
    }
}

uint32_t Gost28147::mac(const uint8_t* data, std::size_t length) const noexcept
{
    uint32_t a[1] = {0};
    uint32_t b[1] = {0};
    auto rounds16 = [&] { rounds<Rounds::Mac, 1, false>(nullptr, a, b); };
    std::size_t blocks = 0;
    std::size_t pos = 0;
    for (; pos + 8 <= length; pos += 8, ++blocks) {
        a[0] ^= load32(data + pos);
        b[0] ^= load32(data + pos + 4);
        rounds16();
    }
    if (pos < length) {
        uint8_t last[8] = {};
        std::memcpy(last, data + pos, length - pos);
        a[0] ^= load32(last);
        b[0] ^= load32(last + 4);
        rounds16();
        ++blocks;
    }
    // A message of at most one block is followed by a zero block.
    while (blocks < 2) {
        rounds16();
        ++blocks;
    }
    return a[0];
}

#undef GOST_F

void Gost28147::counterStart(Gost28147Stream& stream, const uint8_t* iv) const noexcept
{
    counterSeek(stream, iv, 0);
}

void Gost28147::counterSeek(Gost28147Stream& stream, const uint8_t* iv, uint64_t block) const noexcept
{
    uint32_t n3 = load32(iv);
    uint32_t n4 = load32(iv + 4);
    encryptWords(n3, n4);
    if (block != 0) {
        n3 += static_cast<uint32_t>(block * kC2);
        // (n4 + block * C1) mod 2^32 - 1, folding the high half back with its end-around carry.
        uint64_t t = static_cast<uint64_t>(n4) + (block % 0xffffffffULL) * kC1;
        while (t > 0xffffffffULL) {
            t = (t & 0xffffffffULL) + (t >> 32);
        }
        n4 = static_cast<uint32_t>(t);
    }
    store32(stream.reg, n3);
    store32(stream.reg + 4, n4);
    std::memset(stream.gamma, 0, sizeof stream.gamma);
    stream.used = 8;
}

void Gost28147::counterApply(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    uint32_t n3 = load32(stream.reg);
    uint32_t n4 = load32(stream.reg + 4);
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        data[pos++] ^= stream.gamma[stream.used++];
    }
    for (; pos + 32 <= length; pos += 32) {
        uint32_t g1[4];
        uint32_t g2[4];
        for (int l = 0; l < 4; ++l) {
            n3 += kC2;
            n4 = addMod32m1(n4, kC1);
            g1[l] = n3;
            g2[l] = n4;
        }
        encryptLanes<4, false>(nullptr, g1, g2);
        for (int l = 0; l < 4; ++l) {
            uint8_t* p = data + pos + 8 * l;
            store64(p, load64(p) ^ (static_cast<uint64_t>(g2[l]) << 32 | g1[l]));
        }
    }
    for (; pos + 8 <= length; pos += 8) {
        n3 += kC2;
        n4 = addMod32m1(n4, kC1);
        uint32_t g1 = n3;
        uint32_t g2 = n4;
        encryptWords(g1, g2);
        store64(data + pos, load64(data + pos) ^ (static_cast<uint64_t>(g2) << 32 | g1));
    }
    if (pos < length) {
        n3 += kC2;
        n4 = addMod32m1(n4, kC1);
        uint32_t g1 = n3;
        uint32_t g2 = n4;
        encryptWords(g1, g2);
        store32(stream.gamma, g1);
        store32(stream.gamma + 4, g2);
        stream.used = 0;
        while (pos < length) {
            data[pos++] ^= stream.gamma[stream.used++];
        }
    }
    store32(stream.reg, n3);
    store32(stream.reg + 4, n4);
}

void Gost28147::cfbStart(Gost28147Stream& stream, const uint8_t* iv) noexcept
{
    std::memcpy(stream.reg, iv, 8);
    std::memset(stream.gamma, 0, sizeof stream.gamma);
    stream.used = 8;
}

void Gost28147::cfbEncrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        data[pos] ^= stream.gamma[stream.used];
        stream.reg[stream.used++] = data[pos++];
    }
    for (; pos + 8 <= length; pos += 8) {
        encryptBlock(stream.reg, stream.gamma);
        const uint64_t c = load64(data + pos) ^ load64(stream.gamma);
        store64(data + pos, c);
        store64(stream.reg, c);
    }
    if (pos < length) {
        encryptBlock(stream.reg, stream.gamma);
        stream.used = 0;
        while (pos < length) {
            data[pos] ^= stream.gamma[stream.used];
            stream.reg[stream.used++] = data[pos++];
        }
    }
}

void Gost28147::cfbDecrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept
{
    std::size_t pos = 0;
    while (pos < length && stream.used < 8) {
        const uint8_t c = data[pos];
        data[pos++] = c ^ stream.gamma[stream.used];
        stream.reg[stream.used++] = c;
    }
    for (; pos + 8 <= length; pos += 8) {
        encryptBlock(stream.reg, stream.gamma);
        const uint64_t c = load64(data + pos);
        store64(data + pos, c ^ load64(stream.gamma));
        store64(stream.reg, c);
    }
    if (pos < length) {
        encryptBlock(stream.reg, stream.gamma);
        stream.used = 0;
        while (pos < length) {
            const uint8_t c = data[pos];
            data[pos++] = c ^ stream.gamma[stream.used];
            stream.reg[stream.used++] = c;
        }
    }
}

void Gost28147::wrapKey(const uint8_t* contentKey, const uint8_t* iv, uint8_t* wrapped) const noexcept
{
    uint8_t buf[44];
    std::memcpy(buf, iv, 8);
    std::memcpy(buf + 8, contentKey, 32);
    store32(buf + 40, mac(contentKey, 32));
    Gost28147Stream s;
    cfbStart(s, iv);
    cfbEncrypt(s, buf + 8, 36);
    std::reverse(buf, buf + 44);
    cfbStart(s, kWrapVector);
    cfbEncrypt(s, buf, 44);
    std::memcpy(wrapped, buf, 44);
    qax::wipe(buf, sizeof buf);
}

bool Gost28147::unwrapKey(const uint8_t* wrapped, uint8_t* contentKey) const noexcept
{
    uint8_t buf[44];
    std::memcpy(buf, wrapped, 44);
    Gost28147Stream s;
    cfbStart(s, kWrapVector);
    cfbDecrypt(s, buf, 44);
    std::reverse(buf, buf + 44);
    cfbStart(s, buf);
    cfbDecrypt(s, buf + 8, 36);
    const bool ok = mac(buf + 8, 32) == load32(buf + 40);
    if (ok) {
        std::memcpy(contentKey, buf + 8, 32);
    } else {
        qax::wipe(contentKey, 32);
    }
    qax::wipe(buf, sizeof buf);
    return ok;
}

} // namespace gost
