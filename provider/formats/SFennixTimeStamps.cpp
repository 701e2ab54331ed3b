// Time-stamp requests, responses and tokens, and signed data used as a certificate bundle.
#include "SFennixCmsSupport.h"

#include <cstring>

namespace nostrel::sfennix {

namespace {

constexpr const char* kDataType = "1.2.840.113549.1.7.1";
constexpr const char* kTstInfoType = "1.2.840.113549.1.9.16.1.4";
constexpr const char* kNationalPolicy = "1.2.804.2.1.1.1.2.3.1";
constexpr const char* kOtherPolicy = "0.4.0.2023.1.1";

// Builds a request object, stores the imprint with its kind and length, encodes it into a block
// and puts the encoding into out; need rejects a null hash or out before any object is made.
int32_t makeRequest(SFennix& f, int32_t kind, const uint8_t* hash, int32_t length, DataBlob* out)
{
    need(hash);
    need(out);
    Ref<FnxTspRequest> request(create<FnxTspRequest>(f, FNX_CLASS_TSP_REQUEST, FNX_IID_TSP_REQUEST));
    check(request->ops->SetImprint(request.get(), kind, hash, length));
    Block block(f);
    check(request->ops->Encode(request.get(), &block));
    *out = block.take();
    return 1;
}

} // namespace

// Fixed form of the request: kind 1 with exactly 32 bytes read from hash. This is the only imprint
// that DecodeTimeStampRequest accepts back.
int32_t MakeTimeStampRequest(SFennixObject* self, const uint8_t* hash, DataBlob* out)
{
    return guard([&]() -> int32_t { return makeRequest(SFennix::from(self), 1, hash, 32, out); });
}

// Extended form: kind 2 with the caller's length passed through as given, so SetImprint alone
// decides which lengths it takes.
int32_t MakeTimeStampRequestEx(SFennixObject* self, int32_t hashLength, const uint8_t* hash, DataBlob* out)
{
    return guard([&]() -> int32_t { return makeRequest(SFennix::from(self), 2, hash, hashLength, out); });
}

// Decodes a request and accepts it only when its imprint is kind 1 and 32 bytes long. It then
// copies those 32 bytes into hash and hands the decoded request to out; both are optional.
int32_t DecodeTimeStampRequest(SFennixObject* self, const DataBlob* data, uint8_t* hash, FnxTspRequest** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(data);
        // out is cleared before decoding, so on any later failure the caller sees null, because
        // out is set only after every check has passed.
        if (out) {
            *out = nullptr;
        }
        Ref<FnxTspRequest> request(create<FnxTspRequest>(f, FNX_CLASS_TSP_REQUEST, FNX_IID_TSP_REQUEST));
        check(request->ops->Decode(request.get(), data));
        int32_t kind = 0;
        // length goes in as the buffer's capacity, 64, and comes back as the imprint's real size,
        // which the test below compares to 32.
        uint8_t imprint[64];
        int32_t length = sizeof imprint;
        check(request->ops->GetImprint(request.get(), &kind, imprint, &length));
        // A kind 2 request, or a kind 1 imprint of any other size such as 48 bytes, gives 0 with
        // hash untouched and out still null.
        if (kind != 1 || length != 32) {
            return 0;
        }
        if (hash) {
            std::memcpy(hash, imprint, 32);
        }
        if (out) {
            *out = request.take();
        }
        return 1;
    });
}

// The token is made only for a granted request: a refused one gets its status alone.
int32_t MakeTimeStampResponse(SFennixObject* self,
                              const DataBlob* requestData,
                              int32_t status,
                              int32_t failInfo,
                              const uint8_t* serial,
                              const SYSTEMTIME* time,
                              FnxPrivateKey* key,
                              FnxCertificate* cert,
                              DataBlob* out)
{
    // Decodes the caller's request and builds a response carrying status and failInfo. For status
    // 0 or 1 it adds a token signed along the path that the request's kind selects. It then
    // encodes the response into out.
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(requestData);
        need(out);
        Ref<FnxTspRequest> request(create<FnxTspRequest>(f, FNX_CLASS_TSP_REQUEST, FNX_IID_TSP_REQUEST));
        check(request->ops->Decode(request.get(), requestData));
        int32_t kind = 0;
        // Only the kind is read from the imprint here; it chooses the policy and the signing path
        // below.
        check(request->ops->GetImprint(request.get(), &kind, nullptr, nullptr));
        // A request of any other kind gets no response at all, not even a refusal: the result is 0
        // and out is untouched.
        if (kind != 1 && kind != 2) {
            return 0;
        }
        int32_t wanted = 0;
        // A nonzero wanted makes either signing path put the signer's certificate into the token.
        check(request->ops->GetCertReq(request.get(), &wanted));
        Ref<FnxTspResponse> response(create<FnxTspResponse>(f, FNX_CLASS_TSP_RESPONSE, FNX_IID_TSP_RESPONSE));
        check(response->ops->SetStatus(response.get(), status, failInfo));
        // serial and time are required only in this branch, so a refusal with any other status may
        // pass them as null.
        if (status == 0 || status == 1) {
            need(serial);
            need(time);
            Ref<FnxTspInfo> info(create<FnxTspInfo>(f, FNX_CLASS_TSP_INFO, FNX_IID_TSP_INFO));
            // Example: a kind 1 request gets kNationalPolicy and a kind 2 request gets
            // kOtherPolicy; other kinds were turned away above.
            check(info->ops->SetFromRequest(
                info.get(), request.get(), kind == 1 ? kNationalPolicy : kOtherPolicy, serial, time));
            Block encoded(f);
            check(info->ops->Encode(info.get(), &encoded));
            Ref<FnxSignedData> sd;
            Ref<FnxContentInfo> token;
            if (kind == 1) {
                // The certificate is added between building the signed data and signing it, so it
                // is already inside when SignSignedData runs.
                if (MakeSignedData(self, kTstInfoType, &encoded.blob(), nullptr, 0, key, cert, sd.out()) != 1) {
                    return 0;
                }
                if (wanted) {
                    check(sd->ops->AddCertificate(sd.get(), cert));
                }
                if (SignSignedData(self, sd.get(), key, cert, token.out()) != 1) {
                    return 0;
                }
            } else {
                // The kind 2 path uses the RSA builders and signers, and the certificate it adds
                // is rsaCertificateOf(cert) rather than cert itself.
                if (MakeSignedDataRSA(self, kTstInfoType, &encoded.blob(), 0, nullptr, 0, 0, cert, sd.out()) != 1) {
                    return 0;
                }
                if (wanted) {
                    check(sd->ops->AddCertificate(sd.get(), rsaCertificateOf(cert)));
                }
                if (SignSignedDataRSA(self, sd.get(), key, cert, token.out()) != 1) {
                    return 0;
                }
            }
            Block tokenBlock(f);
            check(token->ops->Encode(token.get(), &tokenBlock));
            check(response->ops->SetToken(response.get(), &tokenBlock.blob()));
        }
        // Reached for granted and refused statuses alike; a refused response simply has no token
        // set.
        Block block(f);
        check(response->ops->Encode(response.get(), &block));
        *out = block.take();
        return 1;
    });
}

// Fills a 20-byte serial: bytes 0..11 are zero, bytes 12..15 hold b and bytes 16..19 hold a, each
// most significant byte first. Example: a = 1, b = 0x0A0B0C0D gives bytes 12..15 = 0A 0B 0C 0D and
// bytes 16..19 = 00 00 00 01. A null out does nothing.
void NumbersToSerial(SFennixObject*, uint32_t a, uint32_t b, uint8_t* out)
{
    if (out == nullptr) {
        return;
    }
    std::memset(out, 0, 12);
    for (int i = 0; i < 4; ++i) {
        // A shift of 24 - 8 * i takes the top byte when i is 0 and the lowest byte when i is 3.
        out[12 + i] = static_cast<uint8_t>(b >> (24 - 8 * i));
        out[16 + i] = static_cast<uint8_t>(a >> (24 - 8 * i));
    }
}

// Decodes blob into a new response that the caller then holds. out is nulled first, so it stays
// null when decoding fails.
int32_t DecodeTimeStampResponse(SFennixObject* self, const DataBlob* blob, FnxTspResponse** out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(blob);
        need(out);
        *out = nullptr;
        Ref<FnxTspResponse> response(create<FnxTspResponse>(f, FNX_CLASS_TSP_RESPONSE, FNX_IID_TSP_RESPONSE));
        check(response->ops->Decode(response.get(), blob));
        *out = response.take();
        return 1;
    });
}

// The status and its text are read only when both status and statusText are given, and the token
// only when token is given, so a caller can ask for either part alone.
int32_t GetTimeStampResponseToken(
    SFennixObject* self, FnxTspResponse* response, int32_t* status, char* statusText, DataBlob* token)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(response);
        if (status && statusText) {
            std::vector<uint16_t> text(FNX_NAME_TEXT_UNITS);
            int32_t length = FNX_NAME_TEXT_UNITS;
            check(response->ops->GetStatus(response, status, nullptr, text.data(), &length));
            // GetStatus reports the number of UTF-16 units it used; only that many are converted
            // to narrow text and written to statusText with 1025 as the size.
            putNarrowDisplay(toNarrow(f, std::u16string(text.begin(), text.begin() + length)), statusText, 1025);
        }
        if (token) {
            Block block(f);
            // A nonzero result from GetToken gives 0, even though status and statusText may
            // already have been written above.
            if (response->ops->GetToken(response, &block) != FNX_OK) {
                return 0;
            }
            *token = block.take();
        }
        return 1;
    });
}

int32_t DecodeTimeStampToken(SFennixObject* self, const DataBlob* token, FnxSignedData** out)
{
    // The token is decoded as signed data with every signer output skipped; only the signed data
    // object is returned.
    return DecodeSignedDataSigner(self, token, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, out);
}

// Chooses the verifier from the key type of cert; any key type other than the two handled gives 0
// without verifying.
int32_t VerifySignedDataByKeyType(SFennixObject* self, FnxCertificate* cert, FnxSignedData* sd)
{
    return guard([&]() -> int32_t {
        switch (keyTypeOf(cert)) {
        case FNX_KEY_DSTU4145:
            return VerifySignedDataDSTU(self, sd, nullptr, cert, nullptr);
        case FNX_KEY_RSA:
            return VerifySignedDataRSA(self, sd, nullptr, cert, nullptr);
        default:
            return 0;
        }
    });
}

void TimeStampPolicyToText(SFennixObject*, const char* oid, char* out)
{
    if (oid == nullptr || out == nullptr) {
        return;
    }
    // Two policy identifiers map to the same fixed text, and kNationalPolicy is the first of them.
    if (std::strcmp(oid, "1.2.804.2.1.1.1.2.3.1") == 0 || std::strcmp(oid, "1.2.804.2.1.1.1.1.2.3") == 0) {
        // "Правила фіксування часу" in code page 1251.
        static const char text[] =
            "\xCF\xF0\xE0\xE2\xE8\xEB\xE0 \xF4\xB3\xEA\xF1\xF3\xE2\xE0\xED\xED\xFF \xF7\xE0\xF1\xF3";
        // sizeof text counts the terminating zero, so out receives a terminated string.
        std::memcpy(out, text, sizeof text);
        return;
    }
    // memmove tolerates overlap, so out may be the same buffer as oid; an unknown identifier is
    // copied back unchanged.
    std::memmove(out, oid, std::strlen(oid) + 1);
}

// Fills each output only when its pointer is given. The signer's issuer and serial need both
// signerIssuerText and signerSerial. Every other field comes from the token's content, which is
// decoded as time-stamp info.
int32_t GetTimeStampTokenInfo(SFennixObject* self,
                              FnxSignedData* token,
                              char* signerIssuerText,
                              uint8_t* signerSerial,
                              char* policy,
                              int32_t* imprintKind,
                              uint8_t* imprint,
                              int32_t* imprintSize,
                              uint8_t* imprintEx,
                              uint8_t* tokenSerial,
                              SYSTEMTIME* genTime)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(token);
        if (signerIssuerText && signerSerial) {
            int32_t count = 0;
            check(token->ops->GetSignerCount(token, &count));
            // A token with no signer, or with more than one, gives 0 when the signer identity is
            // asked for.
            if (count != 1) {
                return 0;
            }
            Ref<FnxSigner> signer;
            check(token->ops->GetSigner(token, 0, signer.out()));
            std::string issuer;
            uint8_t s[20] = {};
            if (!signerIdentifier(f, signer.get(), issuer, s)) {
                return 0;
            }
            putNarrowIdentity(issuer, signerIssuerText, 1025);
            std::memcpy(signerSerial, s, 20);
        }
        char type[SFNX_OID_SIZE] = {};
        check(token->ops->GetContentType(token, type, sizeof type));
        // A token with any other content type is refused before its content is decoded.
        if (std::strcmp(type, kTstInfoType) != 0) {
            return 0;
        }
        Ref<FnxTspInfo> info(create<FnxTspInfo>(f, FNX_CLASS_TSP_INFO, FNX_IID_TSP_INFO));
        {
            Block content(f);
            check(token->ops->GetContent(token, &content));
            check(info->ops->Decode(info.get(), &content.blob()));
        }
        if (policy) {
            char oid[SFNX_OID_SIZE] = {};
            check(info->ops->GetPolicy(info.get(), oid, sizeof oid));
            putNarrowIdentity(oid, policy, SFNX_OID_SIZE);
        }
        int32_t kind = 0;
        uint8_t hash[64];
        int32_t length = sizeof hash;
        // The imprint is always read, even when the caller wants none of it, because its kind
        // decides the two branches below.
        check(info->ops->GetImprint(info.get(), &kind, hash, &length));
        if (imprintKind) {
            *imprintKind = kind;
        }
        // imprint gets 32 bytes only for kind 1. For another kind this is not an error when
        // imprintKind was passed, since the caller can see the kind; without imprintKind the
        // result is 0.
        if (imprint) {
            if (kind == 1) {
                std::memcpy(imprint, hash, 32);
            } else if (imprintKind == nullptr) {
                return 0;
            }
        }
        // The same rule applies to imprintEx for kind 2. Example: a 48-byte kind 2 imprint copies
        // 48 bytes and sets *imprintSize to 48.
        if (imprintEx && imprintSize) {
            if (kind == 2) {
                std::memcpy(imprintEx, hash, static_cast<size_t>(length));
                *imprintSize = length;
            } else if (imprintKind == nullptr) {
                return 0;
            }
        }
        if (tokenSerial) {
            check(info->ops->GetSerial(info.get(), tokenSerial));
        }
        if (genTime) {
            check(info->ops->GetGenTime(info.get(), genTime));
        }
        return 1;
    });
}

// --- certificate bundles ---------------------------------------------------------------------------------------

int32_t CreateSignedData(SFennixObject* self, FnxSignedData** out)
{
    // Makes a new empty signed data object that the caller then holds; out is nulled first, so it
    // is null if creation fails.
    return guard([&]() -> int32_t {
        need(out);
        *out = nullptr;
        *out = create<FnxSignedData>(SFennix::from(self), FNX_CLASS_SIGNED_DATA, FNX_IID_SIGNED_DATA);
        return 1;
    });
}

// Decodes the certificate blob and adds it to sd. An FNX_OK result from AddCertificate becomes 1,
// and any other result or a decoding failure becomes 0.
int32_t AddCertificateBlob(SFennixObject* self, FnxSignedData* sd, const DataBlob* cert)
{
    return guard([&]() -> int32_t {
        need(sd);
        Ref<FnxCertificate> decoded;
        if (DecodeCertificate(self, cert, decoded.out()) != 1) {
            return 0;
        }
        return sd->ops->AddCertificate(sd, decoded.get()) == FNX_OK ? 1 : 0;
    });
}

int32_t EncodeSignedData(SFennixObject* self, FnxSignedData* sd, DataBlob* out)
{
    return guard([&]() -> int32_t {
        SFennix& f = SFennix::from(self);
        need(sd);
        need(out);
        // The content type is set to kDataType on every encoding, replacing any earlier one, so
        // the bundle always encodes as plain data.
        check(sd->ops->SetContentType(sd, kDataType));
        Block block(f);
        check(sd->ops->EncodeContentInfo(sd, &block));
        *out = block.take();
        return 1;
    });
}

int32_t DecodeSignedDataContentInfo(SFennixObject* self, const DataBlob* blob, FnxSignedData** out)
{
    return guard([&]() -> int32_t {
        need(out);
        *out = nullptr;
        // out is nulled first; the result is DecodeSignedData's own, with its remaining outputs
        // skipped.
        return DecodeSignedData(self, 0, blob, out, nullptr, nullptr);
    });
}

int32_t GetSignedDataCertificate(SFennixObject* self, FnxSignedData* sd, int32_t index, FnxCertificate** out)
{
    return guard([&]() -> int32_t {
        SFennix::from(self);
        need(sd);
        need(out);
        *out = nullptr;
        Ref<FnxCertificate> cert;
        // An index that GetCertificate cannot serve gives 0 with out left null.
        if (sd->ops->GetCertificate(sd, index, cert.out()) != FNX_OK) {
            return 0;
        }
        void* view = nullptr;
        // The caller gets the pointer from QueryInterface, typed as FnxCertificate, while the Ref
        // keeps the one that GetCertificate produced.
        check(cert->ops->QueryInterface(cert.get(), FNX_IID_CERTIFICATE, &view));
        *out = static_cast<FnxCertificate*>(view);
        return 1;
    });
}

void RevocationReasonToText(SFennixObject*, int32_t reason, char* out)
{
    if (out == nullptr) {
        return;
    }
    // Code page 1251 texts.
    static const char* const texts[] = {
        "\xCD\xE5 \xE2\xE8\xE7\xED\xE0\xF7\xE5\xED\xE0", // Не визначена
        "\xCA\xEE\xEC\xEF\xF0\xEE\xEC\xE5\xF2\xE0\xF6\xB3\xFF \xEE\xF1. \xEA\xEB\xFE\xF7\xE0", // Компрометація ос. ключа
        "\xCA\xEE\xEC\xEF\xF0\xEE\xEC\xE5\xF2\xE0\xF6\xB3\xFF \xEE\xF1. \xEA\xEB\xFE\xF7\xE0 \xD6\xD1\xCA", // ... ЦСК
        "\xC7\xEC\xB3\xED\xE0 \xE4\xE0\xED\xE8\xF5 \xEF\xF0\xEE \xE2\xEB\xE0\xF1\xED\xE8\xEA\xE0", // Зміна даних про власника
        "\xD4\xEE\xF0\xEC\xF3\xE2\xE0\xED\xED\xFF \xED\xEE\xE2\xEE\xE3\xEE", // Формування нового
        "\xC7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xE8\xE9 \xF1\xF2\xF0\xEE\xEA \xF7\xE8\xED\xED\xEE\xF1\xF2\xB3", // Завершений строк чинності
        "\xC1\xEB\xEE\xEA\xF3\xE2\xE0\xED\xED\xFF", // Блокування
        nullptr,
        "\xCF\xEE\xED\xEE\xE2\xEB\xE5\xED\xED\xFF", // Поновлення
    };
    // Reasons 1 to 8 index the table, but entry 7 is null and falls back to texts[0], as do 0,
    // negative reasons and anything above 8. Example: 7 gives texts[0], 8 gives the last entry.
    const char* text = (reason >= 1 && reason <= 8 && texts[reason] != nullptr) ? texts[reason] : texts[0];
    // The text is copied with its terminating zero.
    std::memcpy(out, text, std::strlen(text) + 1);
}

} // namespace nostrel::sfennix
