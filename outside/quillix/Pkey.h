#pragma once

// OpenSSL key objects built from and read back into the library's records.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace quillix {

struct PkeyDeleter
{
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};

using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct ParamBldDeleter
{
    void operator()(OSSL_PARAM_BLD* bld) const noexcept { OSSL_PARAM_BLD_free(bld); }
};

using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter>;

struct ParamsDeleter
{
    void operator()(OSSL_PARAM* params) const noexcept { OSSL_PARAM_free(params); }
};

using Params = std::unique_ptr<OSSL_PARAM, ParamsDeleter>;

// A key of the named algorithm from the builder's parameters; selection as EVP_PKEY_fromdata takes it.
inline Pkey pkeyFromBuilder(const char* algorithm, OSSL_PARAM_BLD* bld, int selection)
{
    Params params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        return nullptr;
    }
    return Pkey(key);
}

} // namespace quillix
