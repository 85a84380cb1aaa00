/*
 * Checks Ed25519 signatures through libcrypto functions looked up by name at run time. library()
 * fills a single table of function pointers by way of loaded_library::once, and loaded and
 * verifyEd25519 both read that table.
 */
#include "Platform/Linux/CryptoLibrary.h"

#include "Platform/Linux/LoadedLibrary.h"

#include <memory>
#include <openssl/evp.h>

namespace kestrove::platform::libcrypto {

namespace {

// decltype takes the signatures from the OpenSSL header without using the functions, so the
// program needs no link to libcrypto.
struct Library {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) keyFree = nullptr;
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
};

const Library& library() {
    return loaded_library::once<Library>(soname, [](void* handle, Library& found) {
        using loaded_library::bind;
        bind(handle, "EVP_PKEY_new_raw_public_key", found.newRawPublicKey);
        bind(handle, "EVP_PKEY_free", found.keyFree);
        bind(handle, "EVP_MD_CTX_new", found.contextNew);
        bind(handle, "EVP_MD_CTX_free", found.contextFree);
        bind(handle, "EVP_DigestVerifyInit", found.verifyInit);
        bind(handle, "EVP_DigestVerify", found.verify);
        // The library is accepted only with all six functions; callers test verify alone and rely
        // on this for the rest.
        return found.newRawPublicKey && found.keyFree && found.contextNew && found.contextFree &&
               found.verifyInit && found.verify;
    });
}

} // namespace

bool loaded() {
    return library().verify != nullptr;
}

bool verifyEd25519(std::string_view message,
                   const std::vector<std::uint8_t>& signature,
                   const std::vector<std::uint8_t>& publicKey) {
    const Library& crypto = library();
    // Ed25519 fixes both sizes, 32 bytes for a key and 64 for a signature; any other length is
    // refused before libcrypto is called.
    if (!crypto.verify || publicKey.size() != 32 || signature.size() != 64) {
        return false;
    }
    // The deleters come from the same table as the functions that allocate. The context is
    // declared second and so is freed before the key.
    std::unique_ptr<EVP_PKEY, decltype(crypto.keyFree)> key(
        crypto.newRawPublicKey(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        crypto.keyFree);
    std::unique_ptr<EVP_MD_CTX, decltype(crypto.contextFree)> context(crypto.contextNew(),
                                                                      crypto.contextFree);
    // The digest argument is null because Ed25519 does its own hashing and takes no separate
    // digest.
    if (!key || !context || crypto.verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Errors may come back as negative numbers, which would pass as true, so only exactly 1 counts
    // as a match.
    return crypto.verify(context.get(),
                         signature.data(),
                         signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1;
}

} // namespace kestrove::platform::libcrypto
