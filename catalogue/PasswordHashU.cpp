/*
 * Derives password hashes with OpenSSL's PBKDF2-HMAC-SHA256 and writes them as the scheme, the
 * iteration count, the base64 salt and the base64 hash joined by '$'. VerifyPassword parses that
 * text strictly and reports bad fields as Malformed rather than Mismatch. It then derives the hash
 * again from the stored salt and count and compares the two in constant time. Stored text not in
 * that form is compared with ScrambleText of the password instead. Salts come from RAND_bytes.
 */
#include "PasswordHashU.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <charconv>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"

namespace passwordhash {
namespace {

QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Strict base64 (standard alphabet, padded); false for anything else.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
  // Empty text is refused here, since it would decode to no bytes and pass the round-trip check
  // below.
  if (text.empty()) return false;
  const auto decoded = QByteArray::fromBase64Encoding(codepage::ToByteArray(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // The result converts to false when decoding did not end with an Ok status.
  if (!decoded) return false;
  bytes.assign(decoded.decoded.begin(), decoded.decoded.end());
  // The decoder forgives some oddities (missing padding); only the canonical text is accepted.
  return ToBytes(bytes).toBase64() == codepage::ToByteArray(text);
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, and only its zero or nonzero result
// is meaningful.
bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

}  // namespace

std::vector<std::uint8_t> Pbkdf2Sha256(std::string_view password, const std::vector<std::uint8_t>& salt,
                                       int iterations, std::size_t length) {
  // A zero length or one over 1024 bytes is refused before anything is allocated or derived.
  if (iterations < 1 || length == 0 || length > 1024) throw Exception(std::string("Неверные параметры хеширования пароля."_w));
  std::vector<std::uint8_t> out(length);
  // OpenSSL returns 1 on success; any other value means failure.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(length),
                        out.data()) != 1)
    throw Exception(std::string("Не удалось вычислить хеш пароля."_w));
  return out;
}

std::string HashPassword(std::string_view password, int iterations) {
  // The count is held to the same 1 .. kMaxIterations range that VerifyPassword accepts, so every
  // hash written here parses back.
  if (iterations < 1 || iterations > kMaxIterations) throw Exception(std::string("Неверные параметры хеширования пароля."_w));
  std::vector<std::uint8_t> salt(kSaltSize);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw Exception(std::string("Не удалось получить случайные данные для хеширования пароля."_w));
  const auto hash = Pbkdf2Sha256(password, salt, iterations, kHashSize);
  std::string text(kScheme);
  text += '$';
  text += std::to_string(iterations);
  text += '$';
  text += codepage::FromByteArray(ToBytes(salt).toBase64());
  text += '$';
  text += codepage::FromByteArray(ToBytes(hash).toBase64());
  return text;
}

bool IsHashForm(std::string_view stored) {
  // There must be a character after the scheme, and it must be '$'; the scheme alone or followed
  // by other text goes the non-hash way.
  return stored.size() > kScheme.size() && stored.substr(0, kScheme.size()) == kScheme &&
         stored[kScheme.size()] == '$';
}

TVerifyResult VerifyPassword(std::string_view password, std::string_view stored) {
  // An empty stored value never matches, not even an empty password.
  if (stored.empty()) return TVerifyResult::Mismatch;
  if (!IsHashForm(stored)) {
    const std::string scrambled = ScrambleText(password);
    // The sizes are compared first because CRYPTO_memcmp needs one length for both buffers.
    return scrambled.size() == stored.size() && ConstantTimeEqual(scrambled.data(), stored.data(), stored.size())
               ? TVerifyResult::Match
               : TVerifyResult::Mismatch;
  }
  // scheme $ iterations $ salt $ hash, nothing more.
  std::string_view rest = stored.substr(kScheme.size() + 1);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dollar = rest.find('$');
    // The first two fields must end at a '$' and the last must not: "a$b$c" splits into three
    // parts, while "a$b$c$d" finds a '$' in the third field and is Malformed.
    if ((i < 2) != (dollar != std::string_view::npos)) return TVerifyResult::Malformed;
    parts[i] = rest.substr(0, dollar);
    rest = i < 2 ? rest.substr(dollar + 1) : std::string_view();
  }
  int iterations = 0;
  const auto [end, ec] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), iterations);
  // A leading zero is refused so each count has one spelling, and "0" fails too; an empty field
  // already fails from_chars before front is read.
  if (ec != std::errc() || end != parts[0].data() + parts[0].size() || parts[0].front() == '0' || iterations < 1 ||
      iterations > kMaxIterations)
    return TVerifyResult::Malformed;
  std::vector<std::uint8_t> salt, expected;
  if (!DecodeBase64(parts[1], salt) || salt.size() < 8 || salt.size() > 64) return TVerifyResult::Malformed;
  if (!DecodeBase64(parts[2], expected) || expected.size() < 16 || expected.size() > 64)
    return TVerifyResult::Malformed;
  // The stored hash's length, 16 to 64 bytes, sets how many bytes are derived, so hashes of other
  // lengths still verify.
  const auto actual = Pbkdf2Sha256(password, salt, iterations, expected.size());
  return ConstantTimeEqual(actual.data(), expected.data(), expected.size()) ? TVerifyResult::Match
                                                                            : TVerifyResult::Mismatch;
}

}  // namespace passwordhash
