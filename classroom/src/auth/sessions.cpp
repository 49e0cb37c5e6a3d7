/*
 * Makes random session tokens and the digests kept in their place, both as hex text.
 */
#include "auth/sessions.hpp"

#include <sodium.h>

namespace classroom {

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two digits a byte and the closing zero that sodium_bin2hex writes, 65 in all.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::string token_hash(const std::string& token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The digest covers the token's hex text, not the 32 bytes behind it.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace classroom
