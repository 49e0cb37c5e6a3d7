/*
 * Hashes, checks and generates passwords through libsodium, which start_crypto has to initialise
 * before the other calls use it.
 */
#include "auth/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace classroom {

void start_crypto() {
  // A repeated call returns 1, which is no failure; only a negative result is.
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library cannot start");
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to hash a password");
  return out;
}

bool password_matches(const std::string& hash, std::string_view password) {
  // The hash string carries its own salt and cost settings, so hashes made under other limits
  // still verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_password() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRSTUVWXYZ23456789";
  // Leaves out the terminating NUL, giving 54 characters; randombytes_uniform picks among them
  // without the bias of a plain modulo.
  constexpr std::uint32_t kCount = sizeof kAlphabet - 1;
  std::string out;
  for (int i = 0; i < 12; ++i) out += kAlphabet[randombytes_uniform(kCount)];
  return out;
}

// An empty result means the password is acceptable; otherwise the text names the first rule it
// breaks.
std::string password_problem(std::string_view password) {
  if (password.size() < kMinPasswordLength)
    return "a password needs at least " + std::to_string(kMinPasswordLength) + " characters";
  if (password.size() > kMaxPasswordLength)
    return "a password has at most " + std::to_string(kMaxPasswordLength) + " characters";
  for (unsigned char c : password)
    if (c < 32 || c == 127) return "a password cannot hold control characters";
  return {};
}

}  // namespace classroom
