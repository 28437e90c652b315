/*
 * Tests of Variant. Doubles are written with a comma and the shortest digits, and numbers are read
 * with either separator. Integers are read only within the 32-bit range, and conversions follow
 * the value's text. Texts behave alike whether held inside the value or outside it, through copy,
 * move and assignment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VariantU.h"

static_assert(sizeof(Variant) <= 48);

// Fifteen significant digits at most: 1/3 gives "0,333333333333333". A 15-digit integer stays
// plain, but 1e15 switches to "1E15". Small numbers stay plain down to 0,00001, while 0,000001
// becomes "1E-6". Minus zero prints as "0".
TEST(Variant, FloatToTextUsesCommaAndShortestDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {7.5, "7,5"},
      {7.25, "7,25"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0,1"},
      {100.0, "100"},
      {-2.5, "-2,5"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {-1.25e22, "-1,25E22"},
      {0.00001, "0,00001"},
      {0.000012, "0,000012"},
      {0.000001, "1E-6"},
      {1.5e-7, "1,5E-7"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value), c.text) << c.text;
}

// Comma or dot, surrounding spaces and a bare ",5" are accepted. Mixed or repeated separators,
// inner spaces, hexadecimal, inf, nan and an overflowing 1e400 are refused.
TEST(Variant, ReadingNumbersAcceptsBothSeparators) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"7,25", true, 7.25},    {"7.25", true, 7.25}, {" 7,5 ", true, 7.5},   {"+1", true, 1},
      {"-1,5e3", true, -1500}, {"1E5", true, 1e5},   {",5", true, 0.5},      {"12345678901", true, 12345678901.0},
      {"abc", false, 0},       {"", false, 0},       {"  ", false, 0},       {"1,2,3", false, 0},
      {"1.2,3", false, 0},     {"inf", false, 0},    {"nan", false, 0},      {"1e400", false, 0},
      {"+-1", false, 0},       {"12 345", false, 0}, {"0x10", false, 0},     {"1e", false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(TryTextToFloat(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

// The bounds are exact: 2147483647 and -2147483648 read, while 2147483648, one past the top,
// fails, as does any separator or second sign.
TEST(Variant, ReadingIntegers) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12},           {" -7 ", true, -7},          {"+3", true, 3},     {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"1.0", false, 0}, {"1,0", false, 0},
      {"abc", false, 0},          {"", false, 0},              {"+-1", false, 0},   {"--1", false, 0},
      {"0x10", false, 0},         {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t value = -99;
    EXPECT_EQ(TryTextToInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Variant, ConversionsFollowTheValueText) {
  // An integer field takes what reads as an integer; a double field what reads as a number.
  const struct {
    Variant value;
    std::string text;
    std::int32_t integer;
    double number;
  } cases[] = {
      {Variant(), "", 0, 0},
      {Variant(42), "42", 42, 42},
      {Variant(-7), "-7", -7, -7},
      {Variant(7.0), "7", 7, 7},
      {Variant(7.5), "7,5", 0, 7.5},
      {Variant(1e15), "1E15", 0, 1e15},
      {Variant(3e9), "3000000000", 0, 3e9},
      {Variant("12"), "12", 12, 12},
      {Variant("7.25"), "7.25", 0, 7.25},
      {Variant("abc"), "abc", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.AsString(), c.text);
    Variant::TTextBuffer buffer;
    EXPECT_EQ(c.value.Text(buffer), c.text);
    EXPECT_EQ(c.value.ToInteger(), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(c.value.ToDouble(), c.number) << c.text;
  }
  EXPECT_TRUE(Variant().IsEmpty());
  // Both write "1", yet equality also compares the kind of value, so an integer and a double
  // differ.
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant("a"), Variant(std::string("a")));
}

// Pins the size exactly; the earlier assertion only bounds it at 48.
static_assert(sizeof(Variant) == 16);

// Texts just at and one past kInlineText, texts with zero bytes, and a long text of high bytes
// check that the length is kept, not found by a terminator.
TEST(Variant, TextsInsideAndOutsideTheValueBehaveAlike) {
  // Around the longest text held inside, with zero bytes and Windows-1251 bytes in them.
  const std::string texts[] = {"",
                               "01.02.2003",
                               std::string(Variant::kInlineText, 'x'),
                               std::string(Variant::kInlineText + 1, 'y'),
                               std::string("a\0b", 3),
                               std::string(1000, '\xE0'),
                               std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17)};
  for (const std::string& text : texts) {
    const Variant original(text);
    ASSERT_TRUE(original.IsString());
    EXPECT_EQ(original.String(), text);
    EXPECT_EQ(original.AsString(), text);
    Variant copy(original);
    EXPECT_EQ(copy, original);
    if (text.size() > Variant::kInlineText) {
      EXPECT_NE(copy.String().data(), original.String().data()) << "a copy owns its text";
    }
    Variant moved(std::move(copy));
    EXPECT_EQ(moved.String(), text);
    EXPECT_TRUE(copy.IsEmpty());  // a moved-from value is empty
    Variant assigned(7);
    assigned = moved;
    EXPECT_EQ(assigned, original);
    const Variant& same = assigned;
    assigned = same;  // assigning a value to itself keeps it
    EXPECT_EQ(assigned.String(), text);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.String(), text);
    assigned = Variant(2.5);  // replacing an owned text by a number frees it
    EXPECT_EQ(assigned, Variant(2.5));
    EXPECT_NE(Variant(text + "z"), original);
    EXPECT_NE(Variant(0), Variant(""));
  }
  // Values in a container survive its growth (moves) and copies.
  std::vector<Variant> values;
  // Lengths 0 to 99 cross kInlineText, and the vector's growth moves each value before the copy is
  // compared.
  for (int i = 0; i < 100; ++i) values.emplace_back(std::string(static_cast<std::size_t>(i), 'a' + i % 26));
  const std::vector<Variant> copied = values;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(copied[i].String(), std::string(static_cast<std::size_t>(i), 'a' + i % 26));
}
