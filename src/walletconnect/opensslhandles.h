#pragma once

#include <openssl/evp.h>

#include <memory>

namespace Vorlet::WalletConnect {

// Owning handles of the OpenSSL objects the key and cipher code uses.
struct OpenSslFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree>;

} // namespace Vorlet::WalletConnect
