#pragma once
// Checks that hold for every tree the XML reader builds, whatever the input; shared by the corpus test
// and the fuzz target. Returns "" when they hold, else what is wrong.

#include <string>

#include "CodePageU.h"
#include "XMLParserU.h"

namespace xml_check {

inline std::string CheckTag(const TXMLTag& tag, int depth) {
  if (depth > TXMLParser::kMaxDepth + 1) return "deeper than the cap: " + std::to_string(depth);
  const auto& pairs = tag.Attributes.Pairs();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].Name.empty() || pairs[i].Value.empty()) return "attribute with an empty name or value";
    for (std::size_t j = 0; j < i; ++j)
      if (codepage::SameText(pairs[i].Name, pairs[j].Name)) return "attribute name twice: " + pairs[i].Name;
    if (tag.GetAttribute(pairs[i].Name) != pairs[i].Value) return "attribute lookup disagrees: " + pairs[i].Name;
  }
  for (std::size_t i = 0; i < tag.ChildCount(); ++i) {
    const TXMLTag* child = tag.Child(i);
    if (child->Parent != &tag) return "child with a wrong parent under " + tag.Name;
    if (std::string inner = CheckTag(*child, depth + 1); !inner.empty()) return inner;
  }
  return {};
}

// A text form of the tree: name, [attributes], "text", (children).
inline std::string Dump(const TXMLTag& tag) {
  std::string out = tag.Name;
  if (!tag.Attributes.Pairs().empty()) {
    out += '[';
    for (const THashElement& pair : tag.Attributes.Pairs()) {
      if (out.back() != '[') out += ';';
      out += pair.Name + '=' + pair.Value;
    }
    out += ']';
  }
  out += '"' + tag.Text + '"';
  if (tag.ChildCount() > 0) {
    out += '(';
    for (std::size_t i = 0; i < tag.ChildCount(); ++i) out += (i ? "," : "") + Dump(*tag.Child(i));
    out += ')';
  }
  return out;
}

// Parses Text and checks the tree, then parses it again with the same parser: the result, the tree and
// the declaration must come out the same, since nothing of an earlier parse may leak into the next.
inline std::string CheckParse(std::string_view text) {
  TXMLParser parser;
  const bool first = parser.Parse(text);
  if (std::string problem = CheckTag(parser.Root, 0); !problem.empty()) return problem;
  if (parser.Root.Parent != nullptr || !parser.Root.Name.empty()) return "root with a name or a parent";
  if (first && !parser.ErrorText().empty()) return "error text after a successful parse";
  const std::string tree = Dump(parser.Root);
  const auto declaration = parser.Declaration.Pairs().size();
  const bool second = parser.Parse(text);
  if (second != first || Dump(parser.Root) != tree || parser.Declaration.Pairs().size() != declaration)
    return "a second parse of the same text differs";
  return {};
}

}  // namespace xml_check
