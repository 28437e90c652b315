/*
 * Checks that TNumberedSection::ReadSections, which reads every section in one pass over the text,
 * gives the same results as a TNumberedSection built on a TIniFile. Each reader's output is turned
 * into one descriptive string per section, holding the named keys' values, the numbered "Record"
 * values and NumberedBelow at a few counts. The two vectors of strings must match exactly. Every
 * case is run with four kinds of line end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "IniFileU.h"
#include "NumberedKeysU.h"

namespace {

// The keys the loaders read by name, in several spellings.
const std::vector<std::string> kNamedKeys = {"ParentIndex", "TEXT",   "RecordCount", "ImageIndex", "ActiveCatIndex",
                                             "Record",      "Record01", std::string("Имя"_w)};

// named holds, in kNamedKeys order, whether each key exists and its value; a missing key prints as
// none so it cannot be mistaken for an empty value.
std::string DescribeSection(std::string_view name, const TNumberedSection& values,
                            const std::vector<std::pair<bool, std::string>>& named) {
  std::string out = "[" + std::string(name) + "]";
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i) {
    out += " " + kNamedKeys[i] + "=";
    out += named[i].first ? "'" + named[i].second + "'" : "none";
  }
  out += " numbered:";
  // INT_MAX is passed as the limit, so every numbered value the section holds is listed.
  for (const std::string_view value : values.NumberedViews(INT_MAX)) out += " '" + std::string(value) + "'";
  // NumberedBelow is sampled at 0, 2 and 5, so the readers must agree at an empty bound and at
  // bounds inside and past the numbered keys the cases hold.
  for (const int count : {0, 2, 5}) out += " below" + std::to_string(count) + "=" + std::to_string(values.NumberedBelow(count));
  return out;
}

// Each section as the content of TIniFile and a TNumberedSection on it read it.
std::vector<std::string> ReadThroughIniFile(std::string_view text) {
  // The content comes from SetText rather than from the named file.
  TIniFile ini("unused.ini", TIniFile::TDeferred{});
  ini.SetText(text);
  std::vector<std::string> out;
  for (const std::string& name : ini.ReadSections()) {
    std::vector<std::pair<bool, std::string>> named;
    // Both ValueExists and ReadString with an empty default are kept, since ReadString alone reads
    // a missing key and an empty value the same way.
    for (const std::string& key : kNamedKeys) named.emplace_back(ini.ValueExists(name, key), ini.ReadString(name, key, ""));
    // Record is the prefix the numbered keys are matched against.
    out.push_back(DescribeSection(name, TNumberedSection(ini, name, "Record"), named));
  }
  return out;
}

// The same through the one pass over the text.
std::vector<std::string> ReadInOnePass(std::string_view text) {
  std::vector<std::string> out;
  // The callback gets each section's name and values, and the same named-key queries are put to
  // the values directly instead of to the ini.
  TNumberedSection::ReadSections(text, "Record", [&](std::string_view name, const TNumberedSection& values) {
    std::vector<std::pair<bool, std::string>> named;
    for (const std::string& key : kNamedKeys) named.emplace_back(values.ValueExists(key), values.ReadString(key, ""));
    out.push_back(DescribeSection(name, values, named));
  });
  return out;
}

// Replaces each \n with lineEnd, so the cases written with LF can also be tried with CR LF, CR or
// CR CR LF.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out.append(lineEnd);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// The loaders of large files read sections in one pass over the bytes; every file must read as it does
// through TIniFile.
TEST(NumberedSectionReader, ReadsEveryFileAsTheIniFileDoes) {
  // Three headers and keys spelled in different letter cases, so both readers must group and match
  // them the same way.
  const std::string cyrillic = std::string("[Категория]\nИмя=Фильмы\n[КАТЕГОРИЯ]\nимя=другие\n[категория]\nText=x\n"_w);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a category", "[Options]\nActiveCatIndex=3\n[1]\nParentIndex=0\nText=A\nRecordCount=3\nRecord0=5\nRecord1=7\nRecord2=9\n"},
      {"empty text", ""},
      {"no line end at the end", "[1]\nText=A\nRecord0=5"},
      {"keys before any section", "Text=lost\nRecord0=1\n[1]\nText=A\n"},
      {"blanks and quotes", "  [ 1 ]  \n  Text \t=  \" B \"  \nParentIndex = 4\nRecord0 =  8 \nRecord1=\"9\"\n"},
      {"quotes that do not pair", "[1]\nText=\"A\nParentIndex=\"\nRecord0=\"\n"},
      {"repeated keys, the first wins", "[1]\nText=A\ntext=B\nRecord1=2\nRECORD1=3\nrecord0=4\nRecord0=5\n"},
      {"repeated sections, the first wins", "[1]\nText=A\nRecord0=1\n[2]\nText=B\n[1]\nText=C\nRecord1=2\nParentIndex=6\n"},
      {"section names without regard to case", "[options]\nActiveCatIndex=1\n[OPTIONS]\nActiveCatIndex=2\n"},
      {"Windows-1251 names and values", cyrillic},
      {"numbers not written plainly",
       "[1]\nRecord01=1\nRecord+2=2\nRecord-3=3\nRecord 4=4\nRecord=5\nRecord4x=6\nRecord99999999999=7\nRecord2147483648=8\n"
       "Record2147483647=9\nRecord0x1=10\n"},
      {"numbers out of order", "[1]\nRecord10=a\nRecord3=b\nRecord0=c\nRecord3=d\nRecord1=e\n"},
      {"malformed and empty values", "[1]\nRecord0=\nRecord1=12x\nRecord2=-1\nRecord3=$1F\nRecord4= \nParentIndex=abc\n"},
      {"comments and lines that hold no key",
       "[1]\n;Text=comment\n  ;Record0=1\nno equals sign\n=value without key\n  = 5\n\nText=A\nRecord1=2\n"},
      {"headers that do not close", "[1\nText=A\n[2]x]\nText=B\n[]\nText=C\n[ ]\nText=D\n"},
      {"a header inside a value", "[1]\nText=[2]\n [3] = x\nRecord0=1\n"},
      {"blank lines and tabs", "\n\n[1]\n\n\t\nText\t=\tA\t\n\nRecord0\t=\t3\n"},
  };
  for (const auto& c : cases) {
    for (const char* lineEnd : {"\n", "\r\n", "\r", "\r\r\n"}) {
      // The line end is named by its bytes: LF if it starts with \n, CR LF if the second byte is
      // \n, CR CR LF if some other second byte follows, and otherwise CR.
      SCOPED_TRACE(std::string(c.name) + ", line end " + (lineEnd[0] == '\n' ? "LF" : lineEnd[1] == '\n' ? "CR LF" : lineEnd[1] ? "CR CR LF" : "CR"));
      const std::string text = WithLineEnds(c.text, lineEnd);
      // Whole vectors are compared, so sections must also come in the same number and order from
      // both readers.
      EXPECT_EQ(ReadInOnePass(text), ReadThroughIniFile(text));
    }
  }
}
