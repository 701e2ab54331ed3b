#pragma once

// GOST 28147-89: the 64-bit block cipher with its simple-substitution (ECB), gamma (counter), gamma with
// feedback (CFB) and MAC modes, and the key wrap built on them. Blocks are two little-endian 32-bit words
// (N1 = bytes 0-3, N2 = bytes 4-7); keys are eight little-endian words K0..K7.
//
// Gost28147 and Gost28147Stream are trivially copyable and hold no pointers, so a state built from them can be
// copied byte for byte and stays usable (the adapter's gamma contexts rely on it).

#include <array>
#include <cstddef>
#include <cstdint>

namespace gost {

// One substitution table: rows K1..K8 of sixteen 4-bit entries; K1 substitutes bits 0-3 of the word.
struct SBox
{
    std::array<std::array<uint8_t, 16>, 8> rows{};

    // The 64-byte packing: byte i of group j holds entry i of row 2j (low four bits) and of row 2j+1 (high).
    static SBox fromPacked(const uint8_t* packed) noexcept;
    void toPacked(uint8_t* packed) const noexcept;

    // The default table of DSTU 4145-2002.
    static const SBox& dstuDefault() noexcept;
};

// How the cipher is evaluated. Auto takes the byte-permute vector form for the many-block paths (ECB, counter,
// CFB decryption) where the processor has every instruction it uses, and the wide-table form for everything else
// where it has BMI1 (every chain bound by a round's latency: CFB encryption, the GOST 34.311 step); Table keeps to
// the portable byte tables throughout, the word mixing of the GOST 34.311 step included; Vector takes the vector
// form for the many-block paths and the byte tables elsewhere; WideTable takes the wide tables wherever Auto would
// take either. All give the same output. Process-wide; meant for tests and
// benchmarks. A kernel that is not available falls back to the portable form.
enum class Kernel
{
    Auto,
    Table,
    Vector,
    WideTable,
};
bool kernelAvailable(Kernel kernel) noexcept;
void selectKernel(Kernel kernel) noexcept;
Kernel selectedKernel() noexcept;

inline constexpr std::size_t kBlockSize = 8;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kPackedSBoxSize = 64;
inline constexpr std::size_t kWrappedKeySize = 44;

// Position in a gamma or feedback stream; "used" counts the bytes of the current gamma block already spent.
struct Gost28147Stream
{
    uint8_t reg[8];
    uint8_t gamma[8];
    uint32_t used;
};

// Substitution tables over 12-bit pieces of the round input (bits 0-11, 12-23 and 24-31): three look-ups per
// round instead of four, one XOR level less on a chain and a quarter fewer instructions per round. 33 KB, so they
// are not part of the cipher object: each thread keeps the last set it expanded (Gost28147::wideTables), and a
// caller with a chain of its own (the DSTU random generator) may keep a set beside it. Each entry is the piece
// substituted, in its place in the word and rotated by 11.
struct WideTables
{
    uint32_t low[4096];    // bits 0-11
    uint32_t middle[4096]; // bits 12-23
    uint32_t high[256];    // bits 24-31
};

void buildWideTables(const SBox& sbox, WideTables& out) noexcept;

// Bits 12-23 of t in one instruction (BEXTR, BMI1): inline assembly rather than the intrinsic, so that callers
// need no target attribute. Run only where kernelAvailable(Kernel::WideTable) says the instruction is there.
inline uint64_t wideMiddlePiece(uint64_t t) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    uint64_t piece;
    __asm__("bextr %2, %1, %0" : "=r"(piece) : "r"(t), "r"(uint64_t{0x0c0c}));
    return piece;
#else
    return (t >> 12) & 0xfff;
#endif
}

// y ^ rotl(S(x + k), 11) on the wide tables, combined for the shortest chain: y waits for one look-up, the other
// two for each other.
inline uint32_t wideRound(const WideTables& wide, uint32_t x, uint32_t k, uint32_t y) noexcept
{
    const uint64_t t = static_cast<uint32_t>(x + k);
    uint32_t p = y ^ wide.low[t & 0xfff];
    uint32_t q = wide.middle[wideMiddlePiece(t)] ^ wide.high[t >> 24];
#if defined(__GNUC__)
    __asm__("" : "+r"(p), "+r"(q));
#endif
    return p ^ q;
}

class Gost28147
{
public:
    Gost28147() noexcept; // default DSTU table, zero key
    explicit Gost28147(const SBox& sbox) noexcept;

    void setSBox(const SBox& sbox) noexcept;

    void setPackedSBox(const uint8_t* packed) noexcept { setSBox(SBox::fromPacked(packed)); }

    void setKey(const uint8_t* key) noexcept;
    void setKeyWords(const uint32_t* words) noexcept;
    void wipeKey() noexcept;

    void encryptBlock(const uint8_t* in, uint8_t* out) const noexcept;
    void decryptBlock(const uint8_t* in, uint8_t* out) const noexcept;
    void encryptEcb(uint8_t* data, std::size_t blocks) const noexcept;
    void decryptEcb(uint8_t* data, std::size_t blocks) const noexcept;

    // 32-bit MAC (16 rounds, output N1). The last partial block is padded with zeros; a message of at most
    // one block is followed by a zero block.
    uint32_t mac(const uint8_t* data, std::size_t length) const noexcept;

    // Counter gamma: C2 = 0x01010101 added mod 2^32 to N3, C1 = 0x01010104 mod 2^32-1 to N4, starting from the
    // encrypted vector. The same call encrypts and decrypts; lengths need not be whole blocks.
    void counterStart(Gost28147Stream& stream, const uint8_t* iv) const noexcept;
    // Restarts the stream at gamma block number `block` of the same vector.
    void counterSeek(Gost28147Stream& stream, const uint8_t* iv, uint64_t block) const noexcept;
    void counterApply(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept;

    // Gamma with feedback.
    static void cfbStart(Gost28147Stream& stream, const uint8_t* iv) noexcept;
    void cfbEncrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept;
    void cfbDecrypt(Gost28147Stream& stream, uint8_t* data, std::size_t length) const noexcept;

    // Key wrap of a 32-byte key under this object's key (the KEK): ICV = MAC(CEK); T = CFB(IV, CEK || ICV);
    // out = CFB(fixed vector, reverse(IV || T)), 44 bytes.
    void wrapKey(const uint8_t* contentKey, const uint8_t* iv, uint8_t* wrapped) const noexcept;
    // False when the integrity value does not match; contentKey is then cleared.
    bool unwrapKey(const uint8_t* wrapped, uint8_t* contentKey) const noexcept;

    // One 32-round encryption of the words (n1, n2) in place, for callers that work on words.
    void encryptWords(uint32_t& n1, uint32_t& n2) const noexcept;
    // Four blocks under four keys at once (the hash step's four encryptions); the object's key is unused.
    // With wide tables (from wideTables() of this object, on this thread) the rounds use them.
    void encryptFourKeys(const uint32_t (*keys)[8],
                         uint32_t* n1,
                         uint32_t* n2,
                         const WideTables* wide = nullptr) const noexcept;

    // This thread's wide tables for this object's substitution, expanded on first use, or null where the selected
    // kernel does not take them. Valid on the calling thread until it asks for another substitution's tables.
    const WideTables* wideTables() const noexcept;

private:
    // The three key orders: encryption's 32 rounds (K0..K7 three times, then K7..K0), decryption's 32 (K0..K7,
    // then K7..K0 three times) and the MAC's 16 (K0..K7 twice).
    enum class Rounds
    {
        Encrypt,
        Decrypt,
        Mac,
    };

    // The rounds over `Lanes` independent word pairs (a = N1, b = N2) at once, their chains interleaved; the
    // halves come back as the last round leaves them, without the final swap. OwnKeys: lane i runs under
    // keys[i] instead of the object's key.
    template <Rounds Order, int Lanes, bool OwnKeys>
    void rounds(const uint32_t (*keys)[8], uint32_t (&a)[Lanes], uint32_t (&b)[Lanes]) const noexcept;
    // The same rounds on the wide tables.
    template <Rounds Order, int Lanes, bool OwnKeys>
    void wideRounds(const WideTables& wide,
                    const uint32_t (*keys)[8],
                    uint32_t (&a)[Lanes],
                    uint32_t (&b)[Lanes]) const noexcept;
    // The key-order walk shared by both forms: half(k0, k1) runs one round on every lane's N2, then on its N1.
    template <Rounds Order, typename Half> static void walkRounds(Half&& half) noexcept;

    // Encrypts or decrypts whole blocks from in to out (which may be the same buffer) with the selected kernel.
    void cryptBlocks(Rounds order, const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept;
    template <Rounds Order> void tableBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept;
    template <Rounds Order>
    void wideBlocks(const WideTables& wide, const uint8_t* in, uint8_t* out, std::size_t blocks) const noexcept;

    // Encrypts `Lanes` independent word pairs at once.
    template <int Lanes, bool OwnKeys>
    void encryptLanes(const uint32_t (*keys)[8], uint32_t* n1, uint32_t* n2) const noexcept;

    uint32_t table_[4][256]; // substitution of each byte position, shifted into place and rotated by 11
    uint32_t key_[8];
};

static_assert(sizeof(Gost28147) == 4128);
static_assert(sizeof(Gost28147Stream) == 20);

} // namespace gost
