// The national adapter's DSTU 4145 operations, key agreement, key wrap and key-module delegation.

#include "CspTestSupport.h"
#include "outside/dstu4145/Dstu4145.h"
#include "provider/core/algorithms/CspParameters.h"

#include <array>
#include <cstring>
#include <vector>

using namespace national_test;

namespace {

using Field = std::array<uint8_t, 76>;

// Turns a big-endian hex string into the 76-byte little-endian field the adapter takes. An
// odd-length string first gets a leading zero. The bytes are then reversed into the low end, and
// the rest stays zero, so "123" becomes 01 23 and the field begins 23 01 00. The string must have
// at most 152 digits.
Field number(std::string_view hex)
{
    std::string padded(hex.size() % 2 ? "0" : "");
    padded += hex;
    const auto be = fromHex(padded);
    Field out{};
    for (std::size_t i = 0; i < be.size(); ++i) {
        out[i] = be[be.size() - 1 - i];
    }
    return out;
}

// Builds a finite point from affine hex coordinates and returns the curve's compressed form. A
// failed compression is recorded as a test failure, and the zero field is returned.
Field compressedPoint(const dstu4145::Curve& curve, std::string_view x, std::string_view y)
{
    dstu4145::Point p;
    p.infinity = false;
    p.x = number(x);
    p.y = number(y);
    Field out{};
    EXPECT_EQ(curve.compress(p, out), dstu4145::Status::Ok);
    return out;
}

// Buffers sized for the adapter's curve block and parameter block. As used below, the parameter
// block begins with the 76-byte compressed base point and holds a 32-bit order length at offset
// 152.
struct Blocks
{
    std::array<uint8_t, 100> curve{};
    std::array<uint8_t, 156> params{};
};

using CspDstu = CspFixture;

// Fills both blocks for the standard curve with that index, in the polynomial basis or the other
// one, and expects GetStandardCurve to return 1.
Blocks standard(nostrel::CSP& csp, bool polynomial, uint32_t index)
{
    Blocks b;
    CSPParametersObject* p = csp.parameters().object();
    EXPECT_EQ(p->ops->GetStandardCurve(p, polynomial ? 1 : 0, index, b.curve.data(), b.params.data()), 1);
    return b;
}

// Lays r and then s into the 152-byte signature, each as a 76-byte little-endian field from
// number.
std::vector<uint8_t> signature(std::string_view r, std::string_view s)
{
    std::vector<uint8_t> out(152);
    const Field rf = number(r);
    const Field sf = number(s);
    std::memcpy(out.data(), rf.data(), 76);
    std::memcpy(out.data() + 76, sf.data(), 76);
    return out;
}

TEST_F(CspDstu, PublishedSignaturesVerify)
{
    // The standard's worked example at m = 163 uses its own base point on the first curve.
    Blocks annex = standard(*csp, true, 0);
    // The library's own curve 0 is needed to compress points with the same curve parameters the
    // adapter uses.
    auto curve0 = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 0);
    const Field base = compressedPoint(
        *curve0, "72D867F93A93AC27DF9FF01AFFE74885C8C540420", "0224A9C3947852B97C5599D5F4AB81122ADC3FD9B");
    // Overwriting the first 76 bytes of the parameter block makes the adapter verify against the
    // annex's base point instead of the standard one.
    std::memcpy(annex.params.data(), base.data(), 76);
    // The same swap is made in a library domain, so the annex public key is compressed on the
    // curve that actually carries that base point.
    dstu4145::Domain domain = curve0->domain();
    domain.basePoint = base;
    auto annexCurve = dstu4145::Curve::create(domain);
    ASSERT_NE(annexCurve, nullptr);
    const Field annexQ = compressedPoint(
        *annexCurve, "57DE7FDE023FF929CB6AC785CE4B79CF64ABDC2DA", "3E85444324BCF06AD85ABF6AD7B5F34770532B9AA");
    const Field annexHash = number("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");

    Blocks m257 = standard(*csp, true, 6);
    auto curve6 = dstu4145::Curve::standard(dstu4145::Basis::Polynomial, 6);
    const Field peerQ = compressedPoint(*curve6,
                                        "AFF3EE09CB429284985849E20DE5742E194AA631490F62BA88702505629A6589",
                                        "1B34CEFAF64D56CAEC835CA0355AD54A321CA3803C4AC7B2E6C04861347D41B53");
    // This hash is used byte for byte as written. The annex hash instead goes through number and
    // is therefore byte-reversed.
    const auto peerHash = fromHex("4242475fc6fd704358b3a8299e5628357d6ccbe61f2e772a838a28634b214568");

    // Each case points into locals of this test, which stay alive for the whole loop.
    struct Case
    {
        const char* name;
        Blocks* blocks;
        const uint8_t* publicKey;
        const uint8_t* hash;
        std::vector<uint8_t> sig;
    } cases[] = {
        {"annex B.1",
         &annex,
         annexQ.data(),
         annexHash.data(),
         signature("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7", "21A97A2BC3F3EE5B1B6F7D53A77DAADE0B96F3CC3")},
        {"m = 257",
         &m257,
         peerQ.data(),
         peerHash.data(),
         signature("491FA1EF75EAEF75E1F20CF3918993AB37E06005EA8E204BC009A1FA61BB0FB2",
                   "0CCE4D36818DC839F6E108B71363203DD9E25AC581241BFBCFF6FDF45E935B6D")},
    };

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ops->DSTU4145Verify(
                      self, c.hash, c.blocks->curve.data(), c.blocks->params.data(), c.publicKey, c.sig.data()),
                  CSP_OK);
        // Flipping one bit inside r must give the signature error, not a parameter error.
        auto tampered = c.sig;
        tampered[3] ^= 0x10;
        EXPECT_EQ(ops->DSTU4145Verify(
                      self, c.hash, c.blocks->curve.data(), c.blocks->params.data(), c.publicKey, tampered.data()),
                  CSP_E_SIGNATURE);
        // Only 32 hash bytes are copied, the size every hash here has. Changing one bit of the
        // hash must also fail verification.
        auto otherHash = std::vector<uint8_t>(c.hash, c.hash + 32);
        otherHash[0] ^= 1;
        EXPECT_EQ(
            ops->DSTU4145Verify(
                self, otherHash.data(), c.blocks->curve.data(), c.blocks->params.data(), c.publicKey, c.sig.data()),
            CSP_E_SIGNATURE);
    }
}

TEST_F(CspDstu, GenerateSignVerifyAndCheckKeys)
{
    // Each case names a curve and the order length in bits that key generation is expected to
    // write back. The third case uses the other basis.
    struct Case
    {
        bool polynomial;
        uint32_t index;
        uint32_t orderLength;
    } cases[] = {{true, 0, 163}, {true, 6, 256}, {false, 1, 178}};

    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.polynomial) + "/" + std::to_string(c.index));
        Blocks b = standard(*csp, c.polynomial, c.index);
        // Zeroing the order length first shows that DSTU4145GenerateKey writes it, and that the
        // value is not just left over from GetStandardCurve.
        std::memset(b.params.data() + 152, 0, 4);
        Field d{};
        Field q{};
        ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), d.data(), q.data()), CSP_OK);
        uint32_t orderLength;
        std::memcpy(&orderLength, b.params.data() + 152, 4);
        EXPECT_EQ(orderLength, c.orderLength);
        const auto hash = byteRange(32, 0x21);
        std::vector<uint8_t> sig(152);
        ASSERT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), d.data(), sig.data()), CSP_OK);
        EXPECT_EQ(ops->DSTU4145Verify(self, hash.data(), b.curve.data(), b.params.data(), q.data(), sig.data()),
                  CSP_OK);

        EXPECT_EQ(ops->DSTU4145CheckKeyPair(self, b.curve.data(), b.params.data(), d.data(), q.data()), CSP_OK);
        // The alternate check is given a null public key and still succeeds from the private key
        // alone.
        EXPECT_EQ(ops->DSTU4145CheckKeyPairAlt(self, b.curve.data(), b.params.data(), d.data(), nullptr), CSP_OK);
        Field d2{};
        Field q2{};
        ASSERT_EQ(ops->DSTU4145GenerateKeyAlt(self, b.curve.data(), b.params.data(), d2.data(), q2.data()), CSP_OK);
        // A second, independent key pair gives q2. Pairing it with d is refused as a parameter
        // error, and a signature made with d does not verify under q2.
        EXPECT_EQ(ops->DSTU4145CheckKeyPair(self, b.curve.data(), b.params.data(), d.data(), q2.data()),
                  CSP_E_PARAMETERS);
        EXPECT_EQ(ops->DSTU4145Verify(self, hash.data(), b.curve.data(), b.params.data(), q2.data(), sig.data()),
                  CSP_E_SIGNATURE);
        EXPECT_EQ(ops->DSTU4145CheckParameters(self, b.curve.data(), b.params.data()), CSP_OK);
        EXPECT_EQ(ops->DSTU4145CheckParametersAlt(self, b.curve.data(), b.params.data()), CSP_OK);
    }
    // Damaged parameters are refused.
    Blocks bad = standard(*csp, true, 5);
    // A single flipped bit makes both the parameter check and key generation refuse the domain.
    bad.params[80] ^= 0x02; // the order
    EXPECT_EQ(ops->DSTU4145CheckParameters(self, bad.curve.data(), bad.params.data()), CSP_E_PARAMETERS);
    Field d{};
    Field q{};
    EXPECT_EQ(ops->DSTU4145GenerateKey(self, bad.curve.data(), bad.params.data(), d.data(), q.data()),
              CSP_E_PARAMETERS);
}

TEST_F(CspDstu, KeyAgreementEncryptsForThePeer)
{
    // Two key pairs on curve 6, one for each side of the agreement.
    Blocks b = standard(*csp, true, 6);
    Field da{}, qa{}, db{}, qb{};
    ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), da.data(), qa.data()), CSP_OK);
    ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), db.data(), qb.data()), CSP_OK);

    uint8_t ukm[8] = {};
    uint8_t mac[4] = {};
    const auto plain = byteRange(24, 0x61);
    auto data = plain;
    // A 12-byte data length is refused as a bad argument, while the 24-byte call below succeeds.
    EXPECT_EQ(
        ops->DSTU4145SharedSecret(
            self, b.curve.data(), b.params.data(), da.data(), qb.data(), ukm, nullptr, nullptr, data.data(), 12, mac),
        CSP_E_BAD_ARGUMENT);
    // The initiating side writes a UKM into ukm, encrypts data in place and writes the 4-byte mac.
    ASSERT_EQ(
        ops->DSTU4145SharedSecret(
            self, b.curve.data(), b.params.data(), da.data(), qb.data(), ukm, nullptr, nullptr, data.data(), 24, mac),
        CSP_OK);
    EXPECT_NE(toHex(ukm, 8), "0000000000000000") << "a fresh UKM";
    EXPECT_NE(data, plain);
    // The encrypted bytes are kept so the damaged-MAC case can start again from the same
    // ciphertext.
    auto copy = data;
    // The peer side swaps the keys, taking its private key and the initiator's public key. With
    // the UKM and MAC from the first call it restores the plaintext in place.
    ASSERT_EQ(
        ops->DSTU4145SharedSecretEx(
            self, b.curve.data(), b.params.data(), db.data(), qa.data(), ukm, nullptr, nullptr, data.data(), 24, mac),
        CSP_OK);
    EXPECT_EQ(data, plain);
    // One changed MAC bit gives CSP_E_MISMATCH. As the next check shows, the buffer is decrypted
    // anyway, so a caller must discard data on that error.
    mac[1] ^= 1;
    EXPECT_EQ(
        ops->DSTU4145SharedSecretEx(
            self, b.curve.data(), b.params.data(), db.data(), qa.data(), ukm, nullptr, nullptr, copy.data(), 24, mac),
        CSP_E_MISMATCH);
    EXPECT_EQ(copy, plain) << "decrypted in place even so";

    // Without a MAC the agreed secret itself comes back: exactly 32 bytes, the same on both sides.
    std::vector<uint8_t> sa(40, 0xcc), sb(40, 0xcc);
    // A zero length and a null mac select the raw-secret path. The 40-byte buffers pre-filled with
    // 0xcc show how far each call writes.
    ASSERT_EQ(
        ops->DSTU4145SharedSecret(
            self, b.curve.data(), b.params.data(), da.data(), qb.data(), ukm, nullptr, nullptr, sa.data(), 0, nullptr),
        CSP_OK);
    ASSERT_EQ(
        ops->DSTU4145SharedSecret(
            self, b.curve.data(), b.params.data(), db.data(), qa.data(), ukm, nullptr, nullptr, sb.data(), 0, nullptr),
        CSP_OK);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(toHex(sa.data() + 32, 8), "cccccccccccccccc");
}

TEST_F(CspDstu, KeyWrapBetweenTwoParties)
{
    // Both parties use curve 6 and get fresh key pairs from the seeded fixture adapter.
    Blocks b = standard(*csp, true, 6);
    Field da{}, qa{}, db{}, qb{};
    ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), da.data(), qa.data()), CSP_OK);
    ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), db.data(), qb.data()), CSP_OK);
    // The 64-byte UKM is passed with length 64 to every wrap and unwrap, and cek is the 32-byte
    // key being wrapped.
    const auto ukm = byteRange(64);
    const auto cek = byteRange(32, 0x80);
    // Each party wraps and unwraps with its own private key and the other's public key.
    auto wrap = [&](CSPObject* party, const Field& own, const Field& peer, uint8_t* wrappedOut) {
        // Wraps cek from the given party's side into wrappedOut, with the same null and zero
        // arguments on every call.
        return party->ops->WrapSharedKey(party,
                                         b.curve.data(),
                                         b.params.data(),
                                         own.data(),
                                         peer.data(),
                                         nullptr,
                                         ukm.data(),
                                         64,
                                         nullptr,
                                         0,
                                         cek.data(),
                                         nullptr,
                                         wrappedOut);
    };
    // Unwraps into keyOut with a chosen UKM, so the test can try a changed one.
    auto unwrap = [&](CSPObject* party,
                      const Field& own,
                      const Field& peer,
                      const std::vector<uint8_t>& ukmUsed,
                      const uint8_t* wrappedKey,
                      uint8_t* keyOut) {
        return party->ops->UnwrapSharedKey(party,
                                           b.curve.data(),
                                           b.params.data(),
                                           own.data(),
                                           peer.data(),
                                           nullptr,
                                           ukmUsed.data(),
                                           64,
                                           nullptr,
                                           0,
                                           wrappedKey,
                                           nullptr,
                                           keyOut);
    };
    // The wrapped form of the 32-byte key takes 44 bytes.
    uint8_t wrapped[44];
    ASSERT_EQ(wrap(self, da, qb, wrapped), CSP_OK);

    // The recipient's adapter needs no seeded generator to unwrap, but does to wrap.
    nostrel::CSP other(libraryFolder());
    // A second adapter on the same library folder plays the recipient. It is initialized here but
    // never seeded.
    ASSERT_EQ(other.object()->ops->Initialize(other.object()), CSP_OK);
    uint8_t back[32] = {};
    ASSERT_EQ(unwrap(other.object(), db, qa, ukm, wrapped, back), CSP_OK);
    // The recipient recovers exactly the 32 bytes the sender wrapped.
    EXPECT_EQ(toHex(back, 32), toHex(cek));
    EXPECT_EQ(wrap(other.object(), db, qa, wrapped), CSP_E_NOT_SEEDED);
    // Another UKM derives another key: the wrap does not open.
    auto otherUkm = ukm;
    otherUkm[0] ^= 1;
    // With a changed UKM the unwrap fails with CSP_E_OUTSIDE, not with a mismatch code.
    EXPECT_EQ(unwrap(other.object(), db, qa, otherUkm, wrapped, back), CSP_E_OUTSIDE);
}

TEST_F(CspDstu, KeyModuleTakesOverWithoutAPrivateKey)
{
    Blocks b = standard(*csp, true, 0);
    const auto hash = byteRange(32);
    std::vector<uint8_t> sig(152);
    Field q{};
    uint8_t out[32];
    // With no key module installed, signing with a null private key fails as not seeded.
    EXPECT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), nullptr, sig.data()),
              CSP_E_NOT_SEEDED);
    // KeyModuleQuery succeeds with no module and null arguments, while HashKey fails as not
    // seeded.
    EXPECT_EQ(ops->KeyModuleQuery(self, nullptr, nullptr, nullptr, nullptr), CSP_OK);
    EXPECT_EQ(ops->HashKey(self, nullptr, 0, nullptr, nullptr, out), CSP_E_NOT_SEEDED);

    ScriptedKeyModule module;
    // Once the scripted module is installed, signing with a null private key goes to it. calls[2]
    // is the counter that rises with each delegated signature and verification in this test.
    ops->SetKeyModule(self, &module.base);
    EXPECT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), nullptr, sig.data()), CSP_OK);
    EXPECT_EQ(module.calls[2], 1);
    // The module's answer decides the result: 0 becomes CSP_E_KEY_MODULE, and the next line
    // restores 1.
    module.answer = 0;
    EXPECT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), nullptr, sig.data()),
              CSP_E_KEY_MODULE);
    module.answer = 1;

    // The probe: an empty curve skips the parameters and asks the module directly.
    std::array<uint8_t, 100> emptyCurve{};
    std::array<uint8_t, 156> probe{};
    // An all-zero curve block makes the adapter probe the module with the number at offset 152 of
    // the parameter block, here 6.
    const uint32_t asked = 6;
    std::memcpy(probe.data() + 152, &asked, 4);
    EXPECT_EQ(ops->DSTU4145GenerateKeyAlt(self, emptyCurve.data(), probe.data(), nullptr, nullptr), CSP_OK);
    EXPECT_EQ(module.probedOperation, 6u);
    // When the module refuses the probe, key generation with the empty curve fails with
    // CSP_E_KEY_MODULE.
    module.probeAnswer = 0;
    EXPECT_EQ(ops->DSTU4145GenerateKey(self, emptyCurve.data(), probe.data(), nullptr, nullptr), CSP_E_KEY_MODULE);

    // Verification goes to the module when it accepts the probe, with the verification block.
    Field d{};
    // A real key pair and signature, made with the module still installed, for the verification
    // checks below.
    ASSERT_EQ(ops->DSTU4145GenerateKey(self, b.curve.data(), b.params.data(), d.data(), q.data()), CSP_OK);
    ASSERT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), d.data(), sig.data()), CSP_OK);
    // Resetting the counter shows whether the next verification is delegated.
    module.calls[2] = 0;
    EXPECT_EQ(ops->DSTU4145Verify(self, hash.data(), b.curve.data(), b.params.data(), q.data(), sig.data()), CSP_OK)
        << "refused probe: verified here";
    EXPECT_EQ(module.calls[2], 0);
    module.probeAnswer = 1;
    // Once the module accepts the probe, verification is delegated. Its answer of 0 then reports a
    // bad signature even though the signature is valid.
    module.answer = 0;
    EXPECT_EQ(ops->DSTU4145Verify(self, hash.data(), b.curve.data(), b.params.data(), q.data(), sig.data()),
              CSP_E_SIGNATURE);
    EXPECT_EQ(module.calls[2], 1);
    uint32_t marker;
    // The block the module receives holds the first 96 curve-block bytes, the marker 0xffffffff at
    // offset 96, and the 76-byte public key from offset 100.
    std::memcpy(&marker, module.lastBlock + 96, 4);
    EXPECT_EQ(marker, 0xffffffffu);
    EXPECT_EQ(toHex(module.lastBlock + 100, 76), toHex(q.data(), 76));
    EXPECT_EQ(toHex(module.lastBlock, 96), toHex(b.curve.data(), 96));
    module.answer = 1;

    int a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    EXPECT_EQ(ops->KeyModuleQuery(self, &a1, &a2, &a3, &a4), CSP_OK);
    // KeyModuleQuery passes the caller's pointers straight to the module.
    EXPECT_EQ(module.queryArguments[3], &a4);
    EXPECT_EQ(ops->HashKey(self, nullptr, 0, nullptr, nullptr, out), CSP_OK);
    // HashKey and the key-pair check with a null private key are counted by the module in slots 8
    // and 5.
    EXPECT_EQ(module.calls[8], 1);
    EXPECT_EQ(ops->DSTU4145CheckKeyPair(self, b.curve.data(), b.params.data(), nullptr, q.data()), CSP_OK);
    EXPECT_EQ(module.calls[5], 1);

    // The agreement without MAC asks the module first whether it agrees keys.
    uint8_t ukm[8] = {};
    std::vector<uint8_t> data(32);
    // The module refuses the probe for operation 3. The MAC-less agreement with a null private key
    // then becomes a bad argument, and the module's agreement slot is never called.
    module.probeAnswer = 0;
    EXPECT_EQ(
        ops->DSTU4145SharedSecret(
            self, b.curve.data(), b.params.data(), nullptr, q.data(), ukm, nullptr, nullptr, data.data(), 32, nullptr),
        CSP_E_BAD_ARGUMENT);
    EXPECT_EQ(module.probedOperation, 3u);
    EXPECT_EQ(module.calls[3], 0);
    // Removing the module brings back the unseeded error for signing without a private key.
    ops->SetKeyModule(self, nullptr);
    EXPECT_EQ(ops->DSTU4145Sign(self, hash.data(), b.curve.data(), b.params.data(), nullptr, sig.data()),
              CSP_E_NOT_SEEDED);
}

} // namespace
