// CMS enveloped data sealed and opened through the national adapter.
#include "CmsCrypto.h"
#include "Enveloped.h"
#include "Library.h"

#include <algorithm>
#include <cstring>

namespace fennix {

namespace {

using crypto::check;

// A piece of content run through the gamma stream the sealer or the opener began, in place.
void gammaUpdate(void*& context, uint8_t* data, size_t length, bool encrypt)
{
    // A null context means the stream was never begun or has already ended, so update after
    // complete fails with FNX_E_STATE.
    if (!context) {
        failWith(FNX_E_STATE);
    }
    const uint32_t n = crypto::size32(length);
    CSPObject* csp = crypto::csp();
    check(encrypt ? csp->ops->GOFBEncryptUpdate(csp, data, n, &context)
                  : csp->ops->GOFBDecryptUpdate(csp, data, n, &context));
}

// The end of that stream.
void gammaEnd(void*& context, bool encrypt)
{
    if (!context) {
        failWith(FNX_E_STATE);
    }
    CSPObject* csp = crypto::csp();
    check(encrypt ? csp->ops->GOFBEncryptEnd(csp, &context) : csp->ops->GOFBDecryptEnd(csp, &context));
    // Clearing the context stops the destructor from ending the stream a second time and rejects
    // further updates.
    context = nullptr;
}

} // namespace

EnvelopeSealer::EnvelopeSealer(const AgreementKey& originator,
                               EnvelopeParty originatorId,
                               bool ephemeral,
                               const std::string& contentType,
                               const std::array<uint8_t, 64>& sbox)
    : key_(originator)
{
    // A constructor that throws runs no destructor: until this one completes, leaving it wipes the key copy.
    struct WipeUnlessKept
    {
        Bytes& key;
        bool kept;

        ~WipeUnlessKept()
        {
            if (!kept) {
                wipe(key.data(), key.size());
            }
        }
    } onThrow{key_.privateKey, false};

    CSPObject* csp = crypto::csp();
    env_.contentType = contentType;
    env_.sbox = sbox;
    AgreementGroup group;
    if (ephemeral) {
        auto curve = key_.params.curve();
        auto params = key_.params.params();
        // For an ephemeral originator a fresh key pair replaces the copied one, and its public key
        // is sent to recipients as an originator public key.
        key_.privateKey.assign(76, 0);
        check(csp->ops->DSTU4145GenerateKey(
            csp, curve.data(), params.data(), key_.privateKey.data(), key_.publicKey.data()));
        group.originator.kind = IdPublicKey;
        const std::string oid = key_.params.littleEndian() ? oids::kDstu4145Le : oids::kDstu4145Be;
        group.originator.keyAlgorithm = AlgorithmIdentifier{oid, key_.params.encoded()};
        // Only the bytes needed for the field degree are sent: m = 257 gives (257 + 7) / 8 = 33 of
        // the 76 bytes. The big-endian form reverses them.
        Bytes octets(key_.publicKey.begin(), key_.publicKey.begin() + (key_.params.fieldDegree() + 7) / 8);
        if (!key_.params.littleEndian()) {
            std::reverse(octets.begin(), octets.end());
        }
        group.originator.publicKey = der::octetString(octets);
    } else {
        group.originator = std::move(originatorId);
    }
    // A single agreement group holds 64 random UKM bytes shared by every recipient added later.
    group.ukm.assign(64, 0);
    check(csp->ops->GenerateRandom(csp, group.ukm.data(), 64));
    group.keyEncryption =
        AlgorithmIdentifier{oids::kDstuCofactorDh, der::sequence({der::oid(oids::kGost28147Wrap), der::null()})};
    env_.groups.push_back(std::move(group));
    // The content stream is begun here, so update() can be called right after construction.
    check(csp->ops->GOFBEncryptBegin(csp, env_.sbox.data(), contentKey_.data(), env_.iv.data(), 1, &context_));
    onThrow.kept = true;
}

EnvelopeSealer::~EnvelopeSealer()
{
    // A stream that was never completed is ended here, provided the library still has an adapter.
    if (context_) {
        if (CSPObject* csp = Library::instance().csp()) {
            csp->ops->GOFBEncryptEnd(csp, &context_);
        }
    }
    wipe(contentKey_.data(), contentKey_.size());
    if (!key_.privateKey.empty()) {
        wipe(key_.privateKey.data(), key_.privateKey.size());
    }
}

void EnvelopeSealer::update(uint8_t* data, size_t length)
{
    gammaUpdate(context_, data, length, true);
}

void EnvelopeSealer::complete()
{
    gammaEnd(context_, true);
}

void EnvelopeSealer::addRecipient(const EnvelopeParty& id, const std::array<uint8_t, 76>& publicKey)
{
    CSPObject* csp = crypto::csp();
    // Every recipient joins the one group made in the constructor, so all share its UKM and
    // originator.
    AgreementGroup& group = env_.groups.front();
    auto curve = key_.params.curve();
    auto params = key_.params.params();
    EnvelopeRecipient rec;
    rec.id = id;
    // The wrapped key is 44 bytes, the same size EnvelopeOpener requires.
    rec.wrappedKey.assign(44, 0);
    check(csp->ops->WrapSharedKey(csp,
                                  curve.data(),
                                  params.data(),
                                  key_.privateKey.empty() ? nullptr : key_.privateKey.data(),
                                  publicKey.data(),
                                  env_.sbox.data(),
                                  group.ukm.data(),
                                  static_cast<uint32_t>(group.ukm.size()),
                                  nullptr,
                                  0,
                                  contentKey_.data(),
                                  env_.sbox.data(),
                                  rec.wrappedKey.data()));
    group.recipients.push_back(std::move(rec));
}

EnvelopeOpener::EnvelopeOpener(const EnvelopedData& env,
                               const X509Certificate& own,
                               const AgreementKey& key,
                               const std::optional<std::array<uint8_t, 76>>& originatorKey,
                               const EnvelopeSender& sender)
{
    CSPObject* csp = crypto::csp();
    const AgreementGroup* group = nullptr;
    const EnvelopeRecipient* rec = nullptr;
    // Every group is scanned, but the first recipient that matches the certificate is the one
    // used.
    for (const AgreementGroup& g : env.groups) {
        for (const EnvelopeRecipient& r : g.recipients) {
            if (!rec && partyMatches(r.id, own)) {
                group = &g;
                rec = &r;
            }
        }
    }
    if (!rec) {
        failWith(FNX_NOT_PRESENT);
    }
    if (rec->wrappedKey.size() != 44) {
        failWith(FNX_E_FORMAT);
    }
    std::array<uint8_t, 76> peer{};
    // An originator key supplied by the caller wins over one carried in the envelope; an
    // originator named by identifier alone needs it.
    if (originatorKey) {
        peer = *originatorKey;
    } else if (group->originator.kind == IdPublicKey) {
        peer = key.params.publicKey(group->originator.publicKey);
    } else {
        failWith(FNX_E_ARGUMENT);
    }
    auto curve = key.params.curve();
    auto params = key.params.params();
    // The sbox comes from envelopeSbox, given the envelope, the group and the sender, and is used
    // both for unwrapping and for the content stream.
    const std::array<uint8_t, 64> sbox = envelopeSbox(env, *group, sender);
    std::array<uint8_t, 32> contentKey{};
    const int32_t rc = csp->ops->UnwrapSharedKey(csp,
                                                 curve.data(),
                                                 params.data(),
                                                 key.privateKey.empty() ? nullptr : key.privateKey.data(),
                                                 peer.data(),
                                                 sbox.data(),
                                                 group->ukm.data(),
                                                 static_cast<uint32_t>(group->ukm.size()),
                                                 nullptr,
                                                 0,
                                                 rec->wrappedKey.data(),
                                                 sbox.data(),
                                                 contentKey.data());
    if (rc != CSP_OK) {
        wipe(contentKey.data(), contentKey.size());
        // Signature and mismatch results become FNX_E_SIGNATURE; any other adapter failure becomes
        // FNX_E_ADAPTER.
        failWith(rc == CSP_E_SIGNATURE || rc == CSP_E_MISMATCH ? FNX_E_SIGNATURE : FNX_E_ADAPTER);
    }
    const int32_t begin = csp->ops->GOFBDecryptBegin(csp, sbox.data(), contentKey.data(), env.iv.data(), &context_);
    // The content key is wiped before the result is checked, so it is cleared even if the begin
    // fails.
    wipe(contentKey.data(), contentKey.size());
    check(begin);
}

EnvelopeOpener::~EnvelopeOpener()
{
    // Only the stream is ended here; the opener holds no key copy, since the unwrapped content key
    // was already wiped.
    if (context_) {
        if (CSPObject* csp = Library::instance().csp()) {
            csp->ops->GOFBDecryptEnd(csp, &context_);
        }
    }
}

void EnvelopeOpener::update(uint8_t* data, size_t length)
{
    gammaUpdate(context_, data, length, false);
}

void EnvelopeOpener::complete()
{
    gammaEnd(context_, false);
}

} // namespace fennix
