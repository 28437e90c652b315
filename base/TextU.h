#pragma once
// Text and number helpers on Windows-1251 text that the program and the plug-in both use: trimming,
// numbers read without the locale, and the marker search the page readers are built on. No Qt.

#include <string>
#include <string_view>

// ---- Numbers and validators (never fail) ----------------------------------------------------------

// A 32-bit integer: leading blanks, an optional sign and decimal digits, nothing after them.
bool TryStrToInt(std::string_view text, int& value);
// The trimmed text as an integer; 0 when it is blank or not one.
int IntegerOrZero(std::string_view text);
// A decimal number: leading blanks, an optional sign, digits with "," or "." and an optional exponent.
bool TryStrToFloat(std::string_view text, double& value);

// A 32-bit integer; a blank text counts as 0; leading blanks allowed, trailing ones not.
bool IsValidIntegerText(std::string_view text);
// A decimal number with "," or "." as separator and an optional exponent; blank counts as 0.
bool IsValidFloatText(std::string_view text);
// Not empty and nothing but "0".."9".
bool IsDigitsOnly(std::string_view text);

// ---- Text helpers ------------------------------------------------------------------------------------

// Blanks and control characters removed from the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// Whether text begins with prefix, letter case ignored by the code page's rules.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Pattern with its first "%s" replaced by text (a message with one value in it).
std::string FormatWithText(std::string_view pattern, std::string_view text);
// Every occurrence of from replaced by to (case-sensitive).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// 1-based position of sub in text at or after start (case-sensitive); 0 when not found.
int PosFrom(std::string_view sub, std::string_view text, int start);
// 1-based position of the last occurrence of sub in text (case-sensitive); -1 when not found.
int LastPos(std::string_view sub, std::string_view text);
// The piece after startMarker up to endMarker (markers found without regard to letter case; an empty
// start marker means the start of the text, an empty end marker the end) and the rest after endMarker.
// When a marker is missing: piece '', rest = text, result false.
bool SplitAtMarkers(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                    std::string& piece, std::string& rest);
// The piece alone ('' when a marker is missing).
bool TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                 std::string& piece);
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);
// When the piece is not empty, removes the markers and the piece from text.
void CutBetween(std::string& text, std::string_view startMarker, std::string_view endMarker, std::string& piece);
