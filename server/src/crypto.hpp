#pragma once
// Password hashes, session tokens and their stored form (libsodium).
#include <cstddef>
#include <string>
#include <string_view>

namespace vesko::server {

// Argon2id cost. The server always uses `interactive`; tests may pass the
// minimum to keep their many sign-ins fast (verification reads the cost
// from the stored hash, so both kinds verify).
struct HashCost {
  unsigned long long ops;
  std::size_t mem;
  static HashCost interactive();
  static HashCost minimum();
};

// Throws when libsodium cannot start.
void init_crypto();

std::string hash_password(std::string_view password, HashCost cost);
bool verify_password(const std::string& stored_hash, std::string_view password);

// 32 random bytes in URL-safe Base64 without padding (43 characters).
std::string new_token();
bool looks_like_token(std::string_view text);

// What the database keeps instead of a token or an e-mail address: a
// BLAKE2b digest in hex.
std::string digest_hex(std::string_view text);

}  // namespace vesko::server
