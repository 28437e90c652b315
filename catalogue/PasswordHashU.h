#pragma once
// The catalogue password as a login secret: a salted, slow one-way hash (PBKDF2-HMAC-SHA256 from
// OpenSSL's libcrypto) kept in the header's Password field as a short self-describing text
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>"
// so the file never reveals the password. Catalogues written before the hash keep the reversible scramble
// (ScrambleText); they are still verified by it, and the next change of the password stores the hash.
// Passwords are Windows-1251 bytes and are hashed as they are. Nothing here logs or shows a password.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passwordhash {

inline constexpr std::string_view kScheme = "pbkdf2-sha256";
// About a third of a second on a current desktop: slow for a guesser, bearable once per login.
inline constexpr int kDefaultIterations = 600000;
// Stored texts with more rounds are refused, so that a damaged or hostile file cannot hang the login.
inline constexpr int kMaxIterations = 5000000;
inline constexpr std::size_t kSaltSize = 16, kHashSize = 32;

// PBKDF2-HMAC-SHA256 of the password and salt; Length bytes. Raises Exception when the library fails
// or Iterations is below 1.
std::vector<std::uint8_t> Pbkdf2Sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                       int iterations, std::size_t length);

// The stored form of a new password with a fresh random salt (well under the field's 255 characters).
std::string HashPassword(std::string_view password, int iterations = kDefaultIterations);

// Whether a stored text claims the hash form (it may still be malformed).
bool IsHashForm(std::string_view stored);

enum class TVerifyResult {
  Match,
  Mismatch,
  Malformed,  // the stored text claims the hash form but cannot be read; nothing matches it
};

// Checks a typed password against a stored one: the hash form by recomputing it (constant-time compare),
// any other text as the old scrambled form. An empty stored text matches nothing.
TVerifyResult VerifyPassword(std::string_view password, std::string_view stored);
inline bool PasswordMatches(std::string_view password, std::string_view stored) {
  return VerifyPassword(password, stored) == TVerifyResult::Match;
}

}  // namespace passwordhash
