#pragma once
// What the HTML sanitizer promises for any markup; shared by the corpus test and the fuzz target. The
// output is read back by a strict reader of its own form (text with its markup characters escaped, and
// whitelisted tags with double-quoted attributes), and its addresses and styles are decoded the way a
// browser decodes them before they are judged. Returns "" when the promises hold, else what is wrong.

#include <string>
#include <string_view>

#include "HtmlTextU.h"

namespace html_sanitizer_check {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsHex(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }
inline bool IsLetter(char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; }

// Numeric entities and the named ones that stand for ASCII characters decoded; another named entity
// stays. Characters outside ASCII become 0x80.
inline std::string DecodeEntities(std::string_view text) {
  static const std::pair<const char*, char> kNamed[] = {{"amp;", '&'},   {"lt;", '<'},       {"gt;", '>'},
                                                       {"quot;", '"'},  {"apos;", '\''},    {"colon;", ':'},
                                                       {"tab;", '\t'},  {"newline;", '\n'}, {"lpar;", '('},
                                                       {"rpar;", ')'},  {"sol;", '/'},      {"bsol;", '\\'},
                                                       {"commat;", '@'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '#') {
      const bool hex = j + 1 < text.size() && Lower(text[j + 1]) == 'x';
      j += hex ? 2 : 1;
      long code = 0;
      const std::size_t digits = j;
      while (j < text.size() && (hex ? IsHex(text[j]) : (text[j] >= '0' && text[j] <= '9'))) {
        const int digit = text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : Lower(text[j]) - 'a' + 10;
        if (code < 0x110000) code = code * (hex ? 16 : 10) + digit;
        ++j;
      }
      if (j > digits) {
        if (j < text.size() && text[j] == ';') ++j;
        out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80';
        i = j;
        continue;
      }
    } else {
      bool matched = false;
      for (const auto& [name, ch] : kNamed) {
        const std::string_view n(name);
        std::size_t k = 0;
        while (k < n.size() && j + k < text.size() && Lower(text[j + k]) == n[k]) ++k;
        if (k == n.size()) {
          out += ch;
          i = j + k;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    out += text[i++];
  }
  return out;
}

// CSS comments removed and escapes resolved; characters outside ASCII become 0x80.
inline std::string DecodeCss(std::string_view css) {
  std::string out;
  for (std::size_t i = 0; i < css.size();) {
    if (css.substr(i, 2) == "/*") {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
    } else if (css[i] == '\\' && i + 1 < css.size() && IsHex(css[i + 1])) {
      long code = 0;
      std::size_t j = i + 1;
      for (int n = 0; n < 6 && j < css.size() && IsHex(css[j]); ++n, ++j)
        code = code * 16 + ((css[j] >= '0' && css[j] <= '9') ? css[j] - '0' : Lower(css[j]) - 'a' + 10);
      if (j < css.size() && static_cast<unsigned char>(css[j]) <= 0x20) ++j;
      out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80';
      i = j;
    } else if (css[i] == '\\') {
      i += 1;  // the next character stands for itself; a line break after it joins lines
      if (i < css.size() && css[i] != '\n' && css[i] != '\r' && css[i] != '\f') out += css[i];
      if (i < css.size()) ++i;
    } else {
      out += css[i++];
    }
  }
  return out;
}

inline std::string Compact(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x20) out += Lower(c);
  return out;
}

inline std::string CheckAddress(std::string_view value) {
  const std::string address = Compact(DecodeEntities(value));
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:"})
    if (address.compare(0, scheme.size(), scheme) == 0) return "an unsafe address stayed: " + std::string(value);
  return {};
}

inline std::string CheckStyle(std::string_view value) {
  const std::string decoded = DecodeEntities(value);
  // An entity still standing could be read by a browser as any character.
  for (std::size_t at = decoded.find('&'); at != std::string::npos; at = decoded.find('&', at + 1)) {
    std::size_t j = at + 1;
    while (j < decoded.size() && (IsLetter(decoded[j]) || (decoded[j] >= '0' && decoded[j] <= '9'))) ++j;
    if (j > at + 1 && j < decoded.size() && decoded[j] == ';') return "a style kept an entity: " + std::string(value);
  }
  const std::string css = Compact(DecodeCss(decoded));
  for (std::string_view loader : {"url(", "image(", "image-set(", "cross-fade(", "element(", "paint(", "src(",
                                  "expression(", "@import", "@font-face", "behavior:", "-moz-binding", "javascript:",
                                  "vbscript:"})
    if (css.find(loader) != std::string::npos) return "a loading style stayed: " + std::string(value);
  return {};
}

// Reads the sanitizer's output; "" when it is all text and whitelisted tags with safe attributes.
inline std::string CheckOutput(std::string_view out) {
  static const std::string_view kTags[] = {"a", "b", "i", "u", "br", "p", "img", "font", "span"};
  static const std::string_view kAttributes[] = {"href", "src", "title", "class", "style"};
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '>') return "a bare \">\" in the text";
    if (out[i] != '<') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < out.size() && out[j] == '/') ++j;
    const std::size_t nameStart = j;
    while (j < out.size() && (IsLetter(out[j]) || (out[j] >= '0' && out[j] <= '9'))) ++j;
    const std::string_view name = out.substr(nameStart, j - nameStart);
    bool known = false;
    for (std::string_view tag : kTags) known = known || name == tag;
    if (!known) return "a tag off the whitelist: " + std::string(out.substr(i, 40));
    while (j < out.size() && out[j] == ' ') {
      const std::size_t attrStart = ++j;
      while (j < out.size() && IsLetter(out[j])) ++j;
      const std::string_view attr = out.substr(attrStart, j - attrStart);
      bool allowed = false;
      for (std::string_view a : kAttributes) allowed = allowed || attr == a;
      if (!allowed) return "an attribute off the whitelist: " + std::string(attr);
      if (out.substr(j, 2) != "=\"") return "an attribute without its quoted value";
      const std::size_t valueStart = j + 2;
      const std::size_t valueEnd = out.find('"', valueStart);
      if (valueEnd == std::string_view::npos) return "an unclosed attribute value";
      const std::string_view value = out.substr(valueStart, valueEnd - valueStart);
      if (value.find('<') != std::string_view::npos || value.find('>') != std::string_view::npos)
        return "a markup character in an attribute value";
      std::string failure;
      if (attr == "href" || attr == "src") failure = CheckAddress(value);
      if (attr == "style") failure = CheckStyle(value);
      if (!failure.empty()) return failure;
      j = valueEnd + 1;
    }
    if (j >= out.size() || out[j] != '>') return "a tag that does not end where expected";
    i = j + 1;
  }
  return {};
}

inline std::string CheckSanitize(std::string_view markup) {
  const std::string once = SanitizeHtml(markup);
  if (SanitizeHtml(once) != once) return "the output changes when sanitized again";
  return CheckOutput(once);
}

}  // namespace html_sanitizer_check
