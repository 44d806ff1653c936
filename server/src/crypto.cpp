/*
 * Wraps libsodium for three jobs: Argon2id password hashes in its self-describing string form,
 * random session tokens, and BLAKE2b hex digests. init_crypto must succeed before any of the
 * others is used.
 */
#include "crypto.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vesko::server {

HashCost HashCost::interactive() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

void init_crypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hash_password(std::string_view password, HashCost cost) {
  // crypto_pwhash_str_alg fills the fixed buffer with a NUL-terminated string, and the std::string
  // constructor stops at that terminator.
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), cost.ops, cost.mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return std::string(out.data());
}

bool verify_password(const std::string& stored_hash, std::string_view password) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
  std::array<unsigned char, 32> raw{};
  randombytes_buf(raw.data(), raw.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // 32 bytes encode to 43 characters without padding. The encoded-length macro also counts a
  // trailing NUL, so the string is cut at the first NUL.
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), variant);
  out.resize(out.find('\0'));
  // The raw random bytes are wiped once encoded.
  sodium_memzero(raw.data(), raw.size());
  return out;
}

// Checks only the shape new_token produces: exactly 43 characters from the URL-safe Base64
// alphabet.
bool looks_like_token(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

// Unkeyed BLAKE2b of the default length, so equal inputs always give equal hex. The buffer leaves
// room for the NUL that sodium_bin2hex writes, which pop_back then drops.
std::string digest_hex(std::string_view text) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

}  // namespace vesko::server
