// The RSA, DSA, ECDSA, DH and ECDH operations of the international adapter.

#include "provider/core/algorithms/Cspi.h"

#include "qax/Boundary.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace nostrel {
namespace {

// The kinds of the four values that every RSA, DSA and ECDSA state takes.
struct KeyKinds
{
    // Kind passed with the family's parameter record when a state is opened.
    int32_t parameters;
    int32_t privateKey;
    int32_t publicKey;
    // Kind under which the CSPI's generator_ is handed to a state; checkKeys, generateKeys and the
    // signing paths set it.
    int32_t generator;
};

// KeyState keeps a reference to one of these tables, so they must outlive every state, which their
// static storage gives them.
constexpr KeyKinds kRSAKinds{QX_RSA_PARAMETERS, QX_RSA_PRIVATE_KEY, QX_RSA_PUBLIC_KEY, QX_RSA_GENERATOR};
constexpr KeyKinds kDSAKinds{QX_DSA_PARAMETERS, QX_DSA_PRIVATE_KEY, QX_DSA_PUBLIC_KEY, QX_DSA_GENERATOR};
constexpr KeyKinds kECKinds{QX_EC_PARAMETERS, QX_EC_PRIVATE_KEY, QX_EC_PUBLIC_KEY, QX_EC_GENERATOR};

// One RSA, DSA or ECDSA state with the entry points of its family; released on every path. The steps the three
// families take alike live here, each with the result codes the operations give.
class KeyState
{
public:
    using Set = int32_t (*)(void*, const void*, int32_t);
    using Get = int32_t (*)(void*, void*, int32_t);
    using Generate = int32_t (*)(void*, int32_t);

    // Takes over a state handle that is null when acquisition failed; the destructor then skips
    // release, and open and checkKeys report CSPI_E_STATE. The three entry points are stored
    // unbound and are always called with this handle first.
    KeyState(void* state,
             void (*releaseState)(void*),
             Set setParameters,
             Get getParameters,
             Generate generateParameters,
             const KeyKinds& kinds)
        : handle_(state)
        , release_(releaseState)
        , set_(setParameters)
        , get_(getParameters)
        , generate_(generateParameters)
        , kinds_(kinds)
    {}

    // Releases through the family's own release entry point on every return path of the operations
    // below, including early error returns.
    ~KeyState()
    {
        if (handle_) {
            release_(handle_);
        }
    }

    // Copying would release one handle twice; the factories below still return by value, because
    // since C++17 a returned prvalue is built directly in the caller's variable.
    KeyState(const KeyState&) = delete;
    KeyState& operator=(const KeyState&) = delete;

    // Raw handle for the family's sign, verify and encrypt entry points, which KeyState does not
    // wrap.
    void* handle() const noexcept { return handle_; }

    // The library's int32_t result becomes a bool, so any non-zero value counts as success; kind
    // says what data points to.
    bool set(const void* data, int32_t kind) const { return set_(handle_, data, kind); }

    bool get(void* out, int32_t kind) const { return get_(handle_, out, kind); }

    // The parameters on the state: 13 without a state, 33 when the library refuses them.
    int32_t open(const void* params) const
    {
        if (!handle_) {
            return CSPI_E_STATE;
        }
        return set(params, kinds_.parameters) ? CSPI_OK : CSPI_E_PARAMETERS;
    }

    // A private key, and the public key where one is given, against the parameters (on a checking state).
    int32_t checkKeys(void* generator, const void* params, const void* privateKey, const void* publicKey) const
    {
        if (!handle_) {
            return CSPI_E_STATE;
        }
        // The generator goes in before any parameters or keys, so a state that refuses it reports
        // CSPI_E_OUTSIDE, kept apart from refused key data, which is CSPI_E_PARAMETERS.
        if (!set(generator, kinds_.generator)) {
            return CSPI_E_OUTSIDE;
        }
        // A null publicKey checks the private key alone; the short-circuit stops at the first
        // refused value.
        if (!set(params, kinds_.parameters) || !set(privateKey, kinds_.privateKey)
            || (publicKey && !set(publicKey, kinds_.publicKey))) {
            return CSPI_E_PARAMETERS;
        }
        return CSPI_OK;
    }

    // A new key pair from the generator: the family's generation requests, in order.
    int32_t generateKeys(void* generator,
                         const void* params,
                         std::initializer_list<int32_t> requests,
                         void* privateKeyOut,
                         void* publicKeyOut) const
    {
        // Failures of the parameters come back with open's own codes; every later failure is
        // CSPI_E_OUTSIDE.
        if (int32_t result = open(params); result != CSPI_OK) {
            return result;
        }
        if (!set(generator, kinds_.generator)) {
            return CSPI_E_OUTSIDE;
        }
        // Each request is one generation call on the same state, and the first refused request
        // stops the loop; for EC the public key is never generated if the private one fails.
        for (int32_t what : requests) {
            if (!generate_(handle_, what)) {
                return CSPI_E_OUTSIDE;
            }
        }
        // Keys are read only after every request has succeeded; if reading the public key fails,
        // privateKeyOut may already have been written.
        if (!get(privateKeyOut, kinds_.privateKey) || !get(publicKeyOut, kinds_.publicKey)) {
            return CSPI_E_OUTSIDE;
        }
        return CSPI_OK;
    }

private:
    void* handle_;
    void (*release_)(void*);
    Set set_;
    Get get_;
    Generate generate_;
    // Refers to one of the static kind tables above, never to a temporary.
    const KeyKinds& kinds_;
};

// checking: a state that checks what it is given (parameters, key pairs) rather than one that works with it.
KeyState rsaState(const CSPI::QuillixEntryPoints& qx, int32_t checking)
{
    // From here on the returned KeyState owns the acquired handle, so it is released when that
    // object goes out of scope.
    return KeyState(qx.RSAAcquireState(checking),
                    qx.RSAReleaseState,
                    qx.RSASetStateParameters,
                    qx.RSAGetStateParameters,
                    qx.RSAGenerateParameters,
                    kRSAKinds);
}

KeyState dsaState(const CSPI::QuillixEntryPoints& qx, int32_t checking)
{
    return KeyState(qx.DSAAcquireState(checking),
                    qx.DSAReleaseState,
                    qx.DSASetStateParameters,
                    qx.DSAGetStateParameters,
                    qx.DSAGenerateParameters,
                    kDSAKinds);
}

KeyState ecState(const CSPI::QuillixEntryPoints& qx, int32_t checking)
{
    // ECDSA acquisition takes a second argument, passed as 0 here and in GetECDSAStandard.
    return KeyState(qx.ECDSAAcquireState(checking, 0),
                    qx.ECDSAReleaseState,
                    qx.ECDSASetStateParameters,
                    qx.ECDSAGetStateParameters,
                    qx.ECDSAGenerateParameters,
                    kECKinds);
}

// Carries a 32-bit number inside the pointer argument of Set, the way hash lengths are passed
// below: the pointer's value is the number, not an address.
const void* asValue(uint32_t value)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

// Rounds up to whole 32-bit words: 256 bits give 8 words, 521 bits give (521+31)/32 = 17.
std::size_t curveWords(const CSPIECDSAParameters& params)
{
    return (params.bits + 31u) / 32u;
}

// Every number of a byte string of operations 28 to 31 is this long.
std::size_t curveBytes(const CSPIECDSAParameters& params)
{
    // Rounds up to whole bytes: 256 bits give 32, 521 bits give (521+7)/8 = 66.
    return (params.bits + 7u) / 8u;
}

} // namespace

template <typename F> int32_t CSPI::viaKeyModule(F&& call)
{
    // Used when the caller gives no private key: the operation then goes to the installed key
    // module, and without one the caller gets CSPI_E_NOT_SEEDED.
    if (!(flags_ & kKeyModuleSet) || !keyModule_ || !keyModule_->ops) {
        return CSPI_E_NOT_SEEDED;
    }
    // Only the bool result of the module is seen; a missing slot or any failure inside the module
    // becomes CSPI_E_KEY_MODULE.
    return call(*keyModule_->ops) ? CSPI_OK : CSPI_E_KEY_MODULE;
}

// ---- RSA ---------------------------------------------------------------------------------------------------------

int32_t CSPI::RSASign(const uint8_t* hash,
                      const CSPIRSAParameters* params,
                      const CSPIRSAPrivateKey* privateKey,
                      uint8_t* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    // A null private key sends the whole signature to the key module; the lambda also fails when
    // the module lacks SignRSA.
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignRSA && km.SignRSA(keyModule_, hash, params, signatureOut);
        });
    }
    KeyState rsa = rsaState(qx_, 0);
    if (int32_t result = rsa.open(params); result != CSPI_OK) {
        return result;
    }
    // A refused private key is CSPI_E_PARAMETERS. The generator, hash, signing call and signature
    // read that follow all report CSPI_E_OUTSIDE, and the hash must be set first because
    // RSASignHash takes only the handle.
    if (!rsa.set(privateKey, QX_RSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    if (!rsa.set(generator_, QX_RSA_GENERATOR) || !rsa.set(hash, QX_RSA_HASH) || !qx_.RSASignHash(rsa.handle())
        || !rsa.get(signatureOut, QX_RSA_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::RSAVerify(const uint8_t* hash,
                        const CSPIRSAParameters* params,
                        const CSPIRSAPublicKey* publicKey,
                        const uint8_t* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // Verification needs no seeding and sets no generator. A refused public key or signature is
    // CSPI_E_PARAMETERS, and a signature that fails to verify is CSPI_E_SIGNATURE.
    KeyState rsa = rsaState(qx_, 0);
    if (int32_t result = rsa.open(params); result != CSPI_OK) {
        return result;
    }
    if (!rsa.set(publicKey, QX_RSA_PUBLIC_KEY) || !rsa.set(signature, QX_RSA_SIGNATURE)) {
        return CSPI_E_PARAMETERS;
    }
    if (!rsa.set(hash, QX_RSA_HASH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.RSAVerifySignature(rsa.handle()) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::RSAEncrypt(const uint8_t* data,
                         uint32_t length,
                         const CSPIRSAParameters* params,
                         const CSPIRSAPublicKey* publicKey,
                         uint8_t* out)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    KeyState rsa = rsaState(qx_, 0);
    // The handle is tested here instead of calling open, because encryption sets the generator
    // before the parameters; a refused generator therefore reports CSPI_E_PARAMETERS, not
    // CSPI_E_OUTSIDE.
    if (!rsa.handle()) {
        return CSPI_E_STATE;
    }
    if (!rsa.set(generator_, QX_RSA_GENERATOR) || !rsa.set(params, QX_RSA_PARAMETERS)
        || !rsa.set(publicKey, QX_RSA_PUBLIC_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    // The written count is discarded, so out must already be sized for what the library produces.
    uint32_t written = 0;
    return qx_.RSAEncryptData(rsa.handle(), data, length, out, &written) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::RSADecrypt(uint8_t* data,
                         uint32_t* length,
                         const CSPIRSAParameters* params,
                         const CSPIRSAPrivateKey* privateKey,
                         uint32_t option)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // length is both input (ciphertext size) and output (plaintext size).
    if (!length) {
        return CSPI_E_BAD_ARGUMENT;
    }
    KeyState rsa = rsaState(qx_, 0);
    if (int32_t result = rsa.open(params); result != CSPI_OK) {
        return result;
    }
    if (!rsa.set(privateKey, QX_RSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    uint32_t plainLength = 0;
    // The first call has a null output and only asks for the plaintext length.
    if (!qx_.RSADecryptData(rsa.handle(), data, *length, nullptr, &plainLength, option)) {
        return CSPI_E_OUTSIDE;
    }
    std::vector<uint8_t> plain(plainLength);
    // Decrypts into a separate buffer. The length is checked again because the second call may
    // report a size that differs from the one the buffer was made with.
    if (!qx_.RSADecryptData(rsa.handle(), data, *length, plain.data(), &plainLength, option)
        || plainLength > plain.size()) {
        qax::wipe(plain.data(), plain.size());
        return CSPI_E_OUTSIDE;
    }
    // The ciphertext is wiped before the plaintext is copied over its start, and the scratch copy
    // is wiped on success as on failure.
    qax::wipe(data, *length);
    std::memcpy(data, plain.data(), plainLength);
    *length = plainLength;
    qax::wipe(plain.data(), plain.size());
    return CSPI_OK;
}

int32_t CSPI::RSACheckParameters(const CSPIRSAParameters* params)
{
    // Runs without an initialisation test; with nothing loaded there is no library to ask.
    if (!qx_.RSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    // A checking state (1) validates the parameters; the temporary KeyState releases it when the
    // full expression ends.
    return rsaState(qx_, 1).open(params);
}

int32_t
CSPI::RSAGenerateKey(const CSPIRSAParameters* params, CSPIRSAPrivateKey* privateKeyOut, CSPIRSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    // Without a private key output, generation goes to the key module, which fills only the public
    // key.
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateRSAKey && km.GenerateRSAKey(keyModule_, params, publicKeyOut);
        });
    }
    // RSA needs a single generation request for the whole pair.
    return rsaState(qx_, 0).generateKeys(generator_, params, {QX_RSA_GENERATE_KEY_PAIR}, privateKeyOut, publicKeyOut);
}

int32_t CSPI::RSACheckPrivateKey(const CSPIRSAParameters* params,
                                 const CSPIRSAPrivateKey* privateKey,
                                 const CSPIRSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckRSAKey && km.CheckRSAKey(keyModule_, params, publicKey);
        });
    }
    // Uses a checking state; the public key is optional, as in checkKeys.
    return rsaState(qx_, 1).checkKeys(generator_, params, privateKey, publicKey);
}

// ---- DSA ---------------------------------------------------------------------------------------------------------

int32_t CSPI::DSASign(const uint8_t* hash,
                      uint32_t hashLength,
                      const CSPIDSAParameters* params,
                      const CSPIDSAPrivateKey* privateKey,
                      CSPIDSASignature* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignDSA && km.SignDSA(keyModule_, hash, hashLength, params, signatureOut);
        });
    }
    KeyState dsa = dsaState(qx_, 0);
    if (int32_t result = dsa.open(params); result != CSPI_OK) {
        return result;
    }
    if (!dsa.set(privateKey, QX_DSA_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    // The hash goes in as a pointer-and-length record, and its length also goes in as a plain
    // value through asValue. Both are set before QX_DSA_PREPARE_SIGNING, which runs before
    // DSASignHash.
    const QuillixHashRecord record{hash, hashLength};
    if (!dsa.set(generator_, QX_DSA_GENERATOR) || !dsa.set(&record, QX_DSA_HASH)
        || !dsa.set(asValue(hashLength), QX_DSA_HASH_LENGTH)
        || !qx_.DSAGenerateParameters(dsa.handle(), QX_DSA_PREPARE_SIGNING) || !qx_.DSASignHash(dsa.handle())
        || !dsa.get(signatureOut, QX_DSA_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::DSAVerify(const uint8_t* hash,
                        uint32_t hashLength,
                        const CSPIDSAParameters* params,
                        const CSPIDSAPublicKey* publicKey,
                        const CSPIDSASignature* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    KeyState dsa = dsaState(qx_, 0);
    if (int32_t result = dsa.open(params); result != CSPI_OK) {
        return result;
    }
    // Same error split as RSAVerify; the hash record and its length are set last, just before
    // verification.
    if (!dsa.set(publicKey, QX_DSA_PUBLIC_KEY) || !dsa.set(signature, QX_DSA_SIGNATURE)) {
        return CSPI_E_PARAMETERS;
    }
    const QuillixHashRecord record{hash, hashLength};
    if (!dsa.set(&record, QX_DSA_HASH) || !dsa.set(asValue(hashLength), QX_DSA_HASH_LENGTH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.DSAVerifySignature(dsa.handle()) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::DSACheckParameters(const CSPIDSAParameters* params)
{
    // Like RSACheckParameters, this tests only that the library entry point is loaded, not
    // isInitialised.
    if (!qx_.DSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    return dsaState(qx_, 1).open(params);
}

int32_t
CSPI::DSAGenerateKey(const CSPIDSAParameters* params, CSPIDSAPrivateKey* privateKeyOut, CSPIDSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateDSAKey && km.GenerateDSAKey(keyModule_, params, publicKeyOut);
        });
    }
    return dsaState(qx_, 0).generateKeys(generator_, params, {QX_DSA_GENERATE_KEY_PAIR}, privateKeyOut, publicKeyOut);
}

int32_t CSPI::DSACheckPrivateKey(const CSPIDSAParameters* params,
                                 const CSPIDSAPrivateKey* privateKey,
                                 const CSPIDSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckDSAKey && km.CheckDSAKey(keyModule_, params, publicKey);
        });
    }
    return dsaState(qx_, 1).checkKeys(generator_, params, privateKey, publicKey);
}

// ---- ECDSA -------------------------------------------------------------------------------------------------------

int32_t CSPI::ECDSASign(const uint8_t* hash,
                        uint32_t hashLength,
                        const CSPIECDSAParameters* params,
                        const CSPIECDSAPrivateKey* privateKey,
                        CSPIECDSASignature* signatureOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.SignECDSA && km.SignECDSA(keyModule_, hash, hashLength, params, signatureOut);
        });
    }
    KeyState ec = ecState(qx_, 0);
    if (int32_t result = ec.open(params); result != CSPI_OK) {
        return result;
    }
    if (!ec.set(privateKey, QX_EC_PRIVATE_KEY)) {
        return CSPI_E_PARAMETERS;
    }
    // After the private key, every step fails as CSPI_E_OUTSIDE: the QX_EC_RANDOM_K value, the
    // generator, the hash record and length, the signing call and the signature read.
    const uint32_t one = 1;
    const QuillixHashRecord record{hash, hashLength};
    if (!ec.set(&one, QX_EC_RANDOM_K) || !ec.set(generator_, QX_EC_GENERATOR) || !ec.set(&record, QX_EC_HASH)
        || !ec.set(asValue(hashLength), QX_EC_HASH_LENGTH) || !qx_.ECDSASignHash(ec.handle())
        || !ec.get(signatureOut, QX_EC_SIGNATURE)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAVerify(const uint8_t* hash,
                          uint32_t hashLength,
                          const CSPIECDSAParameters* params,
                          const CSPIECDSAPublicKey* publicKey,
                          const CSPIECDSASignature* signature)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // signature is tested here because its r and s fields are read directly below.
    if (!signature) {
        return CSPI_E_BAD_ARGUMENT;
    }
    // Unlike the RSA and DSA verifies, ECDSA verification runs on a checking state (1).
    KeyState ec = ecState(qx_, 1);
    if (int32_t result = ec.open(params); result != CSPI_OK) {
        return result;
    }
    // r and s go in as separate kinds taken from the signature struct's own fields.
    if (!ec.set(publicKey, QX_EC_PUBLIC_KEY) || !ec.set(&signature->r, QX_EC_R) || !ec.set(&signature->s, QX_EC_S)) {
        return CSPI_E_PARAMETERS;
    }
    const QuillixHashRecord record{hash, hashLength};
    if (!ec.set(&record, QX_EC_HASH) || !ec.set(asValue(hashLength), QX_EC_HASH_LENGTH)) {
        return CSPI_E_OUTSIDE;
    }
    return qx_.ECDSAVerifySignature(ec.handle()) ? CSPI_OK : CSPI_E_SIGNATURE;
}

int32_t CSPI::ECDSACheckParameters(const CSPIECDSAParameters* params)
{
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    return ecState(qx_, 1).open(params);
}

int32_t CSPI::ECDSAGenerateKey(const CSPIECDSAParameters* params,
                               CSPIECDSAPrivateKey* privateKeyOut,
                               CSPIECDSAPublicKey* publicKeyOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKeyOut) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.GenerateECDSAKey && km.GenerateECDSAKey(keyModule_, params, publicKeyOut);
        });
    }
    // EC generation is two requests, private first and then public, run in that order by
    // generateKeys.
    return ecState(qx_, 0).generateKeys(
        generator_, params, {QX_EC_GENERATE_PRIVATE, QX_EC_GENERATE_PUBLIC}, privateKeyOut, publicKeyOut);
}

int32_t CSPI::ECDSAUnpackKey(const CSPIECDSAParameters* params,
                             const uint8_t* privateBytes,
                             uint32_t privateLength,
                             const uint8_t* publicBytes,
                             uint32_t publicLength,
                             CSPIECDSAPrivateKey* privateKeyOut,
                             CSPIECDSAPublicKey* publicKeyOut)
{
    // Needs only the library loaded; neither isInitialised nor seeding is tested.
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    KeyState ec = ecState(qx_, 0);
    if (int32_t result = ec.open(params); result != CSPI_OK) {
        return result;
    }
    // For a 256-bit curve w = 8 and n = 32, so a private key takes 32 bytes and a public key 65.
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    if (privateKeyOut) {
        uint32_t words[CSPI_EC_WORDS] = {};
        // Longer inputs are accepted; only the first n bytes are read.
        if (!privateBytes || privateLength < n) {
            return CSPI_E_BAD_ARGUMENT;
        }
        // words is wiped on both paths because it holds the private key's words.
        if (!CSPI_WordsFromBytes(privateBytes, n, words, w) || !ec.set(words, QX_EC_PRIVATE_WORDS)) {
            qax::wipe(words, sizeof words);
            return CSPI_E_OUTSIDE;
        }
        qax::wipe(words, sizeof words);
        // Zeroed first, so any part the library does not write is 0.
        std::memset(privateKeyOut, 0, sizeof *privateKeyOut);
        if (!ec.get(privateKeyOut, QX_EC_PRIVATE_KEY)) {
            return CSPI_E_OUTSIDE;
        }
    }
    // If this part fails, privateKeyOut has already been written by the part above.
    if (publicKeyOut) {
        // Public bytes must be 0x04 followed by X and Y of n bytes each, 2n+1 bytes in all.
        if (!publicBytes || publicLength < 2 * n + 1 || publicBytes[0] != 0x04) {
            return CSPI_E_BAD_ARGUMENT;
        }
        // Three coordinate blocks of CSPI_EC_WORDS words each: X at 0, Y at CSPI_EC_WORDS, and the
        // third block copied from params->z.
        uint32_t point[3 * CSPI_EC_WORDS] = {};
        if (!CSPI_WordsFromBytes(publicBytes + 1, n, point, w)
            || !CSPI_WordsFromBytes(publicBytes + 1 + n, n, point + CSPI_EC_WORDS, w)) {
            return CSPI_E_OUTSIDE;
        }
        std::memcpy(point + 2 * CSPI_EC_WORDS, params->z, sizeof params->z);
        if (!ec.set(point, QX_EC_POINT)) {
            return CSPI_E_OUTSIDE;
        }
        std::memset(publicKeyOut, 0, CSPI_EC_WORDS * sizeof(uint32_t));
        if (!ec.get(publicKeyOut, QX_EC_PUBLIC_KEY)) {
            return CSPI_E_OUTSIDE;
        }
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAExportKey(const CSPIECDSAParameters* params,
                             const CSPIECDSAPrivateKey* privateKey,
                             const CSPIECDSAPublicKey* publicKey,
                             uint8_t* privateBytesOut,
                             uint32_t* privateLength,
                             uint8_t* publicBytesOut,
                             uint32_t* publicLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    // Size query: with neither a key nor a buffer, the needed length is reported, for a 256-bit
    // curve 32 private and 65 public bytes.
    if (!privateKey && !privateBytesOut && privateLength) {
        *privateLength = static_cast<uint32_t>(n);
    }
    if (!publicKey && !publicBytesOut && publicLength) {
        *publicLength = static_cast<uint32_t>(2 * n + 1);
    }
    if (privateKey) {
        // A null length pointer skips the size test, so the buffer is assumed large enough.
        if ((privateLength && *privateLength < n) || !privateBytesOut) {
            return CSPI_E_BAD_ARGUMENT;
        }
        KeyState ec = ecState(qx_, 0);
        if (int32_t result = ec.open(params); result != CSPI_OK) {
            return result;
        }
        uint32_t words[CSPI_EC_WORDS] = {};
        // The key becomes raw words by setting it and reading QX_EC_PRIVATE_WORDS, and then
        // becomes n bytes; words is wiped whether this succeeds or not.
        bool ok = ec.set(privateKey, QX_EC_PRIVATE_KEY) && ec.get(words, QX_EC_PRIVATE_WORDS)
                  && CSPI_BytesFromWords(words, w, privateBytesOut, n);
        qax::wipe(words, sizeof words);
        if (!ok) {
            return CSPI_E_OUTSIDE;
        }
        if (privateLength) {
            *privateLength = static_cast<uint32_t>(n);
        }
    }
    if (publicKey) {
        if ((publicLength && *publicLength < 2 * n + 1) || !publicBytesOut) {
            return CSPI_E_BAD_ARGUMENT;
        }
        // The public part opens its own state, separate from the private part's.
        KeyState ec = ecState(qx_, 0);
        if (int32_t result = ec.open(params); result != CSPI_OK) {
            return result;
        }
        uint32_t point[3 * CSPI_EC_WORDS] = {};
        if (!ec.set(publicKey, QX_EC_PUBLIC_KEY) || !ec.get(point, QX_EC_POINT)) {
            return CSPI_E_OUTSIDE;
        }
        // Writes the 0x04 prefix, then X and Y from the first two word blocks; the third block is
        // not exported.
        publicBytesOut[0] = 0x04;
        if (!CSPI_BytesFromWords(point, w, publicBytesOut + 1, n)
            || !CSPI_BytesFromWords(point + CSPI_EC_WORDS, w, publicBytesOut + 1 + n, n)) {
            return CSPI_E_OUTSIDE;
        }
        if (publicLength) {
            *publicLength = static_cast<uint32_t>(2 * n + 1);
        }
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSAImportSignature(const CSPIECDSAParameters* params,
                                   const uint8_t* signatureBytes,
                                   uint32_t signatureLength,
                                   CSPIECDSASignature* signatureOut)
{
    if (!qx_.ECDSAAcquireState) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    KeyState ec = ecState(qx_, 0);
    if (int32_t result = ec.open(params); result != CSPI_OK) {
        return result;
    }
    // A null byte string makes the call a parameter check only: params are opened and nothing is
    // written.
    if (!signatureBytes) {
        return CSPI_OK;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    // Input is r followed by s, n bytes each, so a 256-bit curve needs at least 64 bytes.
    if (signatureLength < 2 * n || !signatureOut) {
        return CSPI_E_BAD_ARGUMENT;
    }
    uint32_t r[CSPI_EC_WORDS] = {}, s[CSPI_EC_WORDS] = {};
    if (!CSPI_WordsFromBytes(signatureBytes, n, r, w) || !CSPI_WordsFromBytes(signatureBytes + n, n, s, w)
        || !ec.set(r, QX_EC_R_WORDS) || !ec.set(s, QX_EC_S_WORDS)) {
        return CSPI_E_OUTSIDE;
    }
    // Zeroed before the library fills it, so unwritten parts are 0.
    std::memset(signatureOut, 0, sizeof *signatureOut);
    return ec.get(signatureOut, QX_EC_SIGNATURE) ? CSPI_OK : CSPI_E_OUTSIDE;
}

int32_t CSPI::ECDSAExportSignature(const CSPIECDSAParameters* params,
                                   CSPIECDSASignature signature,
                                   uint8_t* signatureBytesOut,
                                   uint32_t* signatureLength)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    std::size_t w = curveWords(*params), n = curveBytes(*params);
    // 2n is reported before the buffer test, so a call with a null buffer learns the size but
    // still returns CSPI_E_BAD_ARGUMENT.
    if (signatureLength) {
        *signatureLength = static_cast<uint32_t>(2 * n);
    }
    if (!signatureBytesOut) {
        return CSPI_E_BAD_ARGUMENT;
    }
    KeyState ec = ecState(qx_, 0);
    if (int32_t result = ec.open(params); result != CSPI_OK) {
        return result;
    }
    uint32_t rs[2 * CSPI_EC_WORDS] = {};
    // Reading QX_EC_RS_WORDS gives r in the first CSPI_EC_WORDS words and s in the next;
    // signatureBytesOut must hold 2n bytes.
    if (!ec.set(&signature.r, QX_EC_R) || !ec.set(&signature.s, QX_EC_S) || !ec.get(rs, QX_EC_RS_WORDS)
        || !CSPI_BytesFromWords(rs, w, signatureBytesOut, n)
        || !CSPI_BytesFromWords(rs + CSPI_EC_WORDS, w, signatureBytesOut + n, n)) {
        return CSPI_E_OUTSIDE;
    }
    return CSPI_OK;
}

int32_t CSPI::ECDSACheckPrivateKey(const CSPIECDSAParameters* params,
                                   const CSPIECDSAPrivateKey* privateKey,
                                   const CSPIECDSAPublicKey* publicKey)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!seeded()) {
        return CSPI_E_NOT_SEEDED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.CheckECDSAKey && km.CheckECDSAKey(keyModule_, params, publicKey);
        });
    }
    return ecState(qx_, 1).checkKeys(generator_, params, privateKey, publicKey);
}

// ---- key agreement -----------------------------------------------------------------------------------------------

int32_t CSPI::ECDHSharedSecret(const CSPIECDSAParameters* params,
                               const CSPIECDSAPrivateKey* privateKey,
                               const CSPIECDSAPublicKey* peerPublicKey,
                               uint8_t* secretOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    // No seeding test here, unlike the signing and generation paths.
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.ECDHSharedSecret && km.ECDHSharedSecret(keyModule_, params, peerPublicKey, secretOut);
        });
    }
    // params is dereferenced for its n field below, so on the library path it must not be null.
    if (!params) {
        return CSPI_E_BAD_ARGUMENT;
    }
    return qx_.ECDHCalculateSharedSecret(params, params->n, privateKey, peerPublicKey, secretOut) ? CSPI_OK
                                                                                                  : CSPI_E_OUTSIDE;
}

int32_t CSPI::DHSharedSecret(const CSPIDHParameters* params,
                             const CSPIDSAPrivateKey* privateKey,
                             const CSPIDSAPublicKey* peerPublicKey,
                             uint8_t* secretOut)
{
    if (!isInitialised()) {
        return CSPI_E_NOT_INITIALISED;
    }
    if (!privateKey) {
        return viaKeyModule([&](const CSPIKeyModuleOperations& km) {
            return km.DHSharedSecret && km.DHSharedSecret(keyModule_, params, peerPublicKey, secretOut);
        });
    }
    // The library result becomes CSPI_OK or CSPI_E_OUTSIDE; no state is acquired and no parameter
    // step comes before the call.
    return qx_.DHCalculateSharedSecret(params, privateKey, peerPublicKey, secretOut) ? CSPI_OK : CSPI_E_OUTSIDE;
}

} // namespace nostrel
