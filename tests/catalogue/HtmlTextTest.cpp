/*
 * Checks the HTML text helpers against tables of inputs and expected outputs: escaping and
 * unescaping, the whitelist sanitizer, the link-address check, percent encoding, and highlighting
 * a phrase outside tags. Generated texts then check properties instead of exact results: a second
 * sanitizing pass changes nothing, no script or comment opener survives, every kept address passes
 * IsSafeLinkAddress, and highlighting adds only its own marks. A last test builds long runs of
 * unclosed tags to bound the running time of the sanitizer and the highlighter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "HtmlTextU.h"

namespace {

// One table row: the text given to the function under test and the exact string it must return.
struct TCase {
  std::string input;
  std::string expected;
};

}  // namespace

TEST(HtmlEscape, PlainValuesCannotOpenMarkup) {
  // An existing entity is escaped again, so "&amp;" becomes "&amp;amp;"; this is what lets
  // HtmlUnescape be an exact inverse of HtmlEscape.
  const TCase cases[] = {
      {std::string("Операция \"Ы\""_w), std::string("Операция &quot;Ы&quot;"_w)},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"it's", "it&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(HtmlEscape(c.input), c.expected) << c.input;
}

TEST(HtmlUnescape, UndoesEscaping) {
  // Decoded references yield single code-page bytes, not UTF-8: "&#1025;&#x451;" gives the same
  // bytes as the _w literal, and "&nbsp;" gives byte A0.
  const TCase cases[] = {
      {"Tom &amp; Jerry &lt;b&gt; &quot;q&quot; &#39;s&apos;", "Tom & Jerry <b> \"q\" 's'"},
      {"&#1025;&#x451;&nbsp;", std::string("Ёё"_w) + "\xA0"},
      {"&#x1F600; &unknown; &amp", "&#x1F600; &unknown; &amp"},  // left as written
      {"&#0;", "&#0;"},
  };
  for (const TCase& c : cases) EXPECT_EQ(HtmlUnescape(c.input), c.expected) << c.input;
  // The third text is built with an explicit length of 2 so that its leading zero byte is kept
  // instead of ending the string.
  for (const std::string& text : {std::string("a & b"), std::string("Операция \"Ы\" <i>'x'</i>"_w), std::string("\0\xFF", 2)})
    EXPECT_EQ(HtmlUnescape(HtmlEscape(text)), text);
}

TEST(SanitizeHtml, KeepsTheWhitelistAndDropsTheRest) {
  // Outside tags only bytes that are not part of a well-formed entity get escaped: "&quot;" and
  // "&#1025;" pass, "&nosemicolon" loses its bare ampersand. Inside allowed tags names are
  // lower-cased, values re-quoted with double quotes and re-escaped. Addresses are judged after
  // entity decoding and without tabs, leading blanks or letter case; a refused attribute is
  // dropped while its tag stays.
  const TCase cases[] = {
      // Plain text stays readable; its stray markup characters are escaped, entities kept.
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"&quot;x&quot; &#1025; &#x41;", "&quot;x&quot; &#1025; &#x41;"},
      {"&nosemicolon", "&amp;nosemicolon"},
      {std::string("Операция \"Ы\""_w), std::string("Операция \"Ы\""_w)},
      // Allowed tags keep only the allowed attributes, re-quoted.
      {"<b>bold</b><I>it</I><u>u</u>", "<b>bold</b><i>it</i><u>u</u>"},
      {"<a href='file:///v/a b.avi' title=Film onclick=\"x()\">a</a>",
       "<a href=\"file:///v/a b.avi\" title=\"Film\">a</a>"},
      {"<img src=\"c.jpg\" onerror=\"alert(1)\" width=\"5\">", "<img src=\"c.jpg\">"},
      {"<font style=\"color:red\" color=\"red\">r</font>", "<font style=\"color:red\">r</font>"},
      {"<span class=\"x\" id=\"y\">s</span><p>para</p>line<br/>next", "<span class=\"x\">s</span><p>para</p>line<br>next"},
      {"<a title='say \"hi\" & go'>q</a>", "<a title=\"say &quot;hi&quot; &amp; go\">q</a>"},
      // Unsafe addresses are removed, also when disguised.
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\" JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"jav&#x09;ascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"java\tscript:x\">x</a>", "<a>x</a>"},
      {"<img src=\"data:image/png;base64,AAAA\">", "<img>"},
      {"<a href=\"vbscript:msgbox\">x</a>", "<a>x</a>"},
      {"<span style=\"background:url(http://t.example/p.gif)\">s</span>", "<span>s</span>"},
      {"<span style=\"width: expression(alert(1))\">s</span>", "<span>s</span>"},
      // Other tags go, their text stays; code elements go with their content.
      {"<div><table><tr><td>cell</td></tr></table></div>", "cell"},
      {"before<script>alert(1)</script>after", "beforeafter"},
      {"a<SCRIPT type=x>var s = '</b>';</SCRIPT >b", "ab"},
      {"a<style>b{}</style>c<iframe src=x></iframe>d", "acd"},
      {"x<script>never closed", "x"},
      {"a<!-- <script>x</script> -->b<!-- open", "ab"},
      {"<!DOCTYPE html>text", "text"},
      // A tag that never ends is text.
      {"<b title=\"x>y", "&lt;b title=\"x&gt;y"},
      {"<", "&lt;"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(SanitizeHtml(c.input), c.expected) << c.input;
}

// If a second pass changed anything, the first pass's output would still hold something the
// sanitizer rewrites.
TEST(SanitizeHtml, OutputIsStable) {
  // Sanitized markup passes a second time unchanged: nothing hides behind a first pass.
  const std::string inputs[] = {
      "<a href='x' onclick='y'>Tom & Jerry</a><script>z</script>",
      "<img src=\"&#106;avascript:1\"><b>b</b> &lt; &amp;",
      "<p><span style=\"color: blue\">a</span></p>",
  };
  for (const std::string& input : inputs) {
    const std::string once = SanitizeHtml(input);
    EXPECT_EQ(SanitizeHtml(once), once) << input;
  }
}

// Every hostile spelling must remove the whole style attribute and leave "<span>s</span>", which
// must itself be stable. The plain list keeps rgb, RGBA and hsl colours, quoted font names and
// several declarations, so the filter cannot simply refuse every parenthesis.
TEST(SanitizeHtml, DropsEveryStyleThatCanLoadAnything) {
  // The spellings a browser reads as a loading function or an at-rule: CSS escapes, comments, entities,
  // letter case, blanks and line breaks.
  const char* const hostile[] = {
      "background:url(http://t.example/p.gif)",
      "background:u\\72 l(http://t.example/p.gif)",
      "background:u\\000072l(http://t.example/p.gif)",
      "background:\\75\\72\\6c(http://t.example/p.gif)",
      "background:\\55 RL(http://t.example/p.gif)",
      "background:u\\rl(http://t.example/p.gif)",
      "background:u\\\nrl(http://t.example/p.gif)",
      "background:u/**/rl(http://t.example/p.gif)",
      "background:u/* x */rl(http://t.example/p.gif)",
      "background:URL (http://t.example/p.gif)",
      "background:url&#40;http://t.example/p.gif)",
      "background:url&#x28;http://t.example/p.gif)",
      "background:url&lpar;http://t.example/p.gif)",
      "background:&#117;rl(http://t.example/p.gif)",
      "background-image:image-set('http://t.example/p.gif' 1x)",
      "background-image:-webkit-image-set('http://t.example/p.gif' 1x)",
      "background-image:i\\6d age-set('http://t.example/p.gif' 1x)",
      "background-image:image('http://t.example/p.gif')",
      "background-image:cross-fade(url(a.gif), 'http://t.example/p.gif')",
      "background:element(#x)",
      "list-style:src('http://t.example/p.gif')",
      "@import 'http://t.example/s.css'",
      "@\\69mport 'http://t.example/s.css'",
      "\\40 import 'http://t.example/s.css'",
      "color:red;} @font-face{src:x",
      "width:expression(alert(1))",
      "width:e\\78pression(alert(1))",
      "width:ex/**/pression(alert(1))",
      "behavior:x.htc",
      "-moz-binding:x.xml#x",
      "color:var(--x)",
      "width:calc(1px + 2px) url(x)",
  };
  for (const char* style : hostile) {
    // Each style is wrapped once in double and once in single quotes, so both ways of reading an
    // attribute value are exercised.
    for (const std::string& markup : {"<span style=\"" + std::string(style) + "\">s</span>",
                                      "<span style='" + std::string(style) + "'>s</span>"}) {
      const std::string out = SanitizeHtml(markup);
      EXPECT_EQ(out, "<span>s</span>") << markup;
      EXPECT_EQ(SanitizeHtml(out), out) << markup;
    }
  }
  // Plain values and colours stay as they were written.
  const char* const plain[] = {"color:red", "color: #c00; font-weight: bold", "color:rgb(10, 20, 30)",
                               "background-color:RGBA(0,0,0,0.5)", "color:hsl(120, 50%, 50%)",
                               "font-family:'Times New Roman', serif", "margin:0 1em; text-align:center"};
  for (const char* style : plain) {
    const std::string markup = "<span style=\"" + std::string(style) + "\">s</span>";
    // The output must equal the input markup byte for byte: no blank or letter case inside an
    // allowed style is normalised.
    EXPECT_EQ(SanitizeHtml(markup), markup) << style;
  }
}

TEST(IsSafeLinkAddress, RefusesCodeSchemesOnly) {
  // The refused rows are javascript:, data: and vbscript: addresses, also with leading blanks,
  // upper case or an entity inside; http, https, file, key=value strings without a scheme and the
  // empty address pass.
  const struct {
    std::string address;
    bool safe;
  } cases[] = {
      {"http://example.org/", true},
      {"https://example.org/", true},
      {"file:///home/a.avi", true},
      {"DataBaseFieldName=Genre;Value=x", true},
      {"category_key=3", true},
      {"javascript:x", false},
      {"  JAVASCRIPT:x", false},
      {"data:text/html,<b>", false},
      {"vbscript:x", false},
      {"java&#115;cript:x", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeLinkAddress(c.address), c.safe) << c.address;
}

TEST(PercentEncode, EncodesCodePageBytes) {
  // Letters and "-._~" stay; every other byte, "%" and the zero byte included, becomes one %XX
  // with upper-case hex.
  const TCase cases[] = {
      // Cyrillic letters are their Windows-1251 bytes, one escape each (UTF-8 would give two).
      {std::string("Имя Фамилия"_w), "%C8%EC%FF%20%D4%E0%EC%E8%EB%E8%FF"},
      {"Tom & Jerry", "Tom%20%26%20Jerry"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"%/?#=+", "%25%2F%3F%23%3D%2B"},
      {std::string("\0\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(PercentEncode(c.input), c.expected) << c.input;
}

TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  // Hex digits of either case decode. A "%" not followed by two hex digits is copied as is and
  // sets the flag while decoding goes on: in "%%41" the first "%" stays and "%41" still becomes
  // "A".
  const struct {
    std::string input;
    std::string expected;
    bool malformed;
  } cases[] = {
      {"%C8%ec%FF%20x", "\xC8\xEC\xFF x", false},
      {"a%2Fb", "a/b", false},
      {"plain", "plain", false},
      {"", "", false},
      {"100%", "100%", true},
      {"%4", "%4", true},
      {"%G1a", "%G1a", true},
      {"%%41", "%A", true},
  };
  for (const auto& c : cases) {
    bool malformed = false;
    EXPECT_EQ(PercentDecode(c.input, &malformed), c.expected) << c.input;
    EXPECT_EQ(malformed, c.malformed) << c.input;
    // Without the flag pointer the result must be the same, so the pointer only reports and never
    // changes decoding.
    EXPECT_EQ(PercentDecode(c.input), c.expected) << c.input;
  }
  // Round trip of every byte.
  std::string bytes;
  // All 256 byte values, zero included; casting to char keeps the bit pattern even where char is
  // signed.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(PercentDecode(PercentEncode(bytes)), bytes);
}

TEST(HighlightOutsideTags, MarksTextBetweenTagsOnly) {
  // Matching is case-sensitive and runs on escaped text: the phrase is escaped first, so "Tom &
  // Jerry" finds "Tom &amp; Jerry", while "amp" and "q" never match inside an entity. Tag bodies,
  // attribute values and comments are skipped; the "<" in "1 < 2" is read as text. An empty phrase
  // or empty text returns the input.
  const struct {
    std::string html;
    std::string phrase;
    std::string expected;
  } cases[] = {
      {"a film about a film", "film", "a <B>film</B> about a <B>film</B>"},
      {"Film", "film", "Film"},  // letter case counts
      // Tags, attribute values and comments are left alone.
      {"<a href=\"film.avi\" title=\"film\">film</a>", "film",
       "<a href=\"film.avi\" title=\"film\"><B>film</B></a>"},
      {"<b>b</b>", "b", "<b><B>b</B></b>"},
      {"<!-- film -->film", "film", "<!-- film --><B>film</B>"},
      // The phrase is matched in its escaped form and never splits an entity.
      {"Tom &amp; Jerry", "Tom & Jerry", "<B>Tom &amp; Jerry</B>"},
      {"Tom &amp; Jerry", "amp", "Tom &amp; Jerry"},
      {"x &lt;y&gt;", "<y>", "x <B>&lt;y&gt;</B>"},
      {"a &quot;q&quot;", "q", "a &quot;<B>q</B>&quot;"},
      // A "<" that opens no tag is text.
      {"1 < 2 film", "film", "1 < 2 <B>film</B>"},
      {"anything", "", "anything"},
      {"", "x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HighlightOutsideTags(c.html, c.phrase), c.expected) << c.html;
}

TEST(HighlightOutsideTags, SecondPhraseDoesNotReachIntoTheFirstOnesTags) {
  // Highlighting "B" after "film" must not touch the <B> tags just added.
  const std::string once = HighlightOutsideTags("film B", "film");
  // The <B> marks added by the first call are read as tags by the second, so only the letter B in
  // the text is marked.
  EXPECT_EQ(HighlightOutsideTags(once, "B"), "<B>film</B> <B>B</B>");
}

namespace {

// Texts made of pieces that markup parsers trip over, from a fixed seed.
std::vector<std::string> TrickyTexts(int count) {
  // Pieces mix tag openers, quotes, ampersands, comment delimiters, scheme spellings and two
  // non-ASCII bytes, so concatenations hit unclosed tags, split entities and half-written schemes.
  static const char* const kPieces[] = {"<",      ">",    "\"",          "'",     "&",   "a",    "b",   "script",
                                        "/",      "=",    "href",        "src",   " ",   "<!--", "-->", "img ",
                                        "java",   "script:", "javascript:", "&#106;", ";",   "#",    "style", "\xC0\xFF"};
  std::uint32_t seed = 12345;
  // A linear congruential step wrapping modulo 2^32 through uint32_t, so every run produces the
  // same texts and a failure can be reproduced.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::string> texts;
  for (int t = 0; t < count; ++t) {
    std::string text;
    // From 0 to 39 pieces, so the empty text is a possible case.
    const int pieces = static_cast<int>(next() % 40);
    for (int p = 0; p < pieces; ++p) text += kPieces[next() % std::size(kPieces)];
    texts.push_back(text);
  }
  return texts;
}

std::string Lower(std::string text) {
  // Casting to unsigned char first keeps std::tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// No fixed expected output here: each result must be stable, hold no "<script" or "<!--" in any
// letter case, and every double-quoted href or src value must pass IsSafeLinkAddress.
TEST(SanitizeHtml, HoldsItsPromisesOnTrickyText) {
  for (const std::string& text : TrickyTexts(3000)) {
    const std::string out = SanitizeHtml(text);
    EXPECT_EQ(SanitizeHtml(out), out) << text;
    const std::string lower = Lower(out);
    EXPECT_EQ(lower.find("<script"), std::string::npos) << text;
    EXPECT_EQ(lower.find("<!--"), std::string::npos) << text;
    for (const char* attr : {"href=\"", "src=\""}) {
      // Searching again from at + 1 finds each later occurrence and ends the loop at npos.
      for (std::size_t at = lower.find(attr); at != std::string::npos; at = lower.find(attr, at + 1)) {
        const std::size_t valueAt = at + std::strlen(attr);
        // The value runs to the next double quote, which the sanitizer's re-quoting and escaping
        // make the closing one; if none is found, the oversized count makes substr take the rest.
        const std::string value = out.substr(valueAt, out.find('"', valueAt) - valueAt);
        EXPECT_TRUE(IsSafeLinkAddress(value)) << text;
      }
    }
  }
}

TEST(HighlightOutsideTags, OnlyAddsItsMarksOnTrickyText) {
  for (const std::string& text : TrickyTexts(3000)) {
    for (const char* phrase : {"a", "script", "&", "a b", "<"}) {
      // Bytes 01 and 02 serve as marks because no piece contains them; once they are erased the
      // text must equal its input, so highlighting never escapes, reorders or drops anything.
      std::string out = HighlightOutsideTags(text, phrase, "\x01", "\x02");
      out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\x01' || c == '\x02'; }), out.end());
      EXPECT_EQ(out, text) << text << " / " << phrase;
    }
  }
}

TEST(SanitizeHtml, UnclosedTagsAndQuotesCostLinearTime) {
  // Each "<" starts a tag that never ends: a parser that looked to the end of the text for every one
  // would take minutes here.
  const struct {
    std::string piece;
  } cases[] = {{"<a title=\""}, {"<b x='"}, {"<i "}, {"<script>"}, {"<!-- "}};
  for (const auto& c : cases) {
    std::string text;
    // 100000 copies make texts from 300,000 bytes (for "<i ") to 1,000,000 bytes (for "<a
    // title=\"").
    for (int i = 0; i < 100000; ++i) text += c.piece;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = SanitizeHtml(text);
    const std::string highlighted = HighlightOutsideTags(text, "title");
    // The 2-second bound covers the sanitizer and the highlighter together.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << c.piece;
    EXPECT_EQ(SanitizeHtml(out), out);
    // A non-empty result shows the highlighter returned the text instead of giving up on it.
    EXPECT_FALSE(highlighted.empty());
  }
}
