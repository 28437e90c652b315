/*
 * Checks the catalogue file format read and written by TSDataBase. TBytes builds expected files
 * byte by byte, independently of the writer. Every file starts with a fixed 3343-byte header,
 * followed by a field count and 68-byte field descriptors, then a record count and a string count
 * with 256-byte strings. Last come records, each a 4-byte key followed by its values in field
 * order. The tests compare written bytes with that layout, load hand-made and damaged files, and
 * check where refusals say the damage is. Further tests cover progress messages, that a failed
 * save keeps the old file, number formatting of doubles, memory used by far keys, and that text
 * copied out of a loaded store stays valid.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <vector>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CatalogueFileU.h"
#include "FieldFixture.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {
// Assembles catalogue bytes by hand, value by value, independently of the writer.
struct TBytes {
  std::string data;

  TBytes& Byte(int b) {
    data += static_cast<char>(b);
    return *this;
  }
  TBytes& Int(std::int32_t v) {
    // Little-endian: the low byte comes first, so Int(-1) gives four 0xFF bytes and Int(3) gives
    // 03 00 00 00.
    for (int i = 0; i < 4; ++i) data += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  TBytes& Zeros(std::size_t n) {
    data.append(n, '\0');
    return *this;
  }
  // Length byte, characters, zero filler up to the capacity.
  TBytes& Short(std::string_view text, std::size_t capacity) {
    // Takes `capacity + 1` bytes in all. Callers keep the text within the capacity and within 255
    // characters, so that the length fits in the byte.
    Byte(static_cast<int>(text.size()));
    data += text;
    return Zeros(capacity - text.size());
  }
  // A 0 byte, characters, zeros up to the capacity.
  TBytes& Long(std::string_view text, std::size_t capacity) {
    // The form used for texts whose capacity exceeds 255, as "string[300]" shows below. The
    // leading 0 stands where a short text keeps its length, and the reader ends such a text at its
    // first zero byte.
    Byte(0);
    data += text;
    return Zeros(capacity - text.size());
  }
  TBytes& Descriptor(std::string_view name, std::string_view caption, std::string_view type, int visible) {
    // 17 + 33 + 17 + 1 = 68 bytes, the descriptor size the offsets below assume.
    return Short(name, 16).Short(caption, 32).Short(type, 16).Byte(visible);
  }
  // A header with the given signature, version and login; everything else empty.
  TBytes& Header(std::string_view signature, std::string_view version, std::string_view login = "",
                 std::string_view password = "") {
    // 33 + 33 + 101 + 256 + 1 = 424 bytes; login and password then end at byte 936, and the two
    // 10-character texts at 958.
    Short(signature, 32).Short(version, 32).Short("", 100).Short("", 255).Byte(0);
    Short(login, 255).Short(password, 255).Short("", 10).Short("", 10);
    // Nine reserved bytes, nine reserved 256-byte texts and nine 8-byte numbers: 9 + 2304 + 72 =
    // 2385, so the header totals 958 + 2385 = 3343.
    return Zeros(9 + 9 * 256 + 72);
  }
};

void WriteAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t FileCount(const fs::path& folder) {
  // Counts the folder's entries, to show that a save left no extra file behind.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A small valid catalogue: two integer fields, a text field, keys 0, 2 and 3.
std::string SmallCatalogue() {
  TBytes b;
  b.Header("Kadrolix", "2.5.722", "admin", "secret");
  // Record layout: key 4 + N 4 + T 9 + M 4 = 21 bytes, the record size used by the damage tests.
  b.Int(3).Descriptor("N", "n", "integer", 1).Descriptor("T", "t", "string[8]", 1).Descriptor("M", "m", "integer", 1);
  // Three records and one 256-byte string, so the first key sits at 3343 + 4 + 3·68 + 4 + 4 + 256
  // = 3815.
  b.Int(3).Int(1).Short("note", 255);
  b.Int(0).Int(1).Short("one", 8).Int(-1);
  b.Int(2).Int(2).Short("two", 8).Int(-2);
  b.Int(3).Int(3).Short("three", 8).Int(-3);
  return b.data;
}

struct TMessage {
  int message, wParam, lParam;
  bool operator==(const TMessage&) const = default;
};

// "Ошибка во время чтения базы <file>" and a second line saying what was wrong at which offset.
void ExpectLoadFailure(const std::string& message, const fs::path& file) {
  // The reason must follow the file name's line and hold an offset mark on a single line, so only
  // the format of the message is checked, not its wording.
  const std::string first = std::string("Ошибка во время чтения базы "_w) + file.string() + "\n";
  ASSERT_EQ(message.substr(0, first.size()), first);
  const std::string reason = message.substr(first.size());
  EXPECT_NE(reason.find("(смещение "_w), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

void ExpectFreshlyCreated(const TSDataBase& db) {
  // All of these must hold after a failed load, even when the object held fields and records
  // beforehand.
  EXPECT_EQ(db.SlotCount(), 0);
  EXPECT_EQ(db.RecordCount(), 0);
  EXPECT_EQ(db.FieldCount(), 0);
  EXPECT_TRUE(db.Signature.empty());
  EXPECT_TRUE(db.Version.empty());
  EXPECT_TRUE(db.Login.empty());
  EXPECT_TRUE(db.Strings.empty());
  EXPECT_TRUE(db.FileName.empty());
}
}  // namespace

TEST(CatalogueFile, WrittenBytesMatchTheLayout) {
  TTempFolder folder;
  TScopedScriptedServices services;
  TSDataBase db;
  db.Signature = "Kadrolix";
  db.Version = "2.5.722";
  db.HeaderNote = "note";
  // The writer stores header texts in their fixed capacity, so the 300 characters come back as
  // 255.
  db.HeaderText = std::string(300, 'h');  // cut to 255
  db.HeaderFlag = 7;
  db.Login = "Логин"_w;
  db.Password = "\x01\x02\xFF";
  db.CreationDate = "01.02.2020";
  db.ModificationDate = "03.04.2021";
  db.Reserved.bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  db.Reserved.texts[0] = "r0";
  db.Reserved.texts[8] = "r8";
  db.Reserved.numbers[0] = 1.5;
  db.Reserved.numbers[8] = -2.0;
  // The second string is cut to 255 in the file, as `back.Strings` confirms below.
  db.Strings = {codepage::FromUtf8("один"), std::string(300, 's')};
  AddFields(db, {{"Name", "Название"_w, "string[20]"},
                 {"N", "Число"_w, "integer", 0},
                 {"R", "IMDB рейтинг"_w, "double"},
                 {"D", "Дата"_w, "date"},
                 {"L", "Аудио"_w, "string[300]"},
                 {"M", "Прочее"_w, "memo"}});
  for (int i = 0; i < 3; ++i) db.AppendRecord();
  // Slot 1 is deleted, so only keys 0 and 2 are written and the record count is 2.
  db.DeleteRecord(1);
  db.SetValue(0, "Name", Variant("Фильм"_w));
  db.SetValue(0, "N", Variant(-5));
  db.SetValue(0, "R", Variant(7.5));
  db.SetValue(0, "D", Variant("01.01.2001"));
  db.SetValue(0, "L", Variant(std::string(200, '\xE0')));
  // A memo field takes no bytes in a record, so this value is lost on save and reads back empty.
  db.SetValue(0, "M", Variant("not stored"));
  db.SetValue(2, "N", Variant(0x01020304));
  db.SetValue(2, "R", Variant(1.0 / 3));
  ASSERT_TRUE(db.SaveToFile(folder / "c.kxb", nullptr));

  TBytes b;
  // Built from the same header parts as TBytes::Header, but filled with this test's values.
  b.Short("Kadrolix", 32).Short("2.5.722", 32).Short("note", 100).Short(std::string(255, 'h'), 255).Byte(7);
  b.Short("Логин"_w, 255).Short("\x01\x02\xFF", 255).Short("01.02.2020", 10).Short("03.04.2021", 10);
  // The reserved bytes, texts and numbers follow in that order; the doubles are written as raw
  // little-endian IEEE bytes.
  for (int i = 1; i <= 9; ++i) b.Byte(i);
  b.Short("r0", 255);
  for (int i = 1; i < 8; ++i) b.Short("", 255);
  b.Short("r8", 255);
  b.data += std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8);  // 1.5
  b.Zeros(7 * 8);
  b.data += std::string("\x00\x00\x00\x00\x00\x00\x00\xC0", 8);  // -2.0
  // The header alone must already be 3343 bytes, so a layout mistake shows here and not later in
  // the comparison.
  ASSERT_EQ(b.data.size(), 3343u);
  b.Int(6);
  b.Descriptor("Name", "Название"_w, "string[20]", 1).Descriptor("N", "Число"_w, "integer", 0);
  b.Descriptor("R", "IMDB рейтинг"_w, "double", 1).Descriptor("D", "Дата"_w, "date", 1);
  b.Descriptor("L", "Аудио"_w, "string[300]", 1).Descriptor("M", "Прочее"_w, "memo", 1);
  // The record count is 2 and the string count is 2, each string in 256 bytes.
  b.Int(2).Int(2).Short("один"_w, 255).Short(std::string(255, 's'), 255);
  // Key 0: Name 21, N 4, R 8 ("7,5" with a decimal comma), D 11, L 301 through the Long form, and
  // M nothing.
  b.Int(0).Short("Фильм"_w, 20).Int(-5).Short("7,5", 7).Short("01.01.2001", 10).Long(std::string(200, '\xE0'), 300);
  // Record 2's unset date is written as its empty mask "  .  .    ", and 1/3 is written as seven
  // characters, "0,33333".
  b.Int(2).Short("", 20).Int(0x01020304).Short("0,33333", 7).Short("  .  .    ", 10).Long("", 300);
  EXPECT_EQ(ReadBytes(folder / "c.kxb"), b.data);
  // The save leaves no extra file in the folder.
  EXPECT_EQ(FileCount(folder.path()), 1u);  // no temporary file left
  EXPECT_TRUE(services->messages.empty());

  // And it reads back as it was.
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromFile(folder / "c.kxb", nullptr));
  EXPECT_EQ(back.FileName, folder / "c.kxb");
  EXPECT_EQ(back.HeaderText, std::string(255, 'h'));
  EXPECT_EQ(back.Login, "Логин"_w);
  EXPECT_EQ(back.Password, "\x01\x02\xFF");
  EXPECT_EQ(back.Reserved.bytes, db.Reserved.bytes);
  EXPECT_EQ(back.Reserved.texts, db.Reserved.texts);
  EXPECT_EQ(back.Reserved.numbers, db.Reserved.numbers);
  EXPECT_EQ(back.Strings, (std::vector<std::string>{codepage::FromUtf8("один"), std::string(255, 's')}));
  ASSERT_EQ(back.FieldCount(), 6);
  EXPECT_EQ(back.Field(1).GetVisible(), 0);
  EXPECT_EQ(back.Field(4).GetCaption(), "Аудио"_w);
  EXPECT_EQ(back.SlotCount(), 3);
  EXPECT_TRUE(back.IsDeleted(1));
  EXPECT_EQ(back.GetValue(0, "Name"), Variant("Фильм"_w));
  EXPECT_EQ(back.GetValue(0, "N"), Variant(-5));
  EXPECT_EQ(back.GetValue(0, "R"), Variant(7.5));
  EXPECT_EQ(back.GetValue(0, "D"), Variant("01.01.2001"));
  EXPECT_EQ(back.GetValue(0, "L"), Variant(std::string(200, '\xE0')));
  EXPECT_EQ(back.GetValue(0, "M"), Variant(""));
  // The value read back is the stored seven-character text, not the exact 1/3.
  EXPECT_EQ(back.GetValue(2, "R"), Variant(0.33333));
  // Saved again, the bytes are the same.
  ASSERT_TRUE(back.SaveToFile(folder / "d.kxb", nullptr));
  // Saving a loaded catalogue gives the same bytes, so nothing is lost or added on a round trip.
  EXPECT_EQ(ReadBytes(folder / "d.kxb"), b.data);
}

TEST(CatalogueFile, ReadsWhatTheLayoutDescribes) {
  // Doubles with a point, sparse keys, a long text with filler after its end, a short text whose length
  // byte claims more than its capacity, and trailing bytes.
  TBytes b;
  b.Header("Kadrolix", "2.5.546");
  b.Int(4).Descriptor("R", "r", "double", 1).Descriptor("L", "l", "string[260]", 1);
  b.Descriptor("S", "s", "string[3]", 1).Descriptor("X", "x", "blob", 1);
  // Three records and no strings.
  b.Int(3).Int(0);
  // For S, the length byte 200 is larger than the capacity 3 and is cut to the 3 zero bytes that
  // follow. The blob field X takes no bytes.
  b.Int(0).Short("7.5", 7).Long("abc", 260).Byte(200).Zeros(3);
  // "bad" reads as 0.0. The long text L ends at its embedded zero, giving "xy", while its 260
  // bytes (5 + 255) are still skipped.
  b.Int(5).Short("bad", 7).Byte(0).data += std::string("xy\0zz", 5) + std::string(255, 'q');
  b.Short("ab", 3);
  // A decimal comma and an exponent are both accepted: "-1,5E3" gives -1500. S here is length 3
  // followed by "xyz".
  b.Int(9).Short("-1,5E3", 7).Long("", 260).data += std::string("\x03xyz", 4);
  b.data += "trailing bytes";
  TSDataBase db;
  // The trailing bytes after the last record are ignored.
  ASSERT_TRUE(db.LoadFromMemory(b.data));
  EXPECT_EQ(db.Version, "2.5.546");
  EXPECT_EQ(db.SlotCount(), 10);
  EXPECT_EQ(db.RecordCount(), 3);
  // Keys 0, 5 and 9 are live, and the slots between them exist as deleted, so there are 10 slots
  // and 3 records.
  for (int key = 0; key < 10; ++key) EXPECT_EQ(db.IsDeleted(key), key != 0 && key != 5 && key != 9) << key;
  EXPECT_EQ(db.GetValue(0, "R"), Variant(7.5));
  EXPECT_EQ(db.GetValue(0, "L"), Variant("abc"));
  EXPECT_EQ(db.GetValue(0, "S"), Variant(std::string(3, '\0')));  // length 200 held to the capacity 3
  EXPECT_EQ(db.GetValue(0, "X"), Variant(""));
  EXPECT_EQ(db.GetValue(5, "R"), Variant(0.0));
  EXPECT_EQ(db.GetValue(5, "L"), Variant("xy"));
  EXPECT_EQ(db.GetValue(9, "R"), Variant(-1500.0));
  EXPECT_EQ(db.GetValue(9, "S"), Variant("xyz"));
  // Gaps were deleted when the file was saved: the lowest is reused first.
  EXPECT_EQ(db.AppendRecord(), 1);
}

TEST(CatalogueFile, SparseKeysSurviveSaveAndLoad) {
  TTempFolder folder;
  TSDataBase db;
  db.AddField("N", "", 1, "integer");
  for (int i = 0; i < 10; ++i) db.SetValue(db.AppendRecord(), "N", Variant(i * 10));
  for (int key : {1, 2, 3, 4, 6, 7, 8}) db.DeleteRecord(key);
  ASSERT_TRUE(db.SaveToFile(folder / "s.kxb", nullptr));
  const std::string bytes = ReadBytes(folder / "s.kxb");
  // Header, field count and one 68-byte descriptor. After them come the record count, the string
  // count and three (key, N) pairs.
  const std::size_t records = 3343 + 4 + 68;
  TBytes expected;
  // Only the live keys 0, 5 and 9 appear, each with its N value.
  expected.Int(3).Int(0).Int(0).Int(0).Int(5).Int(50).Int(9).Int(90);
  EXPECT_EQ(bytes.substr(records), expected.data);

  TSDataBase back;
  ASSERT_TRUE(back.LoadFromFile(folder / "s.kxb", nullptr));
  EXPECT_EQ(back.SlotCount(), 10);
  EXPECT_EQ(back.RecordCount(), 3);
  EXPECT_EQ(back.GetValue(9, "N"), Variant(90));
  EXPECT_TRUE(back.IsDeleted(4));
  // Fields added and removed over loaded rows keep the other values.
  ASSERT_TRUE(back.AddField("T", "", 1, "string[5]"));
  back.SetValue(5, "T", Variant("five"));
  back.DeleteField("N");
  ASSERT_TRUE(back.AddField("N2", "", 1, "integer"));
  EXPECT_EQ(back.GetValue(5, "T"), Variant("five"));
  EXPECT_EQ(back.GetValue(9, "T"), Variant(""));
  EXPECT_EQ(back.GetValue(4, "T"), Variant(""));  // a deleted slot gets the default too
  EXPECT_EQ(back.GetValue(9, "N2"), Variant(0));
  EXPECT_EQ(back.FieldCount(), 2);
}

TEST(CatalogueFile, DoublesKeepTheirMagnitudeInSevenCharacters) {
  TTempFolder folder;
  TSDataBase db;
  db.AddField("R", "", 1, "double");
  const struct {
    double value;
    const char* stored;  // the exact stored text, or nullptr when only the read-back value is checked
  } cases[] = {
      {7.5, "7,5"},          {0.0, "0"},           {-7.25, "-7,25"},      {1.0 / 3, "0,33333"},
      {7.123456789, "7,12345"}, {1234567.5, "1234567"}, {-123456.75, "-123456"}, {12345678.0, "1,235E7"},
      {-12345678.0, "-1,23E7"}, {1.23456789e-7, "1,23E-7"}, {1e20, "1E20"},     {-1.5e-10, nullptr},
      {6.02214076e23, nullptr}, {-9.87654321e-300, nullptr},
  };
  for (const auto& c : cases) db.SetValue(db.AppendRecord(), "R", Variant(c.value));
  ASSERT_TRUE(db.SaveToFile(folder / "r.kxb", nullptr));
  const std::string bytes = ReadBytes(folder / "r.kxb");
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromFile(folder / "r.kxb", nullptr));
  // Skips the header, the field count, the descriptor and the two counts, leaving `at` on the
  // first record's key.
  std::size_t at = 3343 + 4 + 68 + 8;
  int key = 0;
  for (const auto& c : cases) {
    at += 4;
    // Each double takes a length byte and 7 characters, so a record is 4 + 8 bytes.
    const std::size_t length = static_cast<unsigned char>(bytes[at]);
    ASSERT_LE(length, 7u);
    const std::string stored = bytes.substr(at + 1, length);
    if (c.stored) {
      EXPECT_EQ(stored, c.stored) << c.value;
    }
    const double read = back.GetValue(key++, "R").Double();
    // A 40% tolerance accepts any read-back of the same magnitude that keeps at least its first
    // digit.
    EXPECT_NEAR(read, c.value, std::fabs(c.value) * 0.4) << stored;  // same magnitude, at least one digit
    at += 8;
  }
}

TEST(CatalogueFile, ProgressSequences) {
  TTempFolder folder;
  const struct {
    int records;
    std::vector<TMessage> load, save;
  } cases[] = {
      {25,
       {{WM_DBLOADPROGRESS, 9, 25}, {WM_DBLOADPROGRESS, 19, 25}, {WM_DBLOADPROGRESS, 24, 25}},
       {{WM_DBSAVEPROGRESS, 9, 25}, {WM_DBSAVEPROGRESS, 19, 25}}},
      {9, {{WM_DBLOADPROGRESS, 8, 9}}, {}},
      {0, {{WM_DBLOADPROGRESS, -1, 0}}, {}},
      {10, {{WM_DBLOADPROGRESS, 9, 10}, {WM_DBLOADPROGRESS, 9, 10}}, {{WM_DBSAVEPROGRESS, 9, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<TMessage> sent;
    TSDataBase db;
    // Records each progress message as sent.
    db.Progress = [&](int m, int w, int l) { sent.push_back({m, w, l}); };
    db.AddField("N", "", 1, "integer");
    for (int i = 0; i < c.records + 3; ++i) db.AppendRecord();
    // Deleting the first three slots leaves exactly `c.records` live records, and only live
    // records are counted.
    for (int i = 0; i < 3; ++i) db.DeleteRecord(i);  // deleted slots are not counted
    const fs::path file = folder / ("p" + std::to_string(c.records) + ".kxb");
    ASSERT_TRUE(db.SaveToFile(file, nullptr));
    EXPECT_EQ(sent, c.save) << c.records;
    sent.clear();
    TSDataBase back;
    // The reader sends to the same recorder as the writer.
    back.Progress = db.Progress;
    ASSERT_TRUE(back.LoadFromFile(file, nullptr));
    EXPECT_EQ(sent, c.load) << c.records;
  }
  // Without a receiver nothing is sent and nothing fails.
  TSDataBase silent;
  silent.AddField("N", "", 1, "integer");
  for (int i = 0; i < 25; ++i) silent.AppendRecord();
  EXPECT_TRUE(silent.SaveToFile(folder / "q.kxb", nullptr));
  EXPECT_TRUE(silent.LoadFromFile(folder / "q.kxb", nullptr));
}

TEST(CatalogueFile, HeaderCheck) {
  TTempFolder folder;
  const struct {
    std::string bytes;
    bool compatible;
  } cases[] = {
      {TBytes().Header("Kadrolix", "2.5.722").data, true},
      {TBytes().Header("Kadrolix", "2.5.546").data, true},
      {TBytes().Header("Kadrolix", "").data, true},
      {TBytes().Header("Kadrolix", "2.5.99").data, false},
      {TBytes().Header("Kadrolix", "2.5.8").data, false},
      {TBytes().Header("Kadrolix", "2.6").data, false},
      {TBytes().Header("Kadrolix", "2.5.7220").data, false},
      {TBytes().Header("kadrolix", "2.5.722").data, false},
      {TBytes().Header("Kadrolix2", "2.5.722").data, false},
      {TBytes().Header("Kadrolix", "2.5.722").data.substr(0, 66), true},
      {TBytes().Header("Kadrolix", "2.5.722").data.substr(0, 65), false},
      {"", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = folder / ("h" + std::to_string(n++) + ".kxb");
    WriteAll(file, c.bytes);
    // Signature and version are compared exactly: changes in case, length or suffix are refused,
    // while "2.5.546" and an empty version are accepted. Only the first 66 bytes, signature and
    // version, are needed, so 65 bytes are too few.
    EXPECT_EQ(IsCompatibleDataBaseFile(file, "Kadrolix", "2.5.722"), c.compatible) << n - 1;
  }
  EXPECT_FALSE(IsCompatibleDataBaseFile(folder / "missing.kxb", "Kadrolix", "2.5.722"));
  // A folder is refused just like a missing file.
  EXPECT_FALSE(IsCompatibleDataBaseFile(folder.path(), "Kadrolix", "2.5.722"));
}

TEST(CatalogueFile, LoginPeek) {
  TTempFolder folder;
  std::string login = "x", password = "y";
  WriteAll(folder / "plain.kxb", TBytes().Header("Kadrolix", "2.5.722").data);
  // The header holds no login, so both outputs are cleared to empty.
  ReadDataBaseLogin(login, password, folder / "plain.kxb");
  EXPECT_EQ(login, "");
  EXPECT_EQ(password, "");
  // The peek needs only the first 936 bytes.
  WriteAll(folder / "login.kxb", TBytes().Header("Kadrolix", "2.5.722", "Пользователь"_w, "\x10\x20").data.substr(0, 936));
  ReadDataBaseLogin(login, password, folder / "login.kxb");
  EXPECT_EQ(login, "Пользователь"_w);
  EXPECT_EQ(password, "\x10\x20");
  login = password = "z";
  // A missing file clears both outputs instead of throwing.
  ReadDataBaseLogin(login, password, folder / "missing.kxb");
  EXPECT_EQ(login + password, "");
  WriteAll(folder / "short.kxb", TBytes().Header("Kadrolix", "2.5.722", "a").data.substr(0, 935));
  // A file that exists but is cut at 935 bytes throws EInOutError instead.
  EXPECT_THROW(ReadDataBaseLogin(login, password, folder / "short.kxb"), EInOutError);
}

TEST(CatalogueFile, DamagedFilesAreRefusedAndLeaveTheObjectEmpty) {
  const std::string valid = SmallCatalogue();
  {
    TSDataBase db;
    ASSERT_TRUE(db.LoadFromMemory(valid));
    ASSERT_EQ(db.RecordCount(), 3);
  }
  // recordCountAt = 3551, stringCountAt = 3555 and firstKeyAt = 3815, from SmallCatalogue's three
  // descriptors and one string.
  const std::size_t fieldCountAt = 3343, recordCountAt = 3343 + 4 + 3 * 68, stringCountAt = recordCountAt + 4;
  // A record there is key 4 + N 4 + T 9 + M 4 = 21 bytes.
  const std::size_t firstKeyAt = stringCountAt + 4 + 256, recordSize = 4 + 4 + 9 + 4;
  // Overwrites the 4-byte count or key at `at` in a copy of the valid file.
  auto withInt = [&](std::size_t at, std::int32_t v) {
    std::string bytes = valid;
    TBytes b;
    b.Int(v);
    bytes.replace(at, 4, b.data);
    return bytes;
  };
  auto withDescriptor = [&](int index, std::string_view name, std::string_view type) {
    std::string bytes = valid;
    TBytes b;
    b.Descriptor(name, "c", type, 1);
    // Replaces descriptor `index` (0-based), which starts 68 bytes apart after the field count.
    bytes.replace(3343 + 4 + index * 68, 68, b.data);
    return bytes;
  };
  std::vector<std::pair<std::string, std::string>> cases;
  // Cuts inside the header, each count, the string, the first record and the last byte, so every
  // section ends early at least once.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{65}, std::size_t{3342}, fieldCountAt,
                          fieldCountAt + 3, recordCountAt - 1, recordCountAt + 2, stringCountAt + 100, firstKeyAt,
                          firstKeyAt + 5, firstKeyAt + recordSize - 1, valid.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), valid.substr(0, cut)});
  cases.push_back({"field count -1", withInt(fieldCountAt, -1)});
  cases.push_back({"field count 4097", withInt(fieldCountAt, 4097)});
  cases.push_back({"field count huge", withInt(fieldCountAt, 0x7FFFFFFF)});
  cases.push_back({"record count -1", withInt(recordCountAt, -1)});
  cases.push_back({"record count 4", withInt(recordCountAt, 4)});
  cases.push_back({"record count huge", withInt(recordCountAt, 0x7FFFFFFF)});
  cases.push_back({"string count -1", withInt(stringCountAt, -1)});
  cases.push_back({"string count 2", withInt(stringCountAt, 2)});
  cases.push_back({"string count huge", withInt(stringCountAt, 0x7FFFFFFF)});
  cases.push_back({"negative key", withInt(firstKeyAt, -1)});
  // The second key set to 0 equals the first, so keys must rise strictly.
  cases.push_back({"keys not ascending", withInt(firstKeyAt + recordSize, 0)});
  cases.push_back({"keys descending", withInt(firstKeyAt, 5)});
  cases.push_back({"key beyond the cap", withInt(firstKeyAt + 2 * recordSize, catalogue_file::kMaxKey + 1)});
  cases.push_back({"empty field name", withDescriptor(1, "", "string[8]")});
  cases.push_back({"duplicate field name", withDescriptor(2, "N", "integer")});
  cases.push_back({"broken text type", withDescriptor(1, "T", "string[abc]")});
  cases.push_back({"text type without capacity", withDescriptor(1, "T", "string")});
  cases.push_back({"capacity beyond the cap", withDescriptor(1, "T", "string[9999999]")});
  // A capacity this large makes one record larger than what is left of the file.
  cases.push_back({"record size larger than the rest", withDescriptor(1, "T", "string[800000]")});
  {
    // Fields of a type that stores nothing: a few kilobytes of records would claim 180 MB of values.
    TBytes b;
    b.Header("Kadrolix", "2.5.722").Int(catalogue_file::kMaxFields).Descriptor("N", "n", "integer", 1);
    for (int i = 1; i < catalogue_file::kMaxFields; ++i) b.Descriptor("M" + std::to_string(i), "", "memo", 1);
    // 1100 records of 8 bytes, but with the memo fields each claims kMaxFields values, so the
    // value count is refused before anything is allocated.
    b.Int(1100).Int(0);
    for (int key = 0; key < 1100; ++key) b.Int(key).Int(key);
    cases.push_back({"values beyond the bytes", b.data});
  }

  TTempFolder folder;
  TScopedScriptedServices services;
  for (const auto& [name, bytes] : cases) {
    TSDataBase db;
    // A field and a record that the failed load must remove.
    db.AddField("Old", "", 1, "integer");  // whatever was there goes
    db.AppendRecord();
    EXPECT_FALSE(db.LoadFromMemory(bytes)) << name;
    ExpectFreshlyCreated(db);

    const fs::path file = folder / "damaged.kxb";
    WriteAll(file, bytes);
    services->messages.clear();
    TSDataBase fromFile;
    std::string reported;
    // The file path must return the failure text through `reported`, and nothing may be shown.
    EXPECT_FALSE(fromFile.LoadFromFile(file, &reported)) << name;
    ExpectFreshlyCreated(fromFile);
    EXPECT_TRUE(services->messages.empty()) << name;
    ExpectLoadFailure(reported, file);
    // The engine itself shows nothing: the message comes back to the caller.
    services->messages.clear();
    std::string error;
    TSDataBase quiet;
    EXPECT_FALSE(quiet.LoadFromFile(file, &error)) << name;
    ExpectFreshlyCreated(quiet);
    EXPECT_TRUE(services->messages.empty()) << name;
    ExpectLoadFailure(error, file);
  }
  // A missing file, a folder and a pipe are refused the same way.
  ASSERT_EQ(::mkfifo((folder / "pipe.kxb").c_str(), 0600), 0);
  EXPECT_FALSE(IsCompatibleDataBaseFile(folder / "pipe.kxb", "Kadrolix", "2.5.722"));
  const struct {
    fs::path file;
    std::string_view reason;
  } refused[] = {{folder / "missing.kxb", "Файл не найден"_w},
                 {folder / "none" / "x.kxb", "Файл не найден"_w},
                 {folder.path(), "Это не обычный файл"_w},
                 {folder / "pipe.kxb", "Это не обычный файл"_w}};
  for (const auto& [file, reason] : refused) {
    services->messages.clear();
    TSDataBase db;
    std::string reported;
    EXPECT_FALSE(db.LoadFromFile(file, &reported));
    EXPECT_TRUE(services->messages.empty());
    // Without an offset the reason is only the short text: missing for a file in an absent folder,
    // not a regular file for the folder and the pipe.
    EXPECT_EQ(reported, std::string("Ошибка во время чтения базы "_w) + file.string() + "\n" + std::string(reason));
  }
}

TEST(CatalogueFile, LargeCatalogueThroughTheFileBuffer) {
  // Values that straddle the reader's and writer's buffer boundaries, and long texts of full capacity.
  TTempFolder folder;
  TSDataBase db;
  db.AddField("T", "", 1, "string[100000]");
  db.AddField("N", "", 1, "integer");
  for (int i = 0; i < 40; ++i) {
    const int key = db.AppendRecord();
    // Texts grow to 97,501 characters in one 100,000-character field, so values cross the buffer
    // edges at many offsets.
    db.SetValue(key, "T", Variant(std::string(i * 2500 + 1, static_cast<char>('A' + i % 26))));
    db.SetValue(key, "N", Variant(i));
  }
  ASSERT_TRUE(db.SaveToFile(folder / "big.kxb", nullptr));
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromFile(folder / "big.kxb", nullptr));
  ASSERT_EQ(back.RecordCount(), 40);
  for (int key = 0; key < 40; ++key) {
    EXPECT_EQ(back.GetValue(key, "T"), db.GetValue(key, "T")) << key;
    EXPECT_EQ(back.GetValue(key, "N"), Variant(key));
  }
}

TEST(CatalogueFile, RecordsLargerThanTheFileBuffer) {
  // A record of more than a mebibyte is read value by value; a cut anywhere in it is refused.
  TTempFolder folder;
  TScopedScriptedServices services;
  TSDataBase db;
  db.AddField("N", "", 1, "integer");
  db.AddField("T", "", 1, "string[1048576]");
  db.AddField("S", "", 1, "string[10]");
  for (int i = 0; i < 3; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "N", Variant(i + 1));
    db.SetValue(key, "T", Variant(std::string(300000 * i + 20, static_cast<char>('a' + i))));
    db.SetValue(key, "S", Variant("short text " + std::to_string(i)));
  }
  const fs::path file = folder / "huge.kxb";
  ASSERT_TRUE(db.SaveToFile(file, nullptr));
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromFile(file, nullptr));
  for (int key = 0; key < 3; ++key) EXPECT_EQ(back.GetRecord(key), db.GetRecord(key)) << key;

  const std::string bytes = ReadBytes(file);
  // Three descriptors and the two counts come before the records. Each record is key 4 + N 4 + T
  // 1,048,577 + S 11 bytes.
  const std::size_t recordsAt = 3343 + 4 + 3 * 68 + 8, recordSize = 4 + 4 + 1048577 + 11;
  // The cuts land in the second record's N, inside its long text, just before its end, and before
  // the last byte of the file.
  for (std::size_t cut : {recordsAt + recordSize + 6, recordsAt + recordSize + 8 + 400000,
                          recordsAt + 2 * recordSize - 5, bytes.size() - 1}) {
    WriteBytes(folder / "cut.kxb", bytes.substr(0, cut));
    TSDataBase damaged;
    EXPECT_FALSE(damaged.LoadFromFile(folder / "cut.kxb", nullptr)) << cut;
    // A cut anywhere leaves no slots behind.
    EXPECT_EQ(damaged.SlotCount(), 0) << cut;
  }
}

TEST(CatalogueFile, FailedSaveKeepsTheOldFile) {
  TTempFolder folder;
  TScopedScriptedServices services;
  const fs::path file = folder / "keep.kxb";
  WriteAll(file, SmallCatalogue());

  TSDataBase db;
  db.AddField("T", "", 1, "string[1000]");
  for (int i = 0; i < 5000; ++i) db.SetValue(db.AppendRecord(), "T", Variant(std::string(500, 'x')));

  // The file system refuses the write half way through (a file-size limit).
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignoring SIGXFSZ makes the write that passes the limit fail with an error instead of ending
  // the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 2 MiB (2 << 20 = 2,097,152), while 5000 records of 4 + 1001 bytes need about 5 MB, so the
  // write stops partway.
  small.rlim_cur = 2 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> errors;  // what each failed save reported
  // Each call adds an empty string and passes its address, so the messages line up with `names`
  // and `reasons`.
  const bool saved = db.SaveToFile(file, &errors.emplace_back());
  // The limit and the handler are restored before anything else can write files.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);

  // A field type that cannot be stored, and a target that is a folder or in no folder.
  TSDataBase broken;
  // "string" without a capacity has no stored size, so the save must refuse it.
  broken.AddField("B", "", 1, "string");
  broken.AppendRecord();
  EXPECT_FALSE(broken.SaveToFile(file, &errors.emplace_back()));
  TSDataBase renamed;
  renamed.AddField("A", "", 1, "integer");
  renamed.AddField("B", "", 1, "integer");
  // Renaming the second field to "A" gives two fields of the same name.
  renamed.Field(1).SetName("A");
  EXPECT_FALSE(renamed.SaveToFile(file, &errors.emplace_back()));
  TSDataBase unstored;  // more values of types that store nothing than the reader takes
  for (int i = 0; i < catalogue_file::kMaxFields; ++i) unstored.AddField("M" + std::to_string(i), "", 1, "memo");
  // 1100 live slots across kMaxFields memo fields make more values than a load accepts, so the
  // save refuses them in advance.
  unstored.SetSlotCount(1100);
  for (int key = 0; key < 1100; ++key) unstored.SetDeleted(key, false);
  EXPECT_FALSE(unstored.SaveToFile(file, &errors.emplace_back()));
  fs::create_directory(folder / "dir.kxb");
  EXPECT_FALSE(db.SaveToFile(folder / "dir.kxb", &errors.emplace_back()));
  EXPECT_FALSE(db.SaveToFile(folder / "none" / "x.kxb", &errors.emplace_back()));

  // None of the failed saves touched the existing file.
  EXPECT_EQ(ReadBytes(file), SmallCatalogue());
  EXPECT_EQ(FileCount(folder.path()), 2u);  // keep.kxb and dir.kxb: no partial or temporary file
  const std::string names[] = {file.string(), file.string(), file.string(), file.string(),
                               (folder / "dir.kxb").string(), (folder / "none" / "x.kxb").string()};
  // Each message names the file and, on a second line, the reason.
  const std::string_view reasons[] = {"превышен допустимый размер файла"_w, "Неверный тип поля B: string"_w,
                                      "Повторное имя поля A"_w, "Слишком много значений полей"_w,
                                      "на этом месте находится папка"_w, "папка не существует"_w};
  // The engine shows none of them (the life cycle shows a failed save under "Сохранение базы").
  EXPECT_TRUE(services->messages.empty());
  ASSERT_EQ(errors.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Each message begins with the save-failure prefix and the target path on its own line.
    const std::string first = std::string("Не удалось сохранить базу в файл "_w) + names[i] + "\n";
    EXPECT_EQ(errors[i].substr(0, first.size()), first);
    EXPECT_NE(errors[i].find(reasons[i], first.size()), std::string::npos) << errors[i];
  }
  // The engine itself shows nothing: the message comes back to the caller.
  services->messages.clear();
  std::string error;
  EXPECT_FALSE(db.SaveToFile(folder / "dir.kxb", &error));
  EXPECT_TRUE(services->messages.empty());
  // The folder case carries the nested write error that names the path in quotes.
  EXPECT_EQ(error, std::string("Не удалось сохранить базу в файл "_w) + (folder / "dir.kxb").string() + "\n" +
                       std::string("Не удалось записать файл \""_w) + (folder / "dir.kxb").string() + "\": " +
                       std::string("на этом месте находится папка."_w));
  // A file whose folder the code page cannot name is named as it is spelt.
  const fs::path foreign = folder / "東京物語" / "DemoDataBase.kxb";
  EXPECT_FALSE(db.SaveToFile(foreign, &error));
  // The comparison is made on Qt strings, since the folder name has characters the code page
  // cannot hold.
  EXPECT_TRUE(codepage::MessageToQString(error).startsWith(QString::fromUtf8("Не удалось сохранить базу в файл ") +
                                                           codepage::PathToQString(foreign) + "\n"))
      << codepage::ToUtf8(error);
  // A failed save leaves slots deleted since the last save unreusable.
  db.DeleteRecord(0);
  // The slot deleted before a failed save is not reusable: only a successful save frees it.
  EXPECT_FALSE(db.SaveToFile(folder / "dir.kxb", nullptr));
  EXPECT_FALSE(db.IsReusable(0));
}

TEST(CatalogueFile, SaveReplacesTheOldFileAndKeepsItsMode) {
  TTempFolder folder;
  const fs::path file = folder / "m.kxb";
  WriteAll(file, "old contents");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Saving goes through the link.
  fs::create_symlink(file, folder / "link.kxb");
  TSDataBase db;
  db.Signature = "Kadrolix";
  ASSERT_TRUE(db.SaveToFile(folder / "link.kxb", nullptr));
  // The link must still be a link afterwards, with the new bytes in its target and the target's
  // permissions kept.
  EXPECT_TRUE(fs::is_symlink(folder / "link.kxb"));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // With no fields, records or strings, the file is the header plus three 4-byte counts.
  EXPECT_EQ(ReadBytes(file).size(), 3343u + 12);
  EXPECT_TRUE(IsCompatibleDataBaseFile(file, "Kadrolix", ""));
}

// A catalogue whose file name is as long as the file system allows saves again and again: the file is
// replaced through a temporary name that fits beside it.
TEST(CatalogueFile, ACatalogueOfANameNearTheLimitSavesAgain) {
  const struct {
    int letters;       // two-byte Cyrillic letters
    const char* tail;  // and ASCII after them
  } cases[] = {{118, ".kxb"}, {123, ".kxb"}, {125, ".kxb"}, {125, "a.kxb"}, {0, nullptr}};
  for (const auto& c : cases) {
    std::string name;
    for (int i = 0; i < c.letters; ++i) name += "Ж";
    // In bytes: 118·2 + 4 = 240, 250, 254, 255, and 251 + 4 = 255 for the plain ASCII name.
    name += c.tail ? c.tail : std::string(251, 'a') + ".kxb";
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    TTempFolder folder;
    const fs::path file = folder / name;
    TSDataBase db;
    db.Signature = "Kadrolix";
    db.AddField("T", "", 1, "string[20]");
    ASSERT_TRUE(db.SaveToFile(file, nullptr));
    db.SetValue(db.AppendRecord(), "T", Variant(std::string("edited")));
    std::string error;
    // A save over an existing file of such a name must still succeed, and only one file may remain
    // afterwards.
    EXPECT_TRUE(db.SaveToFile(file, &error)) << error;
    TSDataBase back;
    ASSERT_TRUE(back.LoadFromFile(file, nullptr));
    EXPECT_EQ(back.GetValue(0, "T").AsString(), "edited");
    EXPECT_EQ(FileCount(folder.path()), 1u);
  }
}

TEST(CatalogueFile, RefusalsSayWhatWasWrongAndWhere) {
  const std::string valid = SmallCatalogue();
  // The same offsets as in the damage test: recordCountAt = 3551, stringCountAt = 3555, firstKeyAt
  // = 3815, records of 21 bytes.
  const std::size_t fieldCountAt = 3343, recordCountAt = 3343 + 4 + 3 * 68, stringCountAt = recordCountAt + 4;
  const std::size_t firstKeyAt = stringCountAt + 4 + 256, recordSize = 4 + 4 + 9 + 4;
  auto withInt = [&](std::size_t at, std::int32_t v) {
    std::string bytes = valid;
    bytes.replace(at, 4, TBytes().Int(v).data);
    return bytes;
  };
  auto withDescriptor = [&](int index, std::string_view name, std::string_view type) {
    std::string bytes = valid;
    bytes.replace(3343 + 4 + index * 68, 68, TBytes().Descriptor(name, "c", type, 1).data);
    return bytes;
  };
  // The offset suffix is attached to each reason with a leading space and brackets.
  auto at = [](std::size_t offset) { return std::string(" (смещение "_w) + std::to_string(offset) + ")"; };
  const struct {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {valid.substr(0, 100), std::string("Файл обрывается: нужно 3343 байт, осталось 100"_w) + at(0)},
      {valid.substr(0, firstKeyAt + 5),
       std::string("Записи (3 по 21 байт) не помещаются в файл: осталось 5 байт"_w) + at(recordCountAt)},
      {withInt(fieldCountAt, -1), std::string("Неверное число полей -1"_w) + at(fieldCountAt)},
      {withInt(fieldCountAt, 4097), std::string("Неверное число полей 4097"_w) + at(fieldCountAt)},
      {withInt(fieldCountAt, 4000), std::string("Описания полей (4000) не помещаются в файл"_w) + at(fieldCountAt)},
      {withDescriptor(1, "", "string[8]"), std::string("Пустое имя поля №2"_w) + at(3347 + 68)},
      {withDescriptor(2, "N", "integer"), std::string("Повторное имя поля N"_w) + at(3347 + 2 * 68)},
      {withDescriptor(1, "T", "string[abc]"), std::string("Неверный тип поля T: string[abc]"_w) + at(3347 + 68 + 50)},
      {withInt(recordCountAt, -1), std::string("Неверное число записей -1"_w) + at(recordCountAt)},
      {withInt(stringCountAt, 2), std::string("Неверное число строк 2"_w) + at(stringCountAt)},
      {withInt(recordCountAt, 4),
       std::string("Записи (4 по 21 байт) не помещаются в файл: осталось 63 байт"_w) + at(recordCountAt)},
      {withInt(firstKeyAt, -1), std::string("Неверный ключ записи №1: -1"_w) + at(firstKeyAt)},
      {withInt(firstKeyAt + recordSize, 0),
       std::string("Ключ записи №2 (0) не больше ключа предыдущей (0)"_w) + at(firstKeyAt + recordSize)},
      {withInt(firstKeyAt + 2 * recordSize, catalogue_file::kMaxKey + 1),
       std::string("Неверный ключ записи №3: "_w) + std::to_string(catalogue_file::kMaxKey + 1) + at(firstKeyAt + 2 * recordSize)},
  };
  TTempFolder folder;
  for (const auto& c : cases) {
    std::string reason;
    TSDataBase db;
    // LoadFromMemory returns the reason exactly, with the offset where the bad value starts: a
    // descriptor's type is at +50 within it, after the 17-byte name and the 33-byte caption.
    EXPECT_FALSE(db.LoadFromMemory(c.bytes, &reason));
    EXPECT_EQ(reason, c.reason);
    ExpectFreshlyCreated(db);
    // From a file the same reason follows the file's name.
    WriteAll(folder / "bad.kxb", c.bytes);
    std::string error;
    EXPECT_FALSE(db.LoadFromFile(folder / "bad.kxb", &error));
    // From a file, the reason follows the load-failure prefix and the file name's line.
    EXPECT_EQ(error, std::string("Ошибка во время чтения базы "_w) + (folder / "bad.kxb").string() + "\n" + c.reason);
  }
}

TEST(CatalogueFile, SmallDoublesKeepTheirDigitsInSevenCharacters) {
  // The stored text keeps what fits best: a tiny value never becomes "0,0000" or "-0,0000".
  const struct {
    double value;
    const char* stored;
  } cases[] = {
      {-1e-5, "-1E-5"},         {-9.9e-5, "-9,9E-5"},       {1.5e-5, "1,5E-5"},        {-1.5e-5, "-1,5E-5"},
      {1e-5, "0,00001"},        {-0.00099, "-9,9E-4"},      {0.000123456, "1,23E-4"},  {9.99999e-5, "1E-4"},
      {-2.5e-5, "-2,5E-5"},     {0.5, "0,5"},               {-0.00001, "-1E-5"},       {12345.678, "12345,6"},
      {1e300, "1E300"},         {-1.7976931348623157e308, "-1E308"}, {3.14159265, "3,14159"},
      {-0.000012345, "-1,2E-5"}, {99999999.0, "1E8"},
  };
  TSDataBase db;
  db.AddField("R", "", 1, "double");
  for (const auto& c : cases) db.SetValue(db.AppendRecord(), "R", Variant(c.value));
  std::string bytes;
  ASSERT_TRUE(db.SaveToMemory(bytes));
  std::size_t at = 3343 + 4 + 68 + 8;
  for (const auto& c : cases) {
    at += 4;
    // The record is a key, a length byte and 7 characters, as in the test of magnitudes. 1e-5 fits
    // as "0,00001", while -1e-5 would need 8 characters that way and becomes "-1E-5" instead.
    EXPECT_EQ(bytes.substr(at + 1, static_cast<unsigned char>(bytes[at])), c.stored) << c.value;
    at += 8;
  }
}

TEST(CatalogueFile, DoublesOfEveryMagnitudeReadBackNearAndNeverAsZero) {
  TSDataBase db;
  db.AddField("R", "", 1, "double");
  std::vector<double> values;
  // 9 mantissas × 601 exponents × 2 signs = 10,818 values.
  for (const double mantissa : {1.0, 1.5, 2.5, 9.5, 9.9, 9.99999, 1.23456789, 3.14159265, 7.0})
    for (int exponent = -300; exponent <= 300; ++exponent)
      for (const double sign : {1.0, -1.0}) values.push_back(sign * mantissa * std::pow(10.0, exponent));
  for (const double v : values) db.SetValueAt(db.AppendRecord(), 0, Variant(v));
  std::string bytes;
  ASSERT_TRUE(db.SaveToMemory(bytes));
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromMemory(bytes));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i], read = back.ValueRef(static_cast<int>(i), 0).Double();
    ASSERT_NE(read, 0.0) << v;
    ASSERT_EQ(read < 0, v < 0) << v;
    // At least one significant digit ("-2E-300" for -1,5E-300); two where the exponent has one digit.
    EXPECT_LE(std::fabs(read - v), std::fabs(v) * 0.34) << v << " read " << read;
    // Where the exponent has one digit the text keeps a second digit, so the error must stay under
    // 5%.
    if (std::fabs(v) >= 1e-9 && std::fabs(v) < 1e10) {
      EXPECT_LE(std::fabs(read - v), std::fabs(v) * 0.05) << v << " read " << read;
    }
  }
}

TEST(CatalogueFile, EveryDoubleTextOfAFileIsWrittenBackAsTheSameNumber) {
  // Seven characters read from a file always fit again, whatever form they had.
  const char* texts[] = {",123456", "-,12345", "1234E-9", ".000012", "-,00001", "-.00012", "1.5e10",
                         "9999999", "-1,5E-5", "0,00001", "1e-300", "-5E-320", "7.25",   "1234,56"};
  TBytes b;
  // One double field and as many records as texts, with keys 0 onwards and no strings.
  b.Header("Kadrolix", "2.5.722").Int(1).Descriptor("R", "r", "double", 1).Int(std::size(texts)).Int(0);
  int key = 0;
  for (const char* text : texts) b.Int(key++).Short(text, 7);
  TSDataBase db;
  ASSERT_TRUE(db.LoadFromMemory(b.data));
  std::string saved;
  // Each text is written in the writer's own form, then read again and compared with the first
  // read.
  ASSERT_TRUE(db.SaveToMemory(saved));
  TSDataBase again;
  ASSERT_TRUE(again.LoadFromMemory(saved));
  for (key = 0; key < static_cast<int>(std::size(texts)); ++key) {
    EXPECT_NE(db.ValueRef(key, 0).Double(), 0.0) << texts[key];
    EXPECT_EQ(again.ValueRef(key, 0), db.ValueRef(key, 0)) << texts[key];
  }
}

TEST(CatalogueFile, SlotTableIsSizedOnceForTheHighestKey) {
  // One record with a far key: the table holds exactly the slots up to it, not twice as many.
  const struct {
    std::vector<std::int32_t> keys;
  } cases[] = {
      {{catalogue_file::kMaxKey}},
      {{0, 5, 3000000}},
      {[] {
        std::vector<std::int32_t> keys(1000);
        for (int i = 0; i < 1000; ++i) keys[i] = i;
        return keys;
      }()},
  };
  for (const auto& c : cases) {
    TBytes b;
    b.Header("Kadrolix", "2.5.722").Int(1).Descriptor("N", "n", "integer", 1).Int(static_cast<int>(c.keys.size())).Int(0);
    for (const std::int32_t key : c.keys) b.Int(key).Int(key);
    TSDataBase db;
    ASSERT_TRUE(db.LoadFromMemory(b.data));
    // Slots run up to the highest key, deleted ones included.
    EXPECT_EQ(db.SlotCount(), c.keys.back() + 1);
    // Room for the highest key, rounded up to one page of slots at most.
    EXPECT_GE(db.SlotCapacity(), static_cast<std::size_t>(c.keys.back()) + 1);
    EXPECT_LE(db.SlotCapacity(), static_cast<std::size_t>(c.keys.back()) + 1024);
    EXPECT_EQ(db.RecordCount(), static_cast<int>(c.keys.size()));
    EXPECT_EQ(db.GetValue(c.keys.back(), "N"), Variant(c.keys.back()));
  }
}

// One record with the highest key a file may hold, in a file of a few kilobytes.
TBytes FarKeyCatalogue() {
  TBytes b;
  b.Header("Kadrolix", "2.5.722").Int(2).Descriptor("N", "n", "integer", 1).Descriptor("T", "t", "string[100]", 1);
  // One record and no strings. The far key gets N = 7 and T = "far".
  b.Int(1).Int(0).Int(catalogue_file::kMaxKey).Int(7).Short("far", 100);
  return b;
}

TEST(CatalogueFile, AFarKeyCostsAFewBytesPerUnusedSlot) {
  const TBytes b = FarKeyCatalogue();
  const auto started = std::chrono::steady_clock::now();
  TSDataBase db;
  ASSERT_TRUE(db.LoadFromMemory(b.data));
  ASSERT_EQ(db.SlotCount(), catalogue_file::kMaxKey + 1);
  // Bounds the memory: 1/16 of a byte per slot plus 64 KiB.
  EXPECT_LE(db.SlotTableBytes(), static_cast<std::size_t>(db.SlotCount()) / 16 + 64 * 1024);
  EXPECT_EQ(db.RecordCount(), 1);
  EXPECT_EQ(db.GetValue(catalogue_file::kMaxKey, "T"), Variant("far"));
  EXPECT_TRUE(db.IsDeleted(0));
  // The empty slots of a loaded file can be reused straight away, and their stamp starts at 0.
  EXPECT_TRUE(db.IsReusable(catalogue_file::kMaxKey - 1));
  EXPECT_EQ(db.SlotStamp(123), 0u);

  // Written back byte for byte; a new record takes the lowest free slot and costs one page.
  std::string saved;
  ASSERT_TRUE(db.SaveToMemory(saved));
  // The deleted slots before the far key are not written, so the same bytes come out.
  EXPECT_EQ(saved, b.data);
  const std::size_t before = db.SlotTableBytes();
  EXPECT_EQ(db.AppendRecord(), 0);
  // Reusing slot 0 may add at most 32 KiB to the table.
  EXPECT_LE(db.SlotTableBytes(), before + 32 * 1024);
  db.SetValue(0, "N", Variant(5));
  ASSERT_TRUE(db.SaveToMemory(saved));
  TSDataBase back;
  ASSERT_TRUE(back.LoadFromMemory(saved));
  EXPECT_EQ(back.RecordCount(), 2);
  EXPECT_EQ(back.GetValue(0, "N"), Variant(5));
  EXPECT_EQ(back.GetValue(catalogue_file::kMaxKey, "N"), Variant(7));
  // A generous bound: the slot table alone once took a second here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(CatalogueFile, AFarKeyOpensWithAViewAndSearchTextsOfAFewBytesPerUnusedSlot) {
  TTempFolder folder;
  WriteAll(folder / "far.kdb", FarKeyCatalogue().data);
  const auto started = std::chrono::steady_clock::now();
  TOpenCatalogue open;
  open.DataBase = std::make_unique<TSDataBase>();
  std::string error;
  ASSERT_TRUE(open.DataBase->LoadFromFile(folder / "far.kdb", &error)) << error;
  // The view is built over the catalogue that was just loaded.
  open.DataSet = std::make_unique<TSDataSet>(open.DataBase);
  TSDataSet& view = *open.DataSet;
  view.Refresh();
  EXPECT_EQ(view.Keys(), std::vector<int>{catalogue_file::kMaxKey});
  EXPECT_EQ(view.IndexOfKey(catalogue_file::kMaxKey), 0);

  // The search texts are made for the whole catalogue, then follow a new record in the lowest slot; a
  // longer text looks only at the last hits.
  TSDataBase& db = *open.DataBase;
  const auto search = [&](const std::string& text) {
    view.Filter().Clear();
    // A single group that matches T containing the text anywhere.
    view.Filter().AddGroup({"T==*" + text + "*"}, true);
    view.Refresh();
    return view.Keys();
  };
  EXPECT_EQ(search("far"), std::vector<int>{catalogue_file::kMaxKey});
  const int key = db.AppendRecord();
  ASSERT_EQ(key, 0);
  db.SetValue(key, "T", Variant("farther"));
  EXPECT_EQ(search("far"), (std::vector<int>{0, catalogue_file::kMaxKey}));
  // The longer text matches only "farther"; "far" alone no longer matches.
  EXPECT_EQ(search("farth"), std::vector<int>{0});
  EXPECT_EQ(view.IndexOfKey(0), 0);
  // The key filtered out has no row in the view.
  EXPECT_EQ(view.IndexOfKey(catalogue_file::kMaxKey), -1);
  EXPECT_TRUE(search("near").empty());

  // The view's rows, key index and search texts grow with the records, not with the highest key.
  EXPECT_LE(view.MemoryBytes(), static_cast<std::size_t>(db.SlotCount()) / 16 + 256 * 1024);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(CatalogueFile, LoadedTextsStayValidOnEveryPath) {
  // Long texts of a loaded catalogue live in its own storage; nothing taken out of it may depend on it.
  const std::string longText(std::string("Андрей Тарковский, Никита Михалков"_w)), other = "a text long enough to be kept apart";
  TBytes b;
  b.Header("Kadrolix", "2.5.722").Int(3);
  b.Descriptor("T", "t", "string[100]", 1).Descriptor("L", "l", "string[300]", 1).Descriptor("D", "d", "date", 1);
  b.Int(3).Int(0);
  for (int key = 0; key < 3; ++key)
    b.Int(key).Short(longText + std::to_string(key), 100).Long(other + std::to_string(key), 300).Short("01.02.2003", 10);
  auto db = std::make_unique<TSDataBase>();
  ASSERT_TRUE(db->LoadFromMemory(b.data));

  // Copies own their texts.
  const Variant copied = db->GetValueAt(0, 0);
  const TFields record = db->GetRecord(1);
  // The copy's characters lie at a different address from the stored value.
  EXPECT_NE(copied.String().data(), db->ValueRef(0, 0).String().data());
  EXPECT_EQ(copied, Variant(longText + "0"));
  // A value set from itself, from another loaded value, and over a loaded value.
  db->SetValueAt(0, 0, db->ValueRef(0, 0));
  db->SetValueAt(0, 1, db->ValueRef(1, 1));
  ASSERT_TRUE(db->CopyRecord(2, 1));
  db->SetValue(2, "T", Variant("short"));
  // Fields added and removed move the rows and keep their texts.
  ASSERT_TRUE(db->AddField("N", "", 1, "integer"));
  db->DeleteField("D");
  EXPECT_EQ(db->GetValue(0, "T"), Variant(longText + "0"));
  // Record 0's L comes from record 1, copied before record 1 was overwritten.
  EXPECT_EQ(db->GetValue(0, "L"), Variant(other + "1"));
  EXPECT_EQ(db->GetValue(1, "T"), Variant(longText + "2"));
  EXPECT_EQ(db->GetValue(1, "L"), Variant(other + "2"));
  EXPECT_EQ(db->GetValue(2, "T"), Variant("short"));
  EXPECT_EQ(db->GetValue(2, "L"), Variant(other + "2"));
  const Variant afterRebuild = db->GetValue(2, "L");
  // A failed load empties the object; what was copied out stays.
  EXPECT_FALSE(db->LoadFromMemory(b.data.substr(0, b.data.size() - 1)));
  EXPECT_EQ(db->SlotCount(), 0);
  ASSERT_TRUE(db->LoadFromMemory(b.data));
  // Clear and reset free the store's storage, so the copies below must own their texts.
  db->Clear();
  db.reset();
  EXPECT_EQ(copied, Variant(longText + "0"));
  EXPECT_EQ(record[0], Variant(longText + "1"));
  EXPECT_EQ(record[1], Variant(other + "1"));
  EXPECT_EQ(record[2], Variant("01.02.2003"));
  EXPECT_EQ(afterRebuild, Variant(other + "2"));
}
