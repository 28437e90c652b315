#pragma once
// Text that goes into generated HTML: escaping of plain values, a whitelist sanitizer for values that are
// kept as markup (descriptions and field values carrying file links), percent-encoding of values put into
// addresses, and highlighting of phrases in the text between tags. The film card, the row hint and the
// HTML export all build their pages through these. Texts are Windows-1251; no Qt.

#include <string>
#include <string_view>

// "&", "<", ">", '"' and "'" as entities, so the text can stand in element content and in attribute values.
std::string HtmlEscape(std::string_view text);

// The text of an escaped value: the entities amp, lt, gt, quot, apos and nbsp and numeric entities of
// characters the code page holds are decoded; any other entity stays as written.
std::string HtmlUnescape(std::string_view text);

// Markup reduced to what a card may carry. Kept: the tags a, b, i, u, br, p, img, font and span, each with
// only the attributes href, src, title, class and style (values re-quoted and escaped). Dropped: every
// other tag (its content stays as text), comments, the elements script, style, iframe, object, embed,
// noscript, textarea and title with their content, event attributes, and an href or src whose address
// uses the javascript:, vbscript: or data: scheme (also when hidden by entities, blanks or letter case),
// as well as a style that could load or run something: a kept style calls no function but the colours
// rgb(), rgba(), hsl() and hsla() and holds no at-rule, read after its entities, CSS escapes and comments
// are decoded. A "<" that starts no tag, a stray ">" and an
// "&" that starts no entity are escaped, so plain text passes through readable.
std::string SanitizeHtml(std::string_view markup);

// The value of attribute Name (any letter case) of the tag that Tag begins with ("<a href=...>"), its
// entities decoded; '' when the tag has no such attribute or Tag begins no tag.
std::string TagAttribute(std::string_view tag, std::string_view name);

// Whether an address may stand in href or src: false for the javascript:, vbscript: and data: schemes,
// after entities are decoded and blanks and control characters removed.
bool IsSafeLinkAddress(std::string_view address);

// Every byte except the unreserved ASCII characters (letters, digits, "-", ".", "_", "~") as "%" and two
// upper-case hex digits. Text is encoded as its Windows-1251 bytes.
std::string PercentEncode(std::string_view text);
// Each "%" and two hex digits (either case) as the byte they name. A "%" without two hex digits after it
// stays as it is, and then Malformed (when given) becomes true.
std::string PercentDecode(std::string_view text, bool* malformed = nullptr);

// Every occurrence (case-sensitive) of Phrase in the text between tags of Html is enclosed in Open and
// Close. Phrase is plain text and is matched in its escaped form; a match never starts or ends inside an
// entity, never touches a tag, an attribute or a comment. An empty phrase changes nothing.
std::string HighlightOutsideTags(std::string_view html, std::string_view phrase, std::string_view open = "<B>",
                                 std::string_view close = "</B>");
