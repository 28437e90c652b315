// The XML reader: its tolerant rules on blanks, delimiters and quotes, the end tags that close open
// ancestors, the declaration, the failures, the caps on size and depth, and the attribute hash.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "TestFiles.h"
#include "XMLParserU.h"
#include "XmlTreeCheck.h"

namespace {

using xml_check::Dump;

// Joins the Dump form of each top-level element with commas and leaves out the unnamed root, so
// "<a/><b/>" compares as a"",b"" and the root's own text is checked apart, against rootText.
std::string Children(const TXMLTag& tag) {
  std::string out;
  for (std::size_t i = 0; i < tag.ChildCount(); ++i) out += (i ? "," : "") + Dump(*tag.Child(i));
  return out;
}

// One row of the table: the input, Parse's result, and the tree and top-level text that the parser
// must leave, whether it succeeds or fails.
struct TParseCase {
  const char* what;
  std::string input;
  // A false row still compares the partial tree left behind, so a failure that keeps the elements
  // read so far is part of what is asserted.
  bool ok;
  std::string tree;      // the top-level elements, as Dump writes them
  std::string rootText;  // text at the top level
};

// The expected trees are compared byte for byte, so the blanks inside an expected text are
// asserted too. Examples are the two blanks in the empty element with both kinds of quotes, or the
// three in "hello   world".
const TParseCase kParseCases[] = {
    {"attributes, an empty value dropped, line breaks vanish",
     "<version value=\"1.0\" certificate=\"\">\r\nFixed things\r\n</version>", true,
     "version[value=1.0]\"  Fixed things\"", ""},
    {"empty element with both kinds of quotes", "<a x=\"1\" y='2'/>", true, "a[x=1;y=2]\"  \"", ""},
    {"backslash keeps the quote after it", "<a v=\"a\\\"b\"/>", true, "a[v=a\\\"b]\" \"", ""},
    {"delimiters end tokens and vanish with the blanks after them", "<a>a = b; c</a>", true, "a\"a bc\"", ""},
    {"unclosed child ends at its parent's end tag", "<a><b></a>", true, "a\"\"(b\"\")", ""},
    {"end tag of nothing open ends the current element", "<a>x</b>y</a>", true, "a\"x\"", ""},
    {"end tag matches ignoring letter case", "<Item>t</ITEM><z/>", true, "Item\"t\",z\"\"", ""},
    {"Cyrillic end tag matches ignoring letter case", std::string("<Фильм>t</ФИЛЬМ><z/>"_w), true,
     std::string("Фильм\"t\",z\"\""_w), ""},
    {"Cyrillic end tag in another case closes only its element", std::string("<а><б>t</Б>u</а>"_w), true,
     std::string("а\"u\"(б\"t\")"_w), ""},
    {"attribute names ignore case, the first spelling stays", "<a Name=\"x\" NAME=\"y\"/>", true,
     "a[Name=y]\"  \"", ""},
    {"attribute without a value is passed over", "<a checked x=1/>", true, "a[x=1]\"  \"", ""},
    {"unquoted value ends at a delimiter", "<a x=1;2/>", true, "a[x=1]\" \"", ""},
    {"quoted text keeps its bytes; double line breaks fold where there are children",
     "<a>\"x\r\n\r\ny\"<b/></a>", true, "a\"x\r\ny\"(b\"\")", ""},
    {"line breaks fold in one pass", "<a>\"1\r\n\r\n\r\n2\r\n\r\n\r\n\r\n3\"<b/></a>", true,
     "a\"1\r\n\r\n2\r\n\r\n3\"(b\"\")", ""},
    {"line breaks stay without children", "<a>\"1\r\n\r\n2\"</a>", true, "a\"1\r\n\r\n2\"", ""},
    {"text at the top level", "hello <a/> world", true, "a\"\"", "hello   world"},
    {"an unterminated quote runs to the end", "<a v=\"open/>", false, "a[v=open/>]\" \"", ""},
    {"a '<' inside a start tag fails the element and its parents", "<a><b x=1 <c/></b></a>", false,
     "a\"\"(b[x=1]\"  \")", ""},
    {"'/>' after the start tag's '>' fails", "<a>/></a>", false, "a\"\"", ""},
    {"element without a name fails", "<a><></a>", false, "a\"\"(\"\")", ""},
    {"empty input", "", true, "", ""},
    {"only blanks and line breaks", " \r\n\t ", true, "", ""},
    // Text that ends in a delimiter keeps the end tag that follows it.
    {"question mark before an end tag", "<f>Is it?</f><g/>", true, "f\"Is it\",g\"\"", ""},
    {"slash before an end tag", "<f>a/</f><g/>", true, "f\"a\",g\"\"", ""},
    {"equals sign before an end tag", "<f>a=</f><g/>", true, "f\"a\",g\"\"", ""},
    {"semicolon and a blank before an end tag", "<f>done; </f><g/>", true, "f\"done\",g\"\"", ""},
    {"asterisk before a child", "<f>a*<g/></f>", true, "f\"a\"(g\"\")", ""},
    {"stray '>' at the top level does not eat the next element", "</x><a/>", true, "a\"\"", ""},
    // The declaration.
    {"declaration in mixed case", "<?XmL version=\"1.0\"?><a/>", true, "a\"\"", ""},
    {"declaration without its end", "<?xml version=\"1.0\"<a/>", false, "", ""},
    {"'<?' that is no xml declaration", "<a/><?php x ?>", false, "", ""},
    {"'?>' before the declaration is not its end", "a ?> b <?xml version=\"2\"?><c/>", true, "c\"\"", ""},
};

// googletest finds this by argument-dependent lookup and prints the row's description in failure
// messages instead of a byte dump of the struct.
void PrintTo(const TParseCase& c, std::ostream* out) { *out << c.what; }

class XmlParse : public ::testing::TestWithParam<TParseCase> {};

// Each row gets a fresh parser, so no earlier row's tree or declaration can reach it.
TEST_P(XmlParse, BuildsTheTreeByTheDelimiterRules) {
  const TParseCase& c = GetParam();
  TXMLParser parser;
  EXPECT_EQ(parser.Parse(c.input), c.ok);
  EXPECT_EQ(Children(parser.Root), c.tree);
  EXPECT_EQ(parser.Root.Text, c.rootText);
  // CheckParse parses the same input again on its own parser and checks the tree rules and that a
  // second parse matches the first, so every row also tests re-parsing.
  EXPECT_EQ(xml_check::CheckParse(c.input), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlParse, ::testing::ValuesIn(kParseCases));

// Declaration lookup ignores letter case, so "VERSION" finds the pair written as version.
TEST(XmlParser, DeclarationAttributesLandInTheDeclaration) {
  TXMLParser parser;
  ASSERT_TRUE(parser.Parse("<?XmL version=\"1.0\" encoding='windows-1251'?>\r\n<update/>"));
  EXPECT_EQ(parser.Declaration.GetValue("VERSION"), "1.0");
  EXPECT_EQ(parser.Declaration.GetValue("encoding"), "windows-1251");
  EXPECT_EQ(parser.Root.ChildCount(), 1u);

  // A second parse on the same parser replaces the declaration; the "?>" standing before "<?xml"
  // is not taken as its end, so version comes out as "2".
  ASSERT_TRUE(parser.Parse("a ?> b <?xml version=\"2\"?><c/>"));
  EXPECT_EQ(parser.Declaration.GetValue("version"), "2");
}

// The first parse fills the tree, the declaration and possibly text. The second one stops inside
// the declaration and must leave all three empty.
TEST(XmlParser, AFailedOrSecondParseStartsFromAnEmptyTree) {
  TXMLParser parser;
  ASSERT_TRUE(parser.Parse("<?xml version=\"1\"?><a x=\"1\">t</a>"));
  EXPECT_FALSE(parser.Parse("<?xml version=\"1\""));
  EXPECT_EQ(parser.Root.ChildCount(), 0u);
  EXPECT_TRUE(parser.Declaration.Pairs().empty());
  EXPECT_TRUE(parser.Root.Text.empty());
}

// The lists of an update list as its writer puts them: features, fixes and removals one element per
// line, values unescaped, items one after another on one line.
TEST(XmlParser, ReadsBackTheLinesOfAnUpdateList) {
  // Items follow one another on one line, and values are unescaped, so the attribute values and
  // texts carry the delimiters that the text rules then remove.
  const std::string text(
      "<update>\r\n"
      "<item type=\"plugin_web\" name=\"ВелКарта\" author=\"Автор\" url=\"http://example.org/p.kpw\" "
      "homepage=\"\" filename=\"VelKarta.kpw\">\r\n"
      "<version value=\"1.2 beta\" certificate=\"\">\r\n"
      "Что нового в этой версии\r\n"_w
      "<feature>Поиск по году?</feature>\r\n"_w
      "<feature>Постеры/кадры</feature>\r\n"_w
      "<bug>Пустой ответ = ошибка;</bug>\r\n"_w
      "<removed>Старый формат *</removed>\r\n"_w
      "</version>\r\n"
      "</item><item type=\"application\" name=\"Kadrolix\">\r\n"
      "<version value=\"2.6.0\" certificate=\"ok\">\r\n"
      "</version>\r\n"
      "</item></update>\r\n"_w);
  TXMLParser parser;
  ASSERT_TRUE(parser.Parse(text));
  // Root is unnamed, so the document's top element is looked up among its children.
  const TXMLTags updates = parser.Root.FindChildren("update");
  ASSERT_EQ(updates.size(), 1u);
  const TXMLTags items = updates[0]->FindChildren("item");
  ASSERT_EQ(items.size(), 2u);
  // The attribute is looked up as "NAME" while written as name, which shows that lookup ignores
  // case.
  EXPECT_EQ(items[0]->GetAttribute("NAME"), std::string("ВелКарта"_w));
  // The empty homepage value is not stored, so the lookup answers "" the same as for a name never
  // written.
  EXPECT_EQ(items[0]->GetAttribute("homepage"), "");
  EXPECT_EQ(items[0]->GetAttribute("url"), "http://example.org/p.kpw");
  EXPECT_EQ(items[1]->GetAttribute("type"), "application");

  const TXMLTags versions = items[0]->FindChildren("version");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]->GetAttribute("value"), "1.2 beta");
  const auto textOf = [&](const char* name) {
    std::vector<std::string> texts;
    for (const TXMLTag* tag : versions[0]->FindChildren(name)) texts.push_back(tag->Text);
    return texts;
  };
  // The "?" before the end tag is dropped. The "/" between two words vanishes with nothing in its
  // place, which joins them into one.
  EXPECT_EQ(textOf("feature"),
            (std::vector<std::string>{std::string("Поиск по году"_w), std::string("Постерыкадры"_w)}));
  // The "=" goes with the blank after it, and the trailing ";" goes too, leaving a single blank
  // between the two words.
  EXPECT_EQ(textOf("bug"), (std::vector<std::string>{std::string("Пустой ответ ошибка"_w)}));
  // Only the "*" goes; the blank before it stays in the text.
  EXPECT_EQ(textOf("removed"), (std::vector<std::string>{std::string("Старый формат "_w)}));
  // A version element holding nothing but a line break still counts as one child.
  EXPECT_EQ(items[1]->FindChildren("version").size(), 1u);
}

// Nested(2) gives "<a><a>x</a></a>": depth levels of a, with x as the innermost text.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XmlParser, NestingDeeperThanTheCapFailsWithAMessage) {
  TXMLParser parser;
  // Exactly kMaxDepth levels parse. The loop below walks from the unnamed root down one child per
  // level and finds "x" at the bottom.
  ASSERT_TRUE(parser.Parse(Nested(TXMLParser::kMaxDepth)));
  const TXMLTag* deepest = &parser.Root;
  for (int i = 0; i < TXMLParser::kMaxDepth; ++i) {
    ASSERT_EQ(deepest->ChildCount(), 1u) << "level " << i;
    deepest = deepest->Child(0);
  }
  EXPECT_EQ(deepest->Text, "x");
  EXPECT_EQ(parser.ErrorText(), "");

  // One level past the cap and a far deeper input both fail with a message, and the tree left
  // behind must still satisfy CheckTag's depth limit.
  for (const int depth : {TXMLParser::kMaxDepth + 1, 100000}) {
    EXPECT_FALSE(parser.Parse(Nested(depth))) << depth;
    EXPECT_NE(parser.ErrorText().find(std::string("глубоко"_w)), std::string::npos) << depth;
    EXPECT_EQ(xml_check::CheckTag(parser.Root, 0), "") << depth;
  }
}

TEST(XmlParser, InputLargerThanTheCapFailsWithAMessage) {
  const std::string head = "<a>", tail = "</a>";
  // "<a>" (3 bytes) plus kMaxInputSize-7 x's plus "</a>" (4 bytes) is exactly kMaxInputSize bytes,
  // the largest input that is accepted.
  std::string atCap = head + std::string(TXMLParser::kMaxInputSize - head.size() - tail.size(), 'x') + tail;
  TXMLParser parser;
  ASSERT_TRUE(parser.Parse(atCap));
  EXPECT_EQ(parser.Root.Child(0)->Text.size(), TXMLParser::kMaxInputSize - head.size() - tail.size());

  // Inserting one byte after "<a>" makes the input one over the cap, and that failure leaves no
  // children.
  atCap.insert(head.size(), "y");
  EXPECT_FALSE(parser.Parse(atCap));
  EXPECT_EQ(parser.Root.ChildCount(), 0u);
  EXPECT_NE(parser.ErrorText().find(std::string("велик"_w)), std::string::npos);
}

// Input at the cap that makes each rule work hardest still parses quickly.
TEST(XmlParser, InputAtTheCapParsesInLinearTime) {
  // Each input stays just under the cap and stresses one rule: folding a long run of line breaks,
  // checking many attribute names against each other, and closing elements with mismatched end
  // tags.
  const std::size_t cap = TXMLParser::kMaxInputSize;
  std::string breaks = "<a>\"";
  while (breaks.size() < cap - 12) breaks += "\r\n";
  // The closing quote and the child b make the line-break folding apply to the whole run.
  breaks += "\"<b/></a>";
  std::string attributes = "<a";
  // Names n0, n1, and so on are all distinct, so each new attribute is compared with every earlier
  // one and none replaces another.
  for (int i = 0; attributes.size() < cap - 16; ++i) attributes += " n" + std::to_string(i) + "=1";
  attributes += "/>";
  std::string endTags;
  // Each "</b>" closes nothing open, so by the rules above it ends the current a, and the pattern
  // repeats at the same depth.
  for (int i = 0; endTags.size() < cap - 8; ++i) endTags += "<a>x</b>";
  for (const std::string* text : {&breaks, &attributes, &endTags}) {
    // The loops stop short of the cap before the tail is added, so no input is refused by the size
    // check, which would skip the work being timed.
    ASSERT_LE(text->size(), cap);
    TXMLParser parser;
    const auto start = std::chrono::steady_clock::now();
    // The result is ignored; only the time taken is checked.
    parser.Parse(*text);
    // The first 20 bytes are enough to tell which of the three inputs was slow.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << text->substr(0, 20);
  }
}

// Setting a name that already exists in another letter case replaces the value but keeps the first
// spelling and position. Setting an empty name or empty value stores nothing.
TEST(XmlHash, KeepsFirstSpellingAndOrderAndRefusesEmptyParts) {
  THash hash;
  hash.SetValue("Name", "1");
  hash.SetValue("url", "2");
  hash.SetValue("NAME", "3");
  hash.SetValue("empty", "");
  hash.SetValue("", "4");
  // An empty value neither stores nor erases, so url keeps "2".
  hash.SetValue("url", "");
  hash.SetValue("Имя"_w, "5");
  hash.SetValue("иМЯ"_w, "6");
  EXPECT_EQ(hash.GetNames(), (std::vector<std::string>{"Name", "url", std::string("Имя"_w)}));
  EXPECT_EQ(hash.GetValue("name"), "3");
  EXPECT_EQ(hash.GetValue("URL"), "2");
  EXPECT_EQ(hash.GetValue("ИМЯ"_w), "6");
  EXPECT_EQ(hash.GetValue("empty"), "");
  // After Clear the pairs are gone and every lookup answers "".
  hash.Clear();
  EXPECT_TRUE(hash.Pairs().empty());
  EXPECT_EQ(hash.GetValue("name"), "");
}

TEST(XmlTag, FindChildrenIsCaseSensitiveAndChildrenKnowTheirParent) {
  TXMLParser parser;
  // The middle element is spelled Item, which checks that FindChildren matches names with their
  // case.
  ASSERT_TRUE(parser.Parse("<u><item n='1'/><Item n='2'/><item n='3'/></u>"));
  const TXMLTag& u = *parser.Root.Child(0);
  const TXMLTags items = u.FindChildren("item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetAttribute("n"), "1");
  EXPECT_EQ(items[1]->GetAttribute("n"), "3");
  EXPECT_EQ(items[0]->Parent, &u);
  EXPECT_TRUE(u.FindChildren("none").empty());

  // Clearing through Root.Child(0) clears the same tag that u refers to; its children go, but its
  // name stays.
  parser.Root.Child(0)->Clear();
  EXPECT_EQ(u.ChildCount(), 0u);
  EXPECT_EQ(u.Name, "u");
}

// A child is made of the class of the element that adds it, so a reader's own element class carries
// through the whole tree.
TEST(XmlTag, AddChildMakesTheParentsClass) {
  // A tag class whose NewChild makes TMarked children with this as their parent.
  struct TMarked : TXMLTag {
    using TXMLTag::TXMLTag;
    std::unique_ptr<TXMLTag> NewChild() override { return std::make_unique<TMarked>(this); }
  };
  TMarked root;
  // The grandchild is made by the TMarked child, not by root, so the class carries two levels
  // down.
  TXMLTag* grandchild = root.AddChild()->AddChild();
  EXPECT_NE(dynamic_cast<TMarked*>(grandchild), nullptr);
  EXPECT_EQ(grandchild->Parent->Parent, &root);
}

// The fuzzing corpus: every file parses without breaking the tree's rules.
TEST(XmlCorpus, EveryFileKeepsTheTreeRules) {
  // The folder is found from the source tree the build passes in, so the test does not depend on
  // the working directory.
  const std::filesystem::path folder =
      std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "websearch" / "data" / "xml-corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(xml_check::CheckParse(ReadBytes(entry.path())), "") << entry.path();
  }
  // Without this check, an empty folder would pass without checking any file.
  EXPECT_GT(files, 0);
}

}  // namespace
