/*
 * Wraps libsodium for tokens, their digests and passwords. initialise_crypto has to succeed before
 * the other functions are used.
 */
#include "crypto.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace orvel::service {

Status initialise_crypto() {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) {
        return make_error("could not initialise libsodium");
    }
    return Done{};
}

namespace {

constexpr int base64_variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    // The computed length includes the terminating null, which the resize below cuts off: 32 bytes
    // need 44 places and give 43 characters.
    std::string text(sodium_base64_encoded_len(bytes.size(), base64_variant), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      base64_variant);
    text.resize(text.find('\0'));
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    // With no end pointer passed, leftover characters make the call fail, and with no ignore set,
    // so do blanks. Decoding never lengthens text, so a buffer of the text's size is enough.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, base64_variant) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string random_token(std::size_t byte_count) {
    std::string bytes(byte_count, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    std::string text = base64url_encode(bytes);
    // Wipes the raw bytes, which an ordinary fill before destruction might not do once optimised.
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

// Unsalted, so equal tokens give equal digests, 64 hex characters long. That suits long random
// tokens, not passwords.
std::string token_digest(std::string_view token) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

Result<std::string> hash_password(std::string_view password) {
    std::array<char, crypto_pwhash_STRBYTES> stored{};
    // The resulting string carries its own random salt and cost settings, so verify_password needs
    // nothing else, and hashing one password twice gives different strings.
    if (crypto_pwhash_str_alg(
            stored.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return make_error("out of memory while hashing the password");
    }
    return std::string(stored.data());
}

// False also covers a stored hash that cannot be parsed.
bool verify_password(const std::string& stored_hash, std::string_view password) {
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string generate_password() {
    // Leaves out characters that are easily confused, such as l, O, 0 and 1. Twenty picks from
    // these 50 give about 112 bits.
    static constexpr std::string_view alphabet =
        "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679";
    std::string password;
    for (int index = 0; index < 20; ++index) {
        // randombytes_uniform avoids the bias that a plain remainder would give.
        password += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return password;
}

}  // namespace orvel::service
