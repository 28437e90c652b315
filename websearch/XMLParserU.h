#pragma once
// The program's own small XML reader, for the update list and the files of the update-list editor. It is
// tolerant on purpose: the update server's answers are not well-formed XML (values go unescaped), and the
// way blanks, delimiters and quotes are treated here decides what the update manager shows, so a strict
// library parser cannot take its place.
//
// What it reads: elements with attributes (quoted or as a bare run), text made of tokens, one blank kept
// for every blank met at an element's level; line breaks and tabs vanish; the delimiters "=;?*/" end
// tokens and vanish from text. Nothing is decoded: no references, no comments, no CDATA. Text is
// Windows-1251 bytes, taken as they are.
//
// Limits: input larger than kMaxInputSize or nested deeper than kMaxDepth is refused with a message; the
// tree built up to that point stays readable.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct THashElement {
  std::string Name;
  std::string Value;
};
using THashElementArr = std::vector<THashElement>;

// Attributes of one element, in the order their names were first set. No pair has an empty name or an
// empty value. Names match ignoring letter case (by the code page's rules).
class THash {
 public:
  void Clear();
  const THashElementArr& Pairs() const { return pairs_; }
  std::vector<std::string> GetNames() const;
  // The value of the pair named Name, "" when there is none.
  std::string GetValue(std::string_view name) const;
  // Sets the value of the pair named Name or appends a new pair; an empty name or value changes nothing.
  void SetValue(std::string_view name, std::string_view value);

 private:
  THashElementArr pairs_;
  std::unordered_map<std::string, std::size_t> index_;  // upper-cased name -> position in pairs_
};

class TXMLTag;
using TXMLTags = std::vector<TXMLTag*>;

class TXMLTag {
 public:
  explicit TXMLTag(TXMLTag* parent = nullptr);
  virtual ~TXMLTag();
  TXMLTag(const TXMLTag&) = delete;
  TXMLTag& operator=(const TXMLTag&) = delete;

  THash Attributes;
  TXMLTag* const Parent;
  std::string Name;
  std::string Text;

  // Frees every child and empties the attributes and the text; the name stays.
  virtual void Clear();
  // A new last child of this element, made of the same class as this element.
  TXMLTag* AddChild();
  std::size_t ChildCount() const { return children_.size(); }
  TXMLTag* Child(std::size_t index) const { return children_.at(index).get(); }
  // The direct children named exactly Name (letter case counts), in document order.
  TXMLTags FindChildren(std::string_view name) const;
  std::string GetAttribute(std::string_view name) const { return Attributes.GetValue(name); }
  std::vector<std::string> GetAttributeNames() const { return Attributes.GetNames(); }

 protected:
  // Makes a child of this element's own class.
  virtual std::unique_ptr<TXMLTag> NewChild();

 private:
  std::vector<std::unique_ptr<TXMLTag>> children_;
};

class TXMLParser {
 public:
  static constexpr std::size_t kMaxInputSize = 1 << 20;
  static constexpr int kMaxDepth = 256;

  // The attributes of the declaration at the head of the document.
  THash Declaration;
  // No name, no parent; the document's top-level elements are its children.
  TXMLTag Root;

  // True when the declaration, if any, is well formed and every top-level element parsed. The tree
  // built so far stays readable either way.
  bool Parse(std::string_view text);
  // Why the last Parse refused the whole input (too large, too deep), for the user; "" otherwise.
  const std::string& ErrorText() const { return error_; }

 private:
  std::string error_;
};
