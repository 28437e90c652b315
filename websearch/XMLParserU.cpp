#include "XMLParserU.h"

#include "CodePageU.h"

// ------------------------------------------------------------------------------------------------ THash

void THash::Clear() {
  pairs_.clear();
  index_.clear();
}

std::vector<std::string> THash::GetNames() const {
  std::vector<std::string> names;
  names.reserve(pairs_.size());
  for (const THashElement& pair : pairs_) names.push_back(pair.Name);
  return names;
}

std::string THash::GetValue(std::string_view name) const {
  const auto found = index_.find(codepage::UpperCase(name));
  return found == index_.end() ? std::string() : pairs_[found->second].Value;
}

void THash::SetValue(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  const auto [found, added] = index_.try_emplace(codepage::UpperCase(name), pairs_.size());
  if (added)
    pairs_.push_back({std::string(name), std::string(value)});
  else
    pairs_[found->second].Value = value;
}

// ---------------------------------------------------------------------------------------------- TXMLTag

TXMLTag::TXMLTag(TXMLTag* parent) : Parent(parent) {}

TXMLTag::~TXMLTag() = default;

void TXMLTag::Clear() {
  children_.clear();
  Attributes.Clear();
  Text.clear();
}

std::unique_ptr<TXMLTag> TXMLTag::NewChild() { return std::make_unique<TXMLTag>(this); }

TXMLTag* TXMLTag::AddChild() {
  children_.push_back(NewChild());
  return children_.back().get();
}

TXMLTags TXMLTag::FindChildren(std::string_view name) const {
  TXMLTags found;
  for (const auto& child : children_)
    if (child->Name == name) found.push_back(child.get());
  return found;
}

// ----------------------------------------------------------------------------------------------- reader

namespace {

constexpr std::string_view kDelimiters = "=<>;?*/";

bool IsDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }
bool IsAboveBlank(char c) { return static_cast<unsigned char>(c) > 32; }

// Every CR LF CR LF becomes CR LF, in one pass from the left: what a replacement makes is not looked at
// again, so three line breaks in a row become two.
std::string FoldDoubleLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 4, "\r\n\r\n") == 0) {
      out += "\r\n";
      at += 4;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// What comes next at a position of the text.
enum class TKind { End, EndTag, StartTag, StartTagEnd, EmptyEnd, Token };

// One pass over a text; positions count from 0, and a position outside the text reads as the character 0.
// Every step works on the element being read ("current"), whose Text collects the blanks met.
class TReader {
 public:
  TReader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  char At(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  std::size_t Size() const { return text_.size(); }
  bool TooDeep() const { return tooDeep_; }

  // Passes blanks (one blank each into the current element's text) and control characters; returns the
  // first character above the blank, Pos on it, or 0 at the end of the text.
  char SkipBlanks(TXMLTag& tag, std::size_t& pos) const {
    for (; pos < text_.size(); ++pos) {
      const char c = text_[pos];
      if (IsAboveBlank(c)) return c;
      if (c == ' ') tag.Text += ' ';
    }
    return '\0';
  }

  // A quoted run: a backslash takes the next character into the value whatever it is; the value ends at
  // the next unescaped quote or at the end of the text, and keeps its backslashes.
  std::string ReadQuoted(std::size_t& pos, char quote) const {
    if (At(pos) != quote) return {};
    const std::size_t start = pos + 1;
    std::size_t at = start;
    while (at < text_.size() && text_[at] != quote) at += text_[at] == '\\' ? 2 : 1;
    at = std::min(at, text_.size());
    pos = at + 1;
    return std::string(text_.substr(start, at - start));
  }

  std::string ReadToken(TXMLTag& tag, std::size_t& pos) const {
    const char c = SkipBlanks(tag, pos);
    if (c == '\0') return {};
    if (c == '"' || c == '\'') return ReadQuoted(pos, c);
    // Delimiters and blanks before the token are passed over, but a "<" after them stays: it starts
    // an element or an end tag that text ending in a delimiter must not swallow.
    const std::size_t first = pos;
    while (pos < text_.size() && (!IsAboveBlank(text_[pos]) || IsDelimiter(text_[pos]))) {
      if (text_[pos] == '<' && pos != first) return {};
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < text_.size() && IsAboveBlank(text_[pos]) && !IsDelimiter(text_[pos])) ++pos;
    return std::string(text_.substr(start, pos - start));
  }

  // The name, or an ancestor's name, that an end tag may close.
  static bool IsOpenName(const TXMLTag& tag, std::string_view name) {
    for (const TXMLTag* t = &tag; t; t = t->Parent)
      if (codepage::SameText(t->Name, name)) return true;
    return false;
  }

  TKind NextKind(TXMLTag& tag, std::size_t& pos, std::size_t& after) const {
    const char c = SkipBlanks(tag, pos);
    if (c == '\0') return TKind::End;
    if (c == '<' && At(pos + 1) == '/') {
      std::size_t namePos = pos + 2;
      const std::string name = ReadToken(tag, namePos);
      std::size_t closePos = namePos;
      if (codepage::SameText(name, tag.Name) && SkipBlanks(tag, closePos) == '>')
        after = closePos + 1;
      else if (IsOpenName(tag, name))
        after = pos;  // left in place for the ancestor it closes
      else
        after = namePos;  // closes nothing open: ends the current element
      return TKind::EndTag;
    }
    if (c == '<') {
      after = pos + 1;
      return TKind::StartTag;
    }
    if (c == '>') {
      after = pos + 1;
      return TKind::StartTagEnd;
    }
    if (c == '/' && At(pos + 1) == '>') {
      after = pos + 2;
      return TKind::EmptyEnd;
    }
    after = pos;
    ReadToken(tag, after);
    return TKind::Token;
  }

  // Reads one element into Tag from Pos (on its "<" or on blanks before it).
  bool ParseTag(TXMLTag& tag, std::size_t& pos, int depth) {
    tag.Clear();
    if (depth > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    std::size_t after = 0;
    if (NextKind(tag, pos, after) != TKind::StartTag) return false;
    pos = after;
    if (NextKind(tag, pos, after) != TKind::Token) return false;
    std::string name = ReadToken(tag, pos);
    if (name.empty()) return false;
    tag.Name = std::move(name);

    bool inStartTag = true, hasBody = false, result = false;
    for (;;) {
      switch (NextKind(tag, pos, after)) {
        case TKind::Token:
          if (inStartTag) {
            const std::string attribute = ReadToken(tag, pos);
            if (!attribute.empty() && SkipBlanks(tag, pos) == '=') {
              ++pos;
              tag.Attributes.SetValue(attribute, ReadToken(tag, pos));
            }
          } else {
            tag.Text += ReadToken(tag, pos);
          }
          break;
        case TKind::StartTagEnd:
          hasBody = true;
          inStartTag = false;
          pos = after;
          break;
        case TKind::EmptyEnd:
          result = inStartTag && !hasBody;
          if (result) pos = after;
          return result;
        case TKind::StartTag:
          if (inStartTag) return false;
          result = ParseTag(*tag.AddChild(), pos, depth + 1);
          if (!result) return false;
          break;
        case TKind::EndTag:
          if (hasBody) pos = after;
          if (!tag.Text.empty() && tag.ChildCount() > 0) tag.Text = FoldDoubleLineBreaks(tag.Text);
          return true;
        case TKind::End:
          return result;
      }
    }
  }

 private:
  std::string_view text_;
  int maxDepth_;
  bool tooDeep_ = false;
};

}  // namespace

// ------------------------------------------------------------------------------------------- TXMLParser

bool TXMLParser::Parse(std::string_view text) {
  Root.Clear();
  Declaration.Clear();
  error_.clear();
  if (text.size() > kMaxInputSize) {
    error_ = std::string("Документ XML слишком велик: больше 1 МБ."_w);
    return false;
  }

  TReader reader(text, kMaxDepth);
  std::size_t pos = 0;
  while (pos < text.size() && !IsAboveBlank(text[pos])) ++pos;

  bool result = true;
  if (const std::size_t open = text.find("<?"); open != std::string_view::npos) {
    const std::size_t close = text.find("?>", open + 2);
    if (close == std::string_view::npos || !codepage::SameText(text.substr(open + 2, 4), "XML ")) return false;
    const std::string wrapped = "<xml " + std::string(text.substr(open + 6, close - (open + 6))) + "/>";
    TReader declarationReader(wrapped, kMaxDepth);
    TXMLTag declaration;
    std::size_t at = 0;
    result = declarationReader.ParseTag(declaration, at, 1);
    for (const THashElement& pair : declaration.Attributes.Pairs()) Declaration.SetValue(pair.Name, pair.Value);
    pos = close + 2;
  }

  std::size_t after = 0;
  do {
    switch (reader.NextKind(Root, pos, after)) {
      case TKind::StartTag:
        if (!reader.ParseTag(*Root.AddChild(), pos, 1)) {
          if (reader.TooDeep())
            error_ = std::string("Документ XML вложен слишком глубоко: больше "_w) + std::to_string(kMaxDepth) +
                     std::string(" уровней."_w);
          return false;
        }
        break;
      case TKind::Token:
        if (!Root.Text.empty()) Root.Text += ' ';
        Root.Text += reader.ReadToken(Root, pos);
        break;
      case TKind::EmptyEnd:
      case TKind::StartTagEnd:
      case TKind::EndTag:
        reader.ReadToken(Root, pos);
        break;
      case TKind::End:
        return result;
    }
  } while (reader.SkipBlanks(Root, pos) != '\0');
  return result;
}
