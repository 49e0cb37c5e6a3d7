#pragma once
// Passwords are kept only as argon2id hashes (libsodium's string form, which
// carries its own salt and cost, so a hash made with other costs still checks).
#include <string>
#include <string_view>

namespace classroom {

constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxPasswordLength = 256;

// Starts libsodium once; throws std::runtime_error when it cannot start.
void start_crypto();

// Throws std::runtime_error when the hash cannot be made (out of memory).
std::string hash_password(std::string_view password);
bool password_matches(const std::string& hash, std::string_view password);

// A new random password for demo classes and resets: 12 letters and digits
// from libsodium's random source, without look-alikes.
std::string random_password();

// An empty string when the password is acceptable, otherwise why not.
std::string password_problem(std::string_view password);

}  // namespace classroom
