/*
 * Feeds bytes in call order through one OpenSSL digest context, which lives as long as the object,
 * and turns the final digest into text.
 */
#include "Core/Sha256.h"

#include <openssl/evp.h>

namespace Solvarin {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_state->context);
}

void Sha256::update(const void* data, size_t size)
{
    EVP_DigestUpdate(m_state->context, data, size);
}

std::string Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits go first, so the byte 0xA7 becomes "a7" and leading zeros are kept.
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

} // namespace Solvarin
