/*
 * Builds the texts the update windows show. BuildItemPage writes one item and each of its versions
 * as an HTML page, escaping every name, address and line. IsOpenableUpdateLink decides whether the
 * home page becomes a link. BuildReleaseReport writes a version's lines in forum markup, and the
 * helpers add one list at a time, leaving out lists with nothing to show.
 */
#include "UpdatePagesU.h"

#include "CodePageU.h"
#include "HtmlTextU.h"
#include "TextU.h"

namespace {

// An empty list adds nothing. Otherwise it adds a bold title and one trimmed, escaped item per
// line, so a list of only blank lines still gives empty items.
void List(std::string& html, std::string_view title, const TTextLines& lines) {
  if (lines.empty()) return;
  html += "<b>";
  html += title;
  html += "</b><ul>";
  for (const std::string& line : lines) html += "<li>" + HtmlEscape(Trim(line)) + "</li>";
  html += "</ul>";
}

// True for an empty list too, so Report skips it.
bool Blank(const TTextLines& lines) {
  for (const std::string& line : lines)
    if (!Trim(line).empty()) return false;
  return true;
}

// Each line goes in untrimmed after CR LF, so the text never ends in a line break: features {"a",
// ""} add "\r\n[+] a\r\n[+] ".
void Report(std::string& text, std::string_view mark, const TTextLines& lines) {
  if (Blank(lines)) return;
  for (const std::string& line : lines) {
    text += "\r\n";
    text += mark;
    text += ' ';
    text += line;
  }
}

}  // namespace

std::string BuildItemPage(const TUpdateItem* item) {
  if (!item) return {};
  std::string html =
      "<html><style>li {color: #3c3c3c;} ul {margin: 4px;}</style>"
      "<body style=\"font-size: 8pt; font-family: tahoma; background: #f6f6f6\">";
  html += "<b style=\"font-size: 12pt\">" + HtmlEscape(item->Name) + "</b>&nbsp;&nbsp;&nbsp;(" + std::string("Автор: "_w) +
          HtmlEscape(item->Author) + ")<br><br>";
  html += "Домашняя страница: "_w;
  // A home page that may not be opened stands as text.
  if (IsOpenableUpdateLink(item->HomePage))
    html += "<a href=\"" + HtmlEscape(item->HomePage) + "\">" + HtmlEscape(item->HomePage) + "</a>";
  else
    html += HtmlEscape(item->HomePage);
  html += "<br><br>";
  for (const auto& version : item->Versions) {
    html += "<div style=\"border: 0px solid #e0e0e0; padding: 10px; background: #f6f6f6\">";
    html += "<b>" + HtmlEscape(item->Name) + " (v. " + HtmlEscape(version->Version) + ")</b>";
    if (item->Kind == ukPluginWeb) {
      html += "<br>Состояние: "_w;
      // The list's certificate attribute is only the server's word, which the program cannot check: no version
      // is shown as verified, as the plug-in lists show none.
      html += "<font color=\"red\">Ненадежный</font>"_w;
    }
    // The description is tested trimmed but shown as stored.
    if (!Trim(version->Description).empty()) html += "<br><br>" + HtmlEscape(version->Description) + "<br><br>";
    html += "<div style=\"margin-left: 0px;\">";
    List(html, "Новые возможности:"_w, version->Features);
    List(html, "Убрано:"_w, version->Removed);
    List(html, "Исправления и изменения:"_w, version->Bugs);
    html += "</div></div><br>";
  }
  html += "</body></html>";
  return html;
}

bool IsOpenableUpdateLink(std::string_view link) {
  const std::string text = Trim(link);
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

std::string BuildReleaseReport(std::string_view itemName, std::string_view version, const TTextLines& features,
                               const TTextLines& bugs, const TTextLines& removed) {
  std::string text = "[b]" + std::string(itemName) + " " + std::string(version) + "[/b]";
  Report(text, "[+]", features);
  Report(text, "[#]", bugs);
  Report(text, "[-]", removed);
  return text;
}
