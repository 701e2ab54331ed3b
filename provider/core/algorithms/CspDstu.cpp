// DSTU 4145 operations of the national adapter and their delegation to a key module.

#include "provider/core/algorithms/AdapterSupport.h"
#include "provider/core/algorithms/Csp.h"

#include <cstring>
#include <new>

namespace nostrel {

namespace {

// Offset of orderLength inside a CSPParamBlock. Every path that reads the order length back writes
// it at params + kOrderLengthOffset, so params must point to a writable, full parameter block even
// though it was only passed in as input.
constexpr std::size_t kOrderLengthOffset = offsetof(CSPParamBlock, orderLength);
// Offset of the field degree m inside a CSPCurveBlock. generateKey reads it straight from the
// caller's curve bytes to spot a zero-degree curve.
constexpr std::size_t kDegreeOffset = offsetof(CSPCurveBlock, m);

// A DSTU 4145 state released on every path.
class DstuState
{
public:
    // Acquires the state with the given mode and a second argument of 0. The result may be null,
    // so callers test operator bool before calling get().
    DstuState(QuillonFn_DSTU4145AcquireState acquire, QuillonFn_DSTU4145ReleaseState release, int32_t mode)
        : state_(acquire(mode, 0))
        , release_(release)
    {}

    // Releases the state only if acquisition succeeded. Scope exit therefore frees the state on
    // every early return in the methods below.
    ~DstuState()
    {
        if (state_) {
            release_(state_);
        }
    }

    // Copying is deleted so that exactly one object owns each acquired state and release runs once
    // for it.
    DstuState(const DstuState&) = delete;
    DstuState& operator=(const DstuState&) = delete;

    void* get() const noexcept { return state_; }

    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    void* state_;
    QuillonFn_DSTU4145ReleaseState release_;
};

// Holds a derived shared secret. It starts zeroed and is wiped in the destructor, so the secret is
// cleared on every return, including failure returns right after derivation.
struct Secret
{
    uint8_t bytes[CSP_SHARED_SECRET_SIZE] = {};

    ~Secret() { adapter::wipe(bytes, sizeof bytes); }
};

} // namespace

// Loads curve and params into a fresh state of the given mode, then writes the library's order
// length back into params. A failed acquire gives CSP_E_STATE and a rejected curve or params gives
// CSP_E_PARAMETERS. readFailure lets each caller pick the code for a failed read-back:
// viaKeyModule passes CSP_E_PARAMETERS, while generateKey and checkKeyPair pass CSP_E_OUTSIDE.
int32_t CSP::keyModuleParameters(const uint8_t* curve, uint8_t* params, int32_t mode, int32_t readFailure)
{
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, mode);
    if (!state) {
        return CSP_E_STATE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)) {
        return CSP_E_PARAMETERS;
    }
    if (!q_.DSTU4145GetStateParameters(state.get(), params + kOrderLengthOffset, QUILLON_DSTU_ORDER_LENGTH)) {
        return readFailure;
    }
    return CSP_OK;
}

// Shared delegation for operations whose private key lives in the key module. The module must be
// set, then curve and params are validated locally (mode 0) and params gets its order length. Only
// then does call run; its truthy result maps to CSP_OK and anything else to CSP_E_KEY_MODULE. The
// local state is already released when call runs.
template <typename F> int32_t CSP::viaKeyModule(const uint8_t* curve, uint8_t* params, F&& call)
{
    if (!keyModule_) {
        return CSP_E_NOT_SEEDED;
    }
    if (int32_t result = keyModuleParameters(curve, params, 0, CSP_E_PARAMETERS); result != CSP_OK) {
        return result;
    }
    return call(*keyModule_->ops) ? CSP_OK : CSP_E_KEY_MODULE;
}

int32_t CSP::SetKeyModule(CSPKeyModule* module)
{
    // Stores the pointer as given. A null module switches the delegating paths back to
    // CSP_E_NOT_SEEDED, and kKeyModuleSet is kept in step with whether a module is present.
    keyModule_ = module;
    if (module) {
        flags_ |= kKeyModuleSet;
    } else {
        flags_ &= ~kKeyModuleSet;
    }
    return CSP_OK;
}

int32_t CSP::DSTU4145Sign(
    const uint8_t* hash, const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, uint8_t* signatureOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // The generator is checked before the key-module branch, so an unseeded object also refuses
    // module-held signing.
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    // A null private key means the key is held by the key module. The module receives the caller's
    // hash and signatureOut directly.
    if (!privateKey) {
        return viaKeyModule(curve, params, [&](const CSPKeyModuleOperations& module) {
            return module.Sign(keyModule_, curve, params, hash, signatureOut);
        });
    }
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, 0);
    if (!state) {
        return CSP_E_STATE;
    }
    // Curve, parameters and private key are loaded first. A rejection of any of them is reported
    // as a parameter error.
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)
        || !q_.DSTU4145SetStateParameters(state.get(), privateKey, QUILLON_DSTU_PRIVATE_KEY)) {
        return CSP_E_PARAMETERS;
    }
    // The generator, then the hash, must be in the state before signing. Failures from here on,
    // including reading back the signature and the order length, are reported as CSP_E_OUTSIDE
    // rather than as parameter errors.
    if (!q_.DSTU4145SetStateParameters(state.get(), generator_, QUILLON_DSTU_GENERATOR)
        || !q_.DSTU4145SetStateParameters(state.get(), hash, QUILLON_DSTU_HASH) || !q_.DSTU4145SignHash(state.get())
        || !q_.DSTU4145GetStateParameters(state.get(), signatureOut, QUILLON_DSTU_SIGNATURE)
        || !q_.DSTU4145GetStateParameters(state.get(), params + kOrderLengthOffset, QUILLON_DSTU_ORDER_LENGTH)) {
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

int32_t CSP::DSTU4145Verify(
    const uint8_t* hash, const uint8_t* curve, uint8_t* params, const uint8_t* publicKey, const uint8_t* signature)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // With a key module set, the module path is tried first, but only if the probe below succeeds
    // and the block can be allocated. Otherwise verification falls through to the local state
    // path.
    if (keyModule_) {
        // The probe is a DSTU4145GenerateKeyAlt call through the object's table, with a zeroed
        // curve block and a parameter block whose orderLength is 2. Only a CSP_OK answer selects
        // the module path.
        uint8_t probeCurve[CSP_CURVE_BLOCK_SIZE] = {};
        CSPParamBlock probeParams{};
        probeParams.orderLength = 2;
        if (table().DSTU4145GenerateKeyAlt(
                object(), probeCurve, reinterpret_cast<uint8_t*>(&probeParams), nullptr, nullptr)
            == CSP_OK) {
            // On this path a parameter failure is reported as CSP_E_STATE, not as the
            // CSP_E_PARAMETERS the local path returns.
            if (keyModuleParameters(curve, params, 0, CSP_E_PARAMETERS) != CSP_OK) {
                return CSP_E_STATE;
            }
            // nothrow allocation: a null block skips the module path instead of throwing.
            auto* block = new (std::nothrow) CSPVerificationBlock();
            if (block) {
                // The block is filled with the leading curve bytes up to marker, then marker is
                // set to all ones, then CSP_PUBLIC_KEY_SIZE bytes of the public key. The block is
                // passed to the module in place of the curve.
                std::memcpy(block, curve, offsetof(CSPVerificationBlock, marker));
                block->marker = 0xffffffffu;
                std::memcpy(block->publicKey, publicKey, CSP_PUBLIC_KEY_SIZE);
                const int32_t ok = keyModule_->ops->Sign(
                    keyModule_, reinterpret_cast<const uint8_t*>(block), params, hash, const_cast<uint8_t*>(signature));
                // The block is freed before the result is mapped, so no path leaks it.
                delete block;
                return ok ? CSP_OK : CSP_E_SIGNATURE;
            }
        }
    }
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, 0);
    if (!state) {
        return CSP_E_STATE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)
        || !q_.DSTU4145SetStateParameters(state.get(), publicKey, QUILLON_DSTU_PUBLIC_KEY)
        || !q_.DSTU4145SetStateParameters(state.get(), signature, QUILLON_DSTU_SIGNATURE)) {
        return CSP_E_PARAMETERS;
    }
    // A rejected hash is reported as CSP_E_OUTSIDE, unlike the four inputs above.
    if (!q_.DSTU4145SetStateParameters(state.get(), hash, QUILLON_DSTU_HASH)) {
        return CSP_E_OUTSIDE;
    }
    return q_.DSTU4145VerifySignature(state.get()) ? CSP_OK : CSP_E_SIGNATURE;
}

int32_t CSP::DSTU4145SharedSecret(const uint8_t* curve,
                                  uint8_t* params,
                                  const uint8_t* privateKey,
                                  const uint8_t* peerPublicKey,
                                  uint8_t* ukm,
                                  const uint8_t* sbox,
                                  const uint8_t* agreementInput,
                                  uint8_t* data,
                                  uint32_t length,
                                  uint8_t* macOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // The data length must be a whole number of 8-byte blocks. For example, 24 passes and 20
    // returns CSP_E_BAD_ARGUMENT before anything is generated.
    if (length % 8) {
        return CSP_E_BAD_ARGUMENT;
    }
    // When a MAC is wanted, a fresh CSP_UKM_SIZE-byte UKM is written into the caller's ukm buffer
    // before either path runs. ukm must then be writable, and the random value is what both sides
    // use.
    if (macOut) {
        const int32_t rc = table().GetRandom(object(), ukm, CSP_UKM_SIZE);
        if (rc != CSP_OK) {
            return rc;
        }
    }
    if (!privateKey) {
        if (!keyModule_) {
            return CSP_E_NOT_SEEDED;
        }
        // Without a MAC, the module path also requires the same kind of probe as DSTU4145Verify,
        // with orderLength 3. If the probe fails, the call is refused as a bad argument.
        if (!macOut) {
            uint8_t probeCurve[CSP_CURVE_BLOCK_SIZE] = {};
            CSPParamBlock probeParams{};
            probeParams.orderLength = 3;
            if (table().DSTU4145GenerateKeyAlt(
                    object(), probeCurve, reinterpret_cast<uint8_t*>(&probeParams), nullptr, nullptr)
                != CSP_OK) {
                return CSP_E_BAD_ARGUMENT;
            }
        }
        return viaKeyModule(curve, params, [&](const CSPKeyModuleOperations& module) {
            return module.SharedSecret(keyModule_, curve, params, peerPublicKey, ukm, data, length, macOut);
        });
    }
    Secret secret;
    if (!q_.ECDHCalculateSharedKey(curve, params, privateKey, peerPublicKey, ukm, sbox, agreementInput, secret.bytes)) {
        return CSP_E_OUTSIDE;
    }
    // Without a MAC, the raw secret is returned: data receives CSP_SHARED_SECRET_SIZE bytes
    // whatever length says, so it must be at least that large.
    if (!macOut) {
        std::memcpy(data, secret.bytes, sizeof secret.bytes);
        return CSP_OK;
    }
    // With a MAC, data is encrypted in place under the secret as password key and the MAC goes to
    // macOut. The tail length reported back is not used here.
    uint32_t tailLength = 0;
    return table().GOST28147EncryptWithPassword(
        object(), data, length, sbox, nullptr, macOut, nullptr, &tailLength, nullptr, secret.bytes);
}

int32_t CSP::DSTU4145SharedSecretEx(const uint8_t* curve,
                                    uint8_t* params,
                                    const uint8_t* privateKey,
                                    const uint8_t* peerPublicKey,
                                    const uint8_t* ukm,
                                    const uint8_t* sbox,
                                    const uint8_t* agreementInput,
                                    uint8_t* data,
                                    uint32_t length,
                                    const uint8_t* mac)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // Same 8-byte block rule as DSTU4145SharedSecret. Here ukm is only read, so it must carry the
    // value the sender generated.
    if (length % 8) {
        return CSP_E_BAD_ARGUMENT;
    }
    if (!privateKey) {
        return viaKeyModule(curve, params, [&](const CSPKeyModuleOperations& module) {
            return module.SharedSecretEx(keyModule_, curve, params, peerPublicKey, ukm, data, length, mac);
        });
    }
    Secret secret;
    if (!q_.ECDHCalculateSharedKey(curve, params, privateKey, peerPublicKey, ukm, sbox, agreementInput, secret.bytes)) {
        return CSP_E_OUTSIDE;
    }
    // Decrypts data in place under the derived secret and checks it against mac. The decrypt
    // call's result code is returned unchanged.
    return table().GOST28147DecryptWithPassword(
        object(), data, length, sbox, nullptr, mac, nullptr, 0, nullptr, secret.bytes);
}

int32_t CSP::DSTU4145CheckParameters(const uint8_t* curve, uint8_t* params)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    // Parameter checking uses a mode-1 state. The generator is loaded before the curve, and a
    // failure there is CSP_E_OUTSIDE.
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, 1);
    if (!state) {
        return CSP_E_STATE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), generator_, QUILLON_DSTU_GENERATOR)) {
        return CSP_E_OUTSIDE;
    }
    // On success params also receives the library's order length.
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)
        || !q_.DSTU4145GetStateParameters(state.get(), params + kOrderLengthOffset, QUILLON_DSTU_ORDER_LENGTH)) {
        return CSP_E_PARAMETERS;
    }
    return CSP_OK;
}

int32_t CSP::DSTU4145CheckParametersAlt(const uint8_t* curve, uint8_t* params)
{
    // Forwards through the object's own operations table rather than to the local state code
    // above.
    return table().DSTU4145CheckParameters(object(), curve, params);
}

int32_t
CSP::generateKey(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut, int module)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    // A null privateKeyOut asks the key module to create and keep the private key. Only
    // publicKeyOut is filled.
    if (!privateKeyOut) {
        if (!keyModule_) {
            return CSP_E_NOT_SEEDED;
        }
        uint32_t degree;
        // Copied through memcpy because curve is a byte pointer with no alignment guarantee for a
        // uint32_t.
        std::memcpy(&degree, curve + kDegreeOffset, sizeof degree);
        // A zero field degree is the key-module probe: the parameters are not looked at.
        if (degree != 0) {
            if (int32_t result = keyModuleParameters(curve, params, 0, CSP_E_OUTSIDE); result != CSP_OK) {
                return result;
            }
        }
        // module 0, from DSTU4145GenerateKey, selects GenerateKey; any other value, such as 1 from
        // the Alt entry, selects GenerateKeyAlt.
        const auto op = module == 0 ? keyModule_->ops->GenerateKey : keyModule_->ops->GenerateKeyAlt;
        return op(keyModule_, curve, params, publicKeyOut) ? CSP_OK : CSP_E_KEY_MODULE;
    }
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, 0);
    if (!state) {
        return CSP_E_STATE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)) {
        return CSP_E_PARAMETERS;
    }
    // One state holds curve, parameters and generator. It generates the pair, and the private key,
    // public key and order length are then read back in that order.
    if (!q_.DSTU4145SetStateParameters(state.get(), generator_, QUILLON_DSTU_GENERATOR)
        || !q_.DSTU4145GenerateParameters(state.get(), QUILLON_DSTU_KEY_PAIR)
        || !q_.DSTU4145GetStateParameters(state.get(), privateKeyOut, QUILLON_DSTU_PRIVATE_KEY)
        || !q_.DSTU4145GetStateParameters(state.get(), publicKeyOut, QUILLON_DSTU_PUBLIC_KEY)
        || !q_.DSTU4145GetStateParameters(state.get(), params + kOrderLengthOffset, QUILLON_DSTU_ORDER_LENGTH)) {
        return CSP_E_OUTSIDE;
    }
    return CSP_OK;
}

int32_t CSP::DSTU4145GenerateKey(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut)
{
    return generateKey(curve, params, privateKeyOut, publicKeyOut, 0);
}

int32_t
CSP::DSTU4145GenerateKeyAlt(const uint8_t* curve, uint8_t* params, uint8_t* privateKeyOut, uint8_t* publicKeyOut)
{
    return generateKey(curve, params, privateKeyOut, publicKeyOut, 1);
}

int32_t CSP::checkKeyPair(
    const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey, int module)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    if (!privateKey) {
        if (!keyModule_) {
            return CSP_E_NOT_SEEDED;
        }
        // Unlike the other delegating paths, parameters are checked here with a mode-1 state. A
        // failed order-length read gives CSP_E_OUTSIDE.
        if (int32_t result = keyModuleParameters(curve, params, 1, CSP_E_OUTSIDE); result != CSP_OK) {
            return result;
        }
        // 5 selects CheckKeyPair and any other value, such as the 6 from the Alt entry, selects
        // CheckKeyPairAlt. Only the public key reaches the module.
        const auto op = module == 5 ? keyModule_->ops->CheckKeyPair : keyModule_->ops->CheckKeyPairAlt;
        return op(keyModule_, curve, params, publicKey) ? CSP_OK : CSP_E_KEY_MODULE;
    }
    // The local check mirrors DSTU4145CheckParameters (mode 1, generator first), then loads the
    // private key.
    DstuState state(q_.DSTU4145AcquireState, q_.DSTU4145ReleaseState, 1);
    if (!state) {
        return CSP_E_STATE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), generator_, QUILLON_DSTU_GENERATOR)) {
        return CSP_E_OUTSIDE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), curve, QUILLON_DSTU_CURVE)
        || !q_.DSTU4145SetStateParameters(state.get(), params, QUILLON_DSTU_PARAMETERS)) {
        return CSP_E_PARAMETERS;
    }
    if (!q_.DSTU4145GetStateParameters(state.get(), params + kOrderLengthOffset, QUILLON_DSTU_ORDER_LENGTH)) {
        return CSP_E_OUTSIDE;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), privateKey, QUILLON_DSTU_PRIVATE_KEY)) {
        return CSP_E_PARAMETERS;
    }
    // With no public key, success only means the private key was accepted for these parameters.
    if (!publicKey) {
        return CSP_OK;
    }
    if (!q_.DSTU4145SetStateParameters(state.get(), publicKey, QUILLON_DSTU_PUBLIC_KEY)) {
        return CSP_E_PARAMETERS;
    }
    uint8_t computed[CSP_PUBLIC_KEY_SIZE] = {};
    // The generator is set again before deriving the public key from the loaded private key into a
    // local buffer.
    if (!q_.DSTU4145SetStateParameters(state.get(), generator_, QUILLON_DSTU_GENERATOR)
        || !q_.DSTU4145GenerateParameters(state.get(), QUILLON_DSTU_PUBLIC_FROM_PRIVATE)
        || !q_.DSTU4145GetStateParameters(state.get(), computed, QUILLON_DSTU_PUBLIC_KEY)) {
        return CSP_E_OUTSIDE;
    }
    // The comparison covers CSP_PUBLIC_KEY_SIZE bytes, and a mismatch is reported as a parameter
    // error.
    return std::memcmp(computed, publicKey, sizeof computed) == 0 ? CSP_OK : CSP_E_PARAMETERS;
}

int32_t
CSP::DSTU4145CheckKeyPair(const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey)
{
    return checkKeyPair(curve, params, privateKey, publicKey, 5);
}

int32_t
CSP::DSTU4145CheckKeyPairAlt(const uint8_t* curve, uint8_t* params, const uint8_t* privateKey, const uint8_t* publicKey)
{
    return checkKeyPair(curve, params, privateKey, publicKey, 6);
}

int32_t
CSP::HashKey(const uint8_t* key, uint32_t keyBits, const uint8_t* sbox, const uint8_t* startHash, uint8_t* hashOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // A null key hashes the key held by the key module. sbox and startHash are not passed on.
    if (!key) {
        if (!keyModule_) {
            return CSP_E_NOT_SEEDED;
        }
        return keyModule_->ops->HashKey(keyModule_, hashOut) ? CSP_OK : CSP_E_KEY_MODULE;
    }
    // keyBits is truncated to whole bytes: 256 gives 32 bytes, and 257 also gives 32, so a
    // trailing partial byte is not hashed.
    return table().GOST34311Hash(object(), key, keyBits / 8, sbox, startHash, hashOut);
}

int32_t CSP::KeyModuleQuery(void* argument1, void* argument2, void* argument3, void* argument4)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    // With no module set, the query succeeds without touching any argument.
    if (!keyModule_) {
        return CSP_OK;
    }
    return keyModule_->ops->Query(keyModule_, argument1, argument2, argument3, argument4) ? CSP_OK : CSP_E_KEY_MODULE;
}

int32_t CSP::WrapSharedKey(const uint8_t* curve,
                           uint8_t* params,
                           const uint8_t* privateKey,
                           const uint8_t* peerPublicKey,
                           const uint8_t* kdfSBox,
                           const uint8_t* ukm,
                           uint32_t ukmLength,
                           const uint8_t* sharedInfo,
                           uint32_t sharedInfoLength,
                           const uint8_t* contentKey,
                           const uint8_t* wrapSBox,
                           uint8_t* wrappedKeyOut)
{
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!generator_) {
        return CSP_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule(curve, params, [&](const CSPKeyModuleOperations& module) {
            return module.WrapSharedKey(keyModule_,
                                        curve,
                                        params,
                                        peerPublicKey,
                                        kdfSBox,
                                        ukm,
                                        ukmLength,
                                        sharedInfo,
                                        contentKey,
                                        wrapSBox,
                                        wrappedKeyOut);
        });
    }
    Secret secret;
    // The shared key is derived with the UA variant, which takes the UKM and shared info with
    // their lengths, into a Secret that is wiped on every return.
    if (!q_.ECDHUACalculateSharedKey(curve,
                                     params,
                                     privateKey,
                                     peerPublicKey,
                                     kdfSBox,
                                     ukm,
                                     ukmLength,
                                     sharedInfo,
                                     sharedInfoLength,
                                     secret.bytes)) {
        return CSP_E_OUTSIDE;
    }
    // Wraps contentKey under the derived key with wrapSBox. generator_ is handed to the wrap,
    // which is why it is required above even for the module path.
    return q_.GOST28147WrapSharedKey(secret.bytes, contentKey, wrapSBox, nullptr, generator_, wrappedKeyOut)
               ? CSP_OK
               : CSP_E_OUTSIDE;
}

int32_t CSP::UnwrapSharedKey(const uint8_t* curve,
                             uint8_t* params,
                             const uint8_t* privateKey,
                             const uint8_t* peerPublicKey,
                             const uint8_t* kdfSBox,
                             const uint8_t* ukm,
                             uint32_t ukmLength,
                             const uint8_t* sharedInfo,
                             uint32_t sharedInfoLength,
                             const uint8_t* wrappedKey,
                             const uint8_t* wrapSBox,
                             uint8_t* contentKeyOut)
{
    // Unlike wrapping, unwrapping does not require the generator.
    if (!isInitialised()) {
        return CSP_E_NOT_INITIALISED;
    }
    if (!privateKey) {
        return viaKeyModule(curve, params, [&](const CSPKeyModuleOperations& module) {
            return module.UnwrapSharedKey(keyModule_,
                                          curve,
                                          params,
                                          peerPublicKey,
                                          kdfSBox,
                                          ukm,
                                          ukmLength,
                                          sharedInfo,
                                          wrappedKey,
                                          wrapSBox,
                                          contentKeyOut);
        });
    }
    Secret secret;
    if (!q_.ECDHUACalculateSharedKey(curve,
                                     params,
                                     privateKey,
                                     peerPublicKey,
                                     kdfSBox,
                                     ukm,
                                     ukmLength,
                                     sharedInfo,
                                     sharedInfoLength,
                                     secret.bytes)) {
        return CSP_E_OUTSIDE;
    }
    // The full-length derivation is tried first. Its result alone decides success when the unwrap
    // accepts it.
    if (q_.GOST28147UnwrapSharedKey(secret.bytes, wrappedKey, wrapSBox, contentKeyOut)) {
        return CSP_OK;
    }
    // Some deployed senders derive the key-encryption key from ZZ with its leading zero bytes dropped. The
    // wrap's check tells the forms apart, so the shortened one is tried when the full one fails and differs,
    // and the library offers it.
    Secret shortened;
    // The fallback runs only when the library exports the shortened derivation and it returns
    // exactly 1. The shortened secret is wiped on return like the first.
    if (q_.ECDHUACalculateShortenedSharedKey != nullptr
        && q_.ECDHUACalculateShortenedSharedKey(curve,
                                                params,
                                                privateKey,
                                                peerPublicKey,
                                                kdfSBox,
                                                ukm,
                                                ukmLength,
                                                sharedInfo,
                                                sharedInfoLength,
                                                shortened.bytes)
               == 1
        && q_.GOST28147UnwrapSharedKey(shortened.bytes, wrappedKey, wrapSBox, contentKeyOut)) {
        return CSP_OK;
    }
    return CSP_E_OUTSIDE;
}

} // namespace nostrel
