#pragma once
// Signed-in sessions: a token of 32 bytes from libsodium's random source,
// sent to the browser in a cookie. The class's database keeps only the
// token's hash, with the member's name and the expiry, so a restarted
// server keeps everyone signed in and a copy of the database signs no one in.
#include <chrono>
#include <string>

namespace classroom {

constexpr auto kSessionLifetime = std::chrono::hours(12);

// The token as 64 lower-case hex digits.
std::string new_token();
// What the database keeps of a token: its SHA-256, in hex.
std::string token_hash(const std::string& token);

}  // namespace classroom
