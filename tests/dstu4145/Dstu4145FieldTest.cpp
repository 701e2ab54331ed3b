// Field arithmetic below the curve: the processor and portable carry-less paths agree, reduction is
// right for middle terms close to x^m, and the normal-basis field behaves as one.
#include "outside/dstu4145/BinaryField.h"
#include "outside/dstu4145/TableScan.h"
#include "tests/dstu4145/Dstu4145TestSupport.h"

#include <gtest/gtest.h>

namespace dstu4145::test {
namespace {

using detail::OnbField;
using detail::PbField;

template <int N> void compareKernels(TestRandom& random)
{
    for (int round = 0; round < 200; ++round) {
        std::uint64_t a[N], b[N], hw[2 * N], sw[2 * N];
        for (int i = 0; i < N; ++i) {
            a[i] = random.next();
            // In rounds 0 and 1 every limb of b is all ones, so every bit of a meets every bit of
            // b and each partial product is taken; the later rounds use random b.
            b[i] = round < 2 ? ~std::uint64_t{0} : random.next();
        }
        // Both products fill 2 * N limbs; the processor and portable results must match limb for
        // limb.
        detail::polyMulHw<N>(hw, a, b);
        detail::polyMulPortable<N>(sw, a, b);
        ASSERT_TRUE(std::equal(hw, hw + 2 * N, sw)) << "N " << N;
        // The wide kernel exists only up to kWideLimbs limbs, and the if constexpr keeps larger
        // instantiations from naming it at all.
        if constexpr (N <= detail::kWideLimbs) {
            if (kernelAvailable(Kernel::WideClmul)) {
                // One limb past the 2 * N product holds the sentinel 0x5a5a; finding it unchanged
                // afterwards shows the wide kernel writes no more than its 2 * N limbs.
                std::uint64_t wide[2 * N + 1];
                wide[2 * N] = 0x5a5a;
                detail::polyMulWide<N>(wide, a, b);
                ASSERT_TRUE(std::equal(wide, wide + 2 * N, sw)) << "wide N " << N;
                ASSERT_EQ(wide[2 * N], 0x5a5au) << "wide N " << N;
            }
        }
        // Squaring is compared on the same operand a, reusing the hw and sw buffers from the
        // product.
        detail::polySqrHw<N>(hw, a);
        detail::polySqrPortable<N>(sw, a);
        ASSERT_TRUE(std::equal(hw, hw + 2 * N, sw)) << "N " << N;
    }
}

TEST(Dstu4145Field, ProcessorAndPortableProductsAgree)
{
    // The comparison needs the processor path, so without the instruction there is nothing to
    // compare against.
    if (!hardwareCarrylessAvailable()) {
        GTEST_SKIP() << "no carry-less multiply instruction";
    }
    // One seeded stream serves every size in turn, so each instantiation draws later values of the
    // same sequence and the test stays deterministic.
    TestRandom random(1);
    compareKernels<1>(random);
    compareKernels<2>(random);
    compareKernels<3>(random);
    compareKernels<4>(random);
    compareKernels<5>(random);
    compareKernels<6>(random);
    compareKernels<7>(random);
    compareKernels<8>(random);
    compareKernels<9>(random);
    compareKernels<14>(random);
    compareKernels<18>(random);
}

// Whole operations on both paths: a signature with a fixed nonce and an agreement, in both bases.
TEST(Dstu4145Field, OperationsAgreeOnBothKernels)
{
    // The outputs of one pass, compared across kernels.
    struct Run
    {
        std::vector<std::uint8_t> sig, secret;
    };

    // Keys, nonce and hash are fixed fills, and signWithNonce takes the nonce e as given, so each
    // pass is deterministic and the portable and fast outputs can be compared byte for byte; the
    // shared secret pairs e with the public key of d.
    auto run = [](Basis basis, unsigned index) {
        const auto curve = Curve::standard(basis, index);
        std::vector<std::uint8_t> d(curve->orderBytes(), 0x11), e(curve->orderBytes(), 0x5A), hash(32, 0xC3);
        d.back() = 1;
        e.back() = 2;
        std::vector<std::uint8_t> pub(curve->fieldBytes());
        Run r{std::vector<std::uint8_t>(curve->signatureBytes()), std::vector<std::uint8_t>(curve->fieldBytes())};
        EXPECT_EQ(curve->publicKey(d, pub), Status::Ok);
        EXPECT_EQ(curve->signWithNonce(hash, d, e, r.sig), Status::Ok);
        EXPECT_EQ(curve->verify(hash, pub, r.sig), Status::Ok);
        EXPECT_EQ(curve->sharedSecret(e, pub, r.secret), Status::Ok);
        return r;
    };
    // Each pair is a basis and a standard curve index; three polynomial-basis curves and one
    // normal-basis curve.
    for (auto [basis, index] : {std::pair{Basis::Polynomial, 6u},
                                std::pair{Basis::Polynomial, 9u},
                                std::pair{Basis::Polynomial, 0u},
                                std::pair{Basis::OptimalNormal, 4u}}) {
        // The kernel choice is global state: the portable outputs are taken first as the
        // reference, then every available fast kernel is run over the same inputs.
        selectKernel(Kernel::Portable);
        const Run portable = run(basis, index);
        // Auto is checked too, since whatever it picks must agree with the portable result.
        for (const Kernel kernel : {Kernel::Auto, Kernel::Clmul, Kernel::WideClmul}) {
            if (!kernelAvailable(kernel)) {
                continue;
            }
            selectKernel(kernel);
            const Run fast = run(basis, index);
            EXPECT_EQ(fast.sig, portable.sig) << static_cast<int>(kernel);
            EXPECT_EQ(fast.secret, portable.secret) << static_cast<int>(kernel);
        }
        // Restores the default so later tests do not run on the last kernel chosen here.
        selectKernel(Kernel::Auto);
    }
}

// The secret-index table scan, wide and portable, against a plain look-up: every entry size the curves use and
// some around the register width, every index.
TEST(Dstu4145Field, TableScanPicksTheIndexedEntry)
{
    TestRandom random(64);
    // Entry widths in 64-bit words; each table has 64 entries of that width filled from the random
    // stream.
    for (std::size_t words : {1, 7, 8, 9, 10, 14, 16, 18, 20}) {
        const std::size_t count = 64;
        std::vector<std::uint64_t> table(count * words);
        for (auto& w : table) {
            w = random.next();
        }
        for (std::size_t index = 0; index < count; ++index) {
            // Each output buffer has one word past the entry, preset to 0xdeadbeef, which the
            // comparisons below leave out.
            std::vector<std::uint64_t> wide(words + 1, 0xdeadbeef), portable(words + 1, 0xdeadbeef);
            detail::scanTable(wide.data(), table.data(), count, words, index);
            detail::scanTablePortable(portable.data(), table.data(), count, words, index);
            // The expected entry is the plain slice of words [index * words, (index + 1) * words).
            const std::vector<std::uint64_t> expected(table.begin() + static_cast<std::ptrdiff_t>(index * words),
                                                      table.begin() + static_cast<std::ptrdiff_t>((index + 1) * words));
            ASSERT_EQ(std::vector<std::uint64_t>(wide.begin(), wide.end() - 1), expected) << words << " " << index;
            ASSERT_EQ(std::vector<std::uint64_t>(portable.begin(), portable.end() - 1), expected);
            // Nothing past the entry is written.
            ASSERT_EQ(wide.back(), 0xdeadbeefu);
        }
    }
}

// Bit-by-bit reference: a * b mod f.
std::vector<int>
referenceMulMod(const std::vector<int>& a, const std::vector<int>& b, const std::vector<unsigned>& f, unsigned m)
{
    // The product of two polynomials below degree m has degree at most 2m - 2, so 2m slots hold
    // it.
    std::vector<int> prod(2 * m, 0);
    for (unsigned i = 0; i < m; ++i) {
        for (unsigned j = 0; j < m; ++j) {
            prod[i + j] ^= a[i] & b[j];
        }
    }
    // Reduces from the top degree down using x^m = the sum of x^e for e in f: a set bit at degree
    // d is cleared and bits d - m + e are flipped. For m = 163 and f = {0, 7, 6, 3}, a bit at 170
    // flips bits 7, 14, 13 and 10. Flipped bits that still land at m or above lie below d and are
    // handled later in the same downward loop.
    for (unsigned d = 2 * m - 1; d >= m; --d) {
        if (prod[d] != 0) {
            for (unsigned e : f) {
                prod[d - m + e] ^= 1;
            }
            prod[d] = 0;
        }
    }
    prod.resize(m);
    return prod;
}

// Builds the run-time field for x^m + x^k + x^j + x^l + 1, or the trinomial x^m + x^k + 1 when j
// is 0, and checks 20 products bit by bit against referenceMulMod.
template <int N> void checkReduction(unsigned m, unsigned k, unsigned j, unsigned l)
{
    SCOPED_TRACE(testing::Message() << m << " " << k << " " << j << " " << l);
    const PbField<N> field(m, k, j, l);
    // The exponent list for the reference omits m, since the reference clears the x^m term itself.
    std::vector<unsigned> f{0, k};
    if (j != 0) {
        f.push_back(j);
        f.push_back(l);
    }
    // The seed m + k gives each field its own stream.
    TestRandom random(m + k);
    for (int round = 0; round < 20; ++round) {
        typename PbField<N>::Elem a{}, b{}, r{};
        std::vector<int> ab(m), bb(m);
        for (unsigned i = 0; i < m; ++i) {
            ab[i] = static_cast<int>(random.next() & 1);
            // In round 0, b has all m bits set, so the product touches every reduction path at
            // once.
            bb[i] = round == 0 ? 1 : static_cast<int>(random.next() & 1);
            // Bit i goes to limb i / 64 at position i % 64, the layout the field elements use.
            a[i / 64] |= static_cast<std::uint64_t>(ab[i]) << (i % 64);
            b[i / 64] |= static_cast<std::uint64_t>(bb[i]) << (i % 64);
        }
        field.mul(r, a, b);
        const auto expected = referenceMulMod(ab, bb, f, m);
        for (unsigned i = 0; i < 64 * N; ++i) {
            const int bit = static_cast<int>((r[i / 64] >> (i % 64)) & 1);
            // Bits at m and above up to the last limb must all be cleared by the reduction.
            ASSERT_EQ(bit, i < m ? expected[i] : 0) << "bit " << i;
        }
    }
}

TEST(Dstu4145Field, ReductionByTrinomialsAndPentanomials)
{
    checkReduction<3>(163, 7, 6, 3);
    checkReduction<3>(167, 6, 0, 0);
    checkReduction<5>(257, 12, 0, 0);
    checkReduction<7>(431, 5, 3, 1);
    // The reciprocal polynomials are irreducible too; their middle terms sit just below x^m.
    checkReduction<3>(163, 160, 157, 156);
    // 167 - 6 = 161, the reciprocal of the trinomial above.
    checkReduction<3>(167, 161, 0, 0);
    // 257 - 12 = 245, the reciprocal of the 257 trinomial.
    checkReduction<5>(257, 245, 0, 0);
    // Widths no recommended curve uses: a middle term above x^64 and the widest field.
    checkReduction<7>(409, 87, 0, 0);
    // 571 bits need 9 limbs, the widest size compareKernels covers below 14.
    checkReduction<9>(571, 10, 5, 2);
}

// Every compiled field on every kernel against the run-time field on the portable kernel: random elements,
// the extremes (zero, the unity, all m bits set) and, where the top limb holds one bit, both values of it.
template <int N, unsigned M, unsigned K, unsigned J, unsigned Lo> void checkCompiledField()
{
    SCOPED_TRACE(testing::Message() << "m " << M);
    using Fixed = detail::FixedPbField<N, M, K, J, Lo>;
    // The compiled field takes its polynomial as template arguments; the run-time field with the
    // same parameters is the reference.
    const Fixed fixed;
    const PbField<N> reference(M, K, J, Lo);
    TestRandom random(M);
    std::vector<typename Fixed::Elem> values;
    // all has bits 0 to M - 1 set; masking random limbs by it keeps every value inside the field.
    typename Fixed::Elem all{};
    for (unsigned i = 0; i < M; ++i) {
        all[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // The first three values are zero, the unity and all m bits set.
    values.push_back({});
    values.push_back(reference.one());
    values.push_back(all);
    for (int i = 0; i < 40; ++i) {
        typename Fixed::Elem e{};
        for (int w = 0; w < N; ++w) {
            e[static_cast<std::size_t>(w)] = random.next() & all[static_cast<std::size_t>(w)];
        }
        // The first four random values force the top limb either to all its valid bits or to zero;
        // for M = 257 the top limb holds only bit 256, so both values of that bit are tried.
        if (i < 4) {
            e[N - 1] = i % 2 == 0 ? all[N - 1] : 0;
        }
        values.push_back(e);
    }
    for (const Kernel kernel : {Kernel::Portable, Kernel::Clmul, Kernel::WideClmul}) {
        if (!kernelAvailable(kernel)) {
            continue;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& a = values[i];
            // The partner index (i * 7 + 3) mod the count pairs each value with another; with 43
            // values, value 0 pairs with value 3 and value 6 with value 2, the all-ones element.
            const auto& b = values[(i * 7 + 3) % values.size()];
            typename Fixed::Elem want{}, wantSq{}, got{}, gotSq{};
            // The reference is computed on the portable kernel each time, because the kernel
            // setting is global and the compiled field runs on whichever is selected.
            selectKernel(Kernel::Portable);
            reference.mul(want, a, b);
            reference.sqr(wantSq, a);
            selectKernel(kernel);
            fixed.mul(got, a, b);
            fixed.sqr(gotSq, a);
            ASSERT_EQ(got, want) << "kernel " << static_cast<int>(kernel) << " value " << i;
            ASSERT_EQ(gotSq, wantSq) << "kernel " << static_cast<int>(kernel) << " value " << i;
        }
    }
    // Puts the global kernel back to its default.
    selectKernel(Kernel::Auto);
}

TEST(Dstu4145Field, CompiledFieldsAgreeWithTheRunTimeField)
{
    // Each field uses ceil(M / 64) limbs: 163 to 191 bits need 3, 233 needs 4, 257 and 307 need 5,
    // 367 needs 6 and 431 needs 7.
    checkCompiledField<3, 163, 7, 6, 3>();
    checkCompiledField<3, 167, 6, 0, 0>();
    checkCompiledField<3, 173, 10, 2, 1>();
    checkCompiledField<3, 179, 4, 2, 1>();
    checkCompiledField<3, 191, 9, 0, 0>();
    checkCompiledField<4, 233, 9, 4, 1>();
    checkCompiledField<5, 257, 12, 0, 0>();
    checkCompiledField<5, 307, 8, 4, 2>();
    checkCompiledField<6, 367, 21, 0, 0>();
    checkCompiledField<7, 431, 5, 3, 1>();
}

// Squaring in a normal basis rotates the coordinates; the unity is all ones.
TEST(Dstu4145Field, NormalBasisSquaringRotates)
{
    const unsigned m = 173;
    const OnbField<6> field(m);
    TestRandom random(173);
    for (int round = 0; round < 10; ++round) {
        // m random bits packed into the stored form, bit i in byte i / 8 at position i % 8.
        Bytes stored{};
        for (unsigned i = 0; i < m; ++i) {
            stored[i / 8] |= static_cast<std::uint8_t>((random.next() & 1) << (i % 8));
        }
        OnbField<6>::Elem a{}, sq{}, prod{};
        // Any m-bit pattern must be accepted as an element.
        ASSERT_TRUE(field.fromStored(stored, a));
        field.sqr(sq, a);
        Bytes out{};
        field.toStored(sq, out);
        // Coefficient of beta^(2^i) moves to beta^(2^(i+1)): stored bit k moves to k - 1, bit 0 to m - 1.
        for (unsigned k = 0; k < m; ++k) {
            // Stored bit k takes the old bit k + 1; for k = m - 1 this wraps to stored bit 0.
            const unsigned from = (k + 1) % m;
            EXPECT_EQ((out[k / 8] >> (k % 8)) & 1, (stored[from / 8] >> (from % 8)) & 1) << k;
        }
        // A general product of a with itself must equal the dedicated squaring.
        field.mul(prod, a, a);
        EXPECT_EQ(prod, sq);
        // Multiplying by the field's unity must return a unchanged.
        field.mul(prod, a, field.one());
        EXPECT_EQ(prod, a);
    }
}

} // namespace
} // namespace dstu4145::test
