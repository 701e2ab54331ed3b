// Protected messages: two header words and a payload as plain data, signed data, or signed data enveloped for
// one recipient.
#include "SFennixCmsSupport.h"

#include <cstring>

namespace nostrel::sfennix {

namespace {

// The PKCS #7 content type identifiers for data, signed data and enveloped data; ParseMessage
// picks its branch by comparing the decoded type text against them.
constexpr const char* kData = "1.2.840.113549.1.7.1";
constexpr const char* kSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kEnvelopedData = "1.2.840.113549.1.7.3";
// Size in bytes, terminator included, of the caller's issuer buffer that ParseMessage fills.
constexpr int32_t kIssuerTextSize = 1025;

// Writes value as four little-endian bytes whatever the host byte order, e.g. 0x01020304 becomes
// 04 03 02 01; negative values keep their bit pattern.
void putWord(uint8_t* at, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) {
        at[b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

// Reads back what putWord wrote, folding from the last byte down, so 04 03 02 01 gives 0x01020304.
int32_t wordAt(const uint8_t* at)
{
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) {
        v = (v << 8) | at[b];
    }
    return static_cast<int32_t>(v);
}

// The message's content object of its form; null when the message holds another form.
template <typename T> T* contentOf(FnxMessage* message, int32_t expectedForm)
{
    int32_t form = -1;
    void* content = nullptr;
    // The form is checked before the content is requested, so a message of another form yields
    // null instead of a pointer of the wrong type; callers adopt the result into a Ref.
    if (message->ops->GetForm(message, &form) != FNX_OK || form != expectedForm
        || message->ops->GetContent(message, &content) != FNX_OK) {
        return nullptr;
    }
    return static_cast<T*>(content);
}

} // namespace

int32_t ProtectMessage(SFennixObject* self,
                       int32_t word1,
                       int32_t word2,
                       const DataBlob* data,
                       int32_t form,
                       FnxPrivateKey* key,
                       FnxCertificate* cert,
                       FnxCertificate* recipient,
                       DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        // A missing data blob is allowed and means an empty payload. A negative length, a positive
        // length with no bytes, or a form outside 0 to 2 is refused.
        if (out == nullptr || (data != nullptr && (data->length < 0 || (data->length > 0 && data->data == nullptr)))
            || form < 0 || form > 2) {
            return 0;
        }
        const int32_t length = data ? data->length : 0;
        // Keeps length + 8 from overflowing int32_t, e.g. INT32_MAX - 7 is refused.
        if (length > INT32_MAX - 8) {
            return 0;
        }
        FnxInterface* model = f.fennix();
        need(model);
        Block block(f);
        // The message layout is word1 in bytes 0 to 3, word2 in bytes 4 to 7, then the payload, so
        // an empty payload gives an 8-byte message.
        check(model->ops->AllocateBuffer(model, &block, length + 8));
        uint8_t* p = block.blob().data;
        putWord(p, word1);
        putWord(p + 4, word2);
        if (length > 0) {
            std::memcpy(p + 8, data->data, static_cast<size_t>(length));
        }

        // Form 0 wraps the bytes, unsigned, in a data content info.
        if (form == 0) {
            Ref<FnxData> value(create<FnxData>(f, FNX_CLASS_DATA, FNX_IID_DATA));
            check(value->ops->SetValue(value.get(), &block.blob()));
            Ref<FnxContentInfo> info(create<FnxContentInfo>(f, FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO));
            check(info->ops->SetContent(info.get(), value.get()));
            return info->ops->Encode(info.get(), out) == FNX_OK ? 1 : 0;
        }

        // Forms 1 and 2 both start by signing the same block.
        Ref<FnxSignedData> sd;
        if (!MakeDataSignedData(self, &block.blob(), 0, key, cert, sd.out(), nullptr)) {
            return 0;
        }
        if (form == 1) {
            return SignSignedDataToBlob(self, sd.get(), key, cert, out);
        }
        if (recipient == nullptr) {
            return 0;
        }
        DataBlob inner{0, nullptr};
        // For form 2 the signed data is encoded into inner, which becomes the content of an
        // envelope for the single recipient.
        if (!SignSignedDataToRawBlob(self, sd.get(), key, cert, &inner)) {
            return 0;
        }
        Ref<FnxEnvelopedData> envelope;
        const int32_t made = MakeEnvelopedDataEx(self, 2, &inner, 1, key, cert, envelope.out());
        // inner is freed right after the envelope is made, whether or not that worked, and before
        // the recipient is added.
        FreeBlob(self, &inner);
        if (!made || !AddEnvelopeRecipient(self, envelope.get(), recipient)) {
            return 0;
        }
        return EncodeEnvelopedData(self, envelope.get(), out);
    });
}

int32_t ParseMessage(SFennixObject* self,
                     const DataBlob* message,
                     int32_t* originForm,
                     char* issuer,
                     uint8_t* serial,
                     uint8_t* originatorKey,
                     int32_t* originatorKeyLength,
                     int32_t* keyType,
                     int32_t* form,
                     FnxMessage** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        if (out == nullptr) {
            return 0;
        }
        *out = nullptr;
        // out was already cleared, so this and every later failure leaves null.
        if (message == nullptr) {
            return 0;
        }
        Ref<FnxContentInfo> info(create<FnxContentInfo>(f, FNX_CLASS_CONTENT_INFO, FNX_IID_CONTENT_INFO));
        char type[SFNX_OID_SIZE] = {};
        if (info->ops->Decode(info.get(), message) != FNX_OK
            || info->ops->GetContentType(info.get(), type, SFNX_OID_SIZE) != FNX_OK) {
            return 0;
        }
        Ref<FnxMessage> made(create<FnxMessage>(f, FNX_CLASS_MESSAGE, FNX_IID_MESSAGE));

        // The content type picks the form: data gives 0, signed data 1 and enveloped data 2. Each
        // branch stores the content in the new message under that number before filling the
        // outputs.
        if (std::strcmp(type, kData) == 0) {
            void* value = nullptr;
            if (info->ops->GetContentAs(info.get(), FNX_CLASS_DATA, FNX_IID_DATA, &value) != FNX_OK) {
                return 0;
            }
            Ref<FnxData> held(static_cast<FnxData*>(value));
            check(made->ops->SetContent(made.get(), 0, held.get()));
            if (originForm) {
                *originForm = 0;
            }
            if (keyType) {
                *keyType = 0;
            }
            if (form) {
                *form = 0;
            }
        } else if (std::strcmp(type, kSignedData) == 0) {
            Ref<FnxSignedData> sd;
            int32_t count = 0;
            // Exactly one signer is accepted. Its key type, issuer and serial are all read before
            // anything is written to the caller.
            if (!DecodeSignedDataContentInfo(self, message, sd.out())
                || sd->ops->GetSignerCount(sd.get(), &count) != FNX_OK || count != 1) {
                return 0;
            }
            Ref<FnxSigner> signer;
            int32_t signerType = 0;
            char signerIssuer[kIssuerTextSize] = {};
            uint8_t signerSerial[20] = {};
            if (sd->ops->GetSigner(sd.get(), 0, signer.out()) != FNX_OK
                || signer->ops->GetKeyType(signer.get(), &signerType) != FNX_OK
                || !GetSignerIdentifier(self, signer.get(), signerIssuer, signerSerial)) {
                return 0;
            }
            check(made->ops->SetContent(made.get(), 1, sd.get()));
            if (originForm) {
                *originForm = 1;
            }
            if (keyType) {
                *keyType = signerType;
            }
            if (form) {
                *form = 1;
            }
            if (issuer) {
                // The whole buffer is copied, so the caller's issuer buffer must hold
                // kIssuerTextSize bytes.
                std::memcpy(issuer, signerIssuer, kIssuerTextSize);
            }
            if (serial) {
                std::memcpy(serial, signerSerial, 20);
            }
        } else if (std::strcmp(type, kEnvelopedData) == 0) {
            Ref<FnxEnvelopedData> env;
            int32_t groups = 0, recipients = 0;
            // Exactly one recipient group, holding exactly one recipient, is accepted.
            if (!DecodeEnvelopedData(self, message, env.out()) || env->ops->GetGroupCount(env.get(), &groups) != FNX_OK
                || groups != 1 || env->ops->GetRecipientCount(env.get(), 0, &recipients) != FNX_OK || recipients != 1) {
                return 0;
            }
            int32_t kind = 0;
            int32_t originator = 0;
            char originatorIssuer[SFNX_NAME_TEXT_SIZE] = {};
            uint8_t originatorSerial[20] = {};
            uint8_t originatorKeyId[32] = {};
            uint8_t key[76] = {};
            int32_t keyLength = 0;
            if (!GetRecipientInfoEx(self,
                                    env.get(),
                                    0,
                                    &kind,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    &originator,
                                    originatorIssuer,
                                    originatorSerial,
                                    originatorKeyId,
                                    key,
                                    &keyLength)
                || (originator != FNX_ID_ISSUER_SERIAL && originator != FNX_ID_PUBLIC_KEY)) {
                return 0;
            }
            // The issuer must fit the caller's kIssuerTextSize buffer with its terminator, e.g.
            // 1024 characters pass and 1025 fail.
            if (originator == FNX_ID_ISSUER_SERIAL && std::strlen(originatorIssuer) >= kIssuerTextSize) {
                return 0;
            }
            check(made->ops->SetContent(made.get(), 2, env.get()));
            // For enveloped data, originForm reports the originator's identifier kind rather than
            // a form number, and keyType is always FNX_KEY_DSTU4145.
            if (originForm) {
                *originForm = originator;
            }
            if (keyType) {
                *keyType = FNX_KEY_DSTU4145;
            }
            if (form) {
                *form = 2;
            }
            // Only the outputs for the originator's kind are filled, either issuer and serial or
            // the 76-byte key and its length; the others stay as they were.
            if (originator == FNX_ID_ISSUER_SERIAL) {
                if (issuer) {
                    std::memcpy(issuer, originatorIssuer, kIssuerTextSize);
                }
                if (serial) {
                    std::memcpy(serial, originatorSerial, 20);
                }
            } else {
                if (originatorKey) {
                    std::memcpy(originatorKey, key, 76);
                }
                if (originatorKeyLength) {
                    *originatorKeyLength = keyLength;
                }
            }
        } else {
            return 0;
        }
        *out = made.take();
        return 1;
    });
}

int32_t DecryptMessage(SFennixObject* self,
                       FnxMessage* message,
                       FnxPrivateKey* key,
                       FnxCertificate* own,
                       FnxCertificate* sender,
                       const uint8_t* originatorKey,
                       int32_t originatorKeyLength,
                       int32_t* form,
                       char* signerIssuer,
                       uint8_t* signerSerial,
                       FnxSignedData** out)
{
    // A failure leaves null in out; a plain message, which has no signed data, leaves out as it was.
    const int32_t result = guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        modelObject(message);
        int32_t held = -1;
        // form is written as soon as GetForm succeeds, so it holds the message's form even when a
        // later step fails.
        if (message->ops->GetForm(message, &held) != FNX_OK) {
            return 0;
        }
        if (form) {
            *form = held;
        }
        if (held == 0) {
            return 1;
        }
        Ref<FnxSignedData> sd;
        if (held == 1) {
            // Signed content is used as it stands; signerIssuer and signerSerial are filled only
            // in the enveloped case.
            sd.reset(contentOf<FnxSignedData>(message, 1));
            if (!sd) {
                return 0;
            }
        } else if (held == 2) {
            Ref<FnxEnvelopedData> env(contentOf<FnxEnvelopedData>(message, 2));
            if (!env) {
                return 0;
            }
            int32_t isSignedData = 0;
            Block content(f);
            // The envelope is opened with the caller's key, the caller's own certificate, and
            // either the sender's certificate or the originator key. Its content must be signed
            // data.
            if (!DecryptEnvelopedDataEx(
                    self, env.get(), key, own, sender, originatorKey, originatorKeyLength, &isSignedData, &content)
                || !isSignedData) {
                return 0;
            }
            int32_t detached = 0;
            // Detached signed data is refused, because VerifyMessage later reads the payload from
            // inside the signed data.
            if (!DecodeSignedDataSignerEx(self,
                                          &content.blob(),
                                          &detached,
                                          signerIssuer,
                                          signerSerial,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          sd.out())
                || detached) {
                return 0;
            }
        } else {
            return 0;
        }
        if (out) {
            *out = sd.take();
        }
        return 1;
    });
    // The reset sits outside the guarded lambda so that it covers every path ending in 0.
    if (result == 0 && out != nullptr) {
        *out = nullptr;
    }
    return result;
}

int32_t VerifyMessage(SFennixObject* self,
                      FnxMessage* message,
                      int32_t form,
                      FnxSignedData* signedData,
                      FnxCertificate* signer,
                      int32_t* word1,
                      int32_t* word2,
                      DataBlob* payload)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        Block content(f);
        if (form != 0) {
            if (signedData == nullptr) {
                return 0;
            }
            // The verifier is chosen by the key type of the signer's certificate; any other type
            // fails verification.
            const int32_t type = keyTypeOf(certificate(signer));
            const int32_t verified =
                type == FNX_KEY_DSTU4145 ? VerifySignedDataDSTU(self, signedData, nullptr, signer, nullptr)
                : type == FNX_KEY_RSA    ? VerifySignedDataRSA(self, signedData, nullptr, signer, nullptr)
                                         : 0;
            // The signed content is read only after the signature verifies.
            if (!verified || signedData->ops->GetContent(signedData, &content) != FNX_OK) {
                return 0;
            }
        } else {
            // Form 0 has no signature, so the plain data value is read from the message instead.
            modelObject(message);
            Ref<FnxData> value(contentOf<FnxData>(message, 0));
            if (!value || value->ops->GetValue(value.get(), &content) != FNX_OK) {
                return 0;
            }
        }
        const DataBlob& c = content.blob();
        // Content shorter than the two header words is refused.
        if (c.length < 8) {
            return 0;
        }
        if (word1) {
            *word1 = wordAt(c.data);
        }
        if (word2) {
            *word2 = wordAt(c.data + 4);
        }
        // The payload is copied into a new model buffer only when bytes follow the header, e.g. a
        // 20-byte content gives a 12-byte payload. With exactly 8 bytes, payload is left as it
        // was.
        if (c.length > 8 && payload) {
            FnxInterface* model = f.fennix();
            need(model);
            DataBlob rest{0, nullptr};
            check(model->ops->AllocateBuffer(model, &rest, c.length - 8));
            std::memcpy(rest.data, c.data + 8, static_cast<size_t>(c.length - 8));
            *payload = rest;
        }
        return 1;
    });
}

int32_t UnprotectMessage(SFennixObject* self,
                         FnxMessage* message,
                         FnxPrivateKey* key,
                         FnxCertificate* own,
                         FnxCertificate* sender,
                         const uint8_t* originatorKey,
                         int32_t originatorKeyLength,
                         int32_t* word1,
                         int32_t* word2,
                         DataBlob* payload)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        int32_t form = -1;
        Ref<FnxSignedData> sd;
        // The sender certificate is used twice: first to open an envelope, then as the signer to
        // verify against.
        if (!DecryptMessage(self,
                            message,
                            key,
                            own,
                            sender,
                            originatorKey,
                            originatorKeyLength,
                            &form,
                            nullptr,
                            nullptr,
                            sd.out())) {
            return 0;
        }
        // A plain message carries no signature to check the sender by.
        if (form == 0 || !sd) {
            return 0;
        }
        // form is 1 or 2 here, so VerifyMessage takes the signed-data path.
        return VerifyMessage(self, message, form, sd.get(), sender, word1, word2, payload);
    });
}

} // namespace nostrel::sfennix
