/*
 * Tests password hashing: PBKDF2-SHA256 against fixed known answers, then HashPassword's stored
 * form "pbkdf2-sha256$<iterations>$<salt>$<hash>" through VerifyPassword. They cover matching and
 * wrong passwords, the older scrambled form and malformed stored text. Most tests use 1000
 * iterations to stay fast; one test checks the default cost.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "PasswordHashU.h"

using namespace passwordhash;

namespace {

// Writes each byte as two lowercase hex digits so derived keys compare as text.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    // High nibble first, then the low one: 0x3c gives "3" then "c".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A quick hash for the tests that are not about the cost.
constexpr int kFast = 1000;

}  // namespace

// The published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11).
TEST(PasswordHash, Pbkdf2KnownAnswers) {
  EXPECT_EQ(Hex(Pbkdf2Sha256("passwd", Bytes("salt"), 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(Pbkdf2Sha256("Password", Bytes("NaCl"), 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
  // Zero iterations is refused by throwing rather than returning a key.
  EXPECT_THROW(Pbkdf2Sha256("x", Bytes("salt"), 0, 32), Exception);
}

TEST(PasswordHash, StoredFormIsShortSaltedAndHidesThePassword) {
  const std::string password("Пароль-123"_w);
  const std::string a = HashPassword(password, kFast);
  const std::string b = HashPassword(password, kFast);
  EXPECT_TRUE(IsHashForm(a));
  // rfind with position 0 only looks at the start, so this checks that the text begins with the
  // prefix.
  EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u) << a;
  EXPECT_LT(a.size(), 255u);
  // Two hashes of the same password must differ, which only a fresh salt per call gives.
  EXPECT_NE(a, b) << "each hash gets its own salt";
  EXPECT_EQ(a.find(password), std::string::npos);
  // The stored text must hold neither the plain password nor its old scrambled form.
  EXPECT_EQ(a.find(ScrambleText(password)), std::string::npos);
  // The default cost is what a new password gets.
  const std::string slow = HashPassword(password);
  EXPECT_EQ(slow.rfind("pbkdf2-sha256$" + std::to_string(kDefaultIterations) + "$", 0), 0u);
  EXPECT_EQ(VerifyPassword(password, slow), TVerifyResult::Match);
}

TEST(PasswordHash, VerifiesRightAndRefusesWrong) {
  const std::string password("Секрет Ёж"_w);
  const std::string stored = HashPassword(password, kFast);
  EXPECT_EQ(VerifyPassword(password, stored), TVerifyResult::Match);
  // The list includes a case change, a trailing space, the empty string, a prefix, and the stored
  // text itself.
  for (const std::string& wrong : {std::string("секрет Ёж"_w), std::string("Секрет Ёж "_w), std::string(),
                                   std::string("Секрет"_w), stored})
    EXPECT_EQ(VerifyPassword(wrong, stored), TVerifyResult::Mismatch) << wrong;
  const std::string empty = HashPassword("", kFast);
  EXPECT_EQ(VerifyPassword("", empty), TVerifyResult::Match);
  EXPECT_EQ(VerifyPassword("x", empty), TVerifyResult::Mismatch);
}

// Catalogues from before the hash hold the scrambled password; they must still open.
TEST(PasswordHash, OldScrambledFormIsStillAccepted) {
  const std::string password("qwerty Й"_w);
  const std::string stored = ScrambleText(password);
  ASSERT_FALSE(IsHashForm(stored));
  EXPECT_EQ(VerifyPassword(password, stored), TVerifyResult::Match);
  EXPECT_EQ(VerifyPassword("qwerty", stored), TVerifyResult::Mismatch);
  EXPECT_EQ(VerifyPassword(stored, stored), TVerifyResult::Mismatch) << "the stored text is no password";
  // An empty stored value matches nothing, not even an empty password.
  EXPECT_EQ(VerifyPassword("", ""), TVerifyResult::Mismatch) << "nothing matches an empty stored password";
}

TEST(PasswordHash, MalformedStoredTextIsRefusedWithoutCrash) {
  const std::string good = HashPassword("pass", kFast);
  // 19 is the length of "pbkdf2-sha256$1000$" (14 + 5), so this cuts out the salt field up to the
  // next '$'.
  const std::string salt = good.substr(19, good.find('$', 19) - 19);
  const std::string hash = good.substr(good.rfind('$') + 1);
  const std::string cases[] = {
      "pbkdf2-sha256$",
      "pbkdf2-sha256$$$",
      "pbkdf2-sha256$1000",
      "pbkdf2-sha256$1000$" + salt,
      "pbkdf2-sha256$1000$" + salt + "$",
      "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
      "pbkdf2-sha256$0$" + salt + "$" + hash,
      "pbkdf2-sha256$-5$" + salt + "$" + hash,
      "pbkdf2-sha256$01000$" + salt + "$" + hash,
      "pbkdf2-sha256$1e3$" + salt + "$" + hash,
      "pbkdf2-sha256$99999999999999999999$" + salt + "$" + hash,
      "pbkdf2-sha256$" + std::to_string(kMaxIterations + 1) + "$" + salt + "$" + hash,
      "pbkdf2-sha256$1000$***$" + hash,
      "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(0, hash.size() - 1),
      "pbkdf2-sha256$1000$QUJD$" + hash,  // salt too short
      "pbkdf2-sha256$1000$" + salt + "$QUJD",  // hash too short
      "pbkdf2-sha256$1000$" + salt + "$" + std::string(400, 'A'),
  };
  for (const auto& stored : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VerifyPassword("pass", stored), TVerifyResult::Malformed) << stored;
    // Each malformed case must be refused within a second, so parsing rejects it before any key
    // derivation runs, even for iteration counts far past kMaxIterations.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << stored;
  }
  // Not claiming the hash form at all: the old scrambled form, which simply does not match.
  EXPECT_EQ(VerifyPassword("pass", "pbkdf2-sha256"), TVerifyResult::Mismatch);
  // The prefix is case-sensitive, and text without it is treated as the scrambled form. The result
  // is therefore Mismatch, not Malformed.
  EXPECT_EQ(VerifyPassword("pass", "PBKDF2-SHA256$1000$" + salt + "$" + hash), TVerifyResult::Mismatch);
}
