#pragma once
// The web film record: the values a plug-in delivers for the chosen hit, one text per field id of the
// plug-in boundary, each normalised as it is stored so that the web-search window copies them into the
// catalogue record as they stand.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "KdrxWebConstAPI.h"
#include "SettingsU.h"

class TWebMovie {
 public:
  static constexpr int kFieldCount = pfLastFieldId + 1;

  // Every field in its normalised empty form.
  TWebMovie();

  // The user's separators of the list fields ([RecordWindow]); copied in on the user-interface thread so
  // that a plug-in call on the worker reads no settings. DefaultSeparators() until then.
  void SetUserSeparators(TSeparators separators) { separators_ = std::move(separators); }
  const TSeparators& UserSeparators() const { return separators_; }

  // Empties the link and stores an empty value into every field, so each takes its normalised empty form.
  void Clear();
  // Normalises Value by field and stores it; ids above pfLastFieldId change nothing:
  //   Name, OrigName, ImdbVotes, the spare text, Description: as given;
  //   Year: digits only, else empty;
  //   Time: digits as given; "h:mm" as minutes; any other text "0";
  //   Rating: digits whose value lies in 0..10 as given; anything else "0";
  //   the flag: "1" for exactly "1", else "0";
  //   Premiere: a date text "dd.mm.yyyy" from digits or from a month written as a word, else empty;
  //   ImdbRating: "." becomes the decimal separator ",", blanks trimmed;
  //   the list fields: the items between the plug-in's Separators joined by the user's separator of that
  //   field, each item with that user separator made a blank inside it; an empty Separator or an empty
  //   user separator leaves the value unchanged.
  void SetField(std::uint8_t fieldId, std::string_view value, std::string_view separator);
  // The stored text; an id above pfLastFieldId leaves Value as it was.
  void GetField(std::uint8_t fieldId, std::string& value) const;
  // The stored text; empty for an id above pfLastFieldId.
  std::string Field(std::uint8_t fieldId) const;

  void SetLink(std::string_view link) { link_ = std::string(link); }
  const std::string& GetLink() const { return link_; }

  // The catalogue field a list field's separator belongs to (Genre, Producer, ...); empty for any other id.
  static std::string_view SeparatorFieldOf(std::uint8_t fieldId);

 private:
  std::array<std::string, kFieldCount> fields_;
  std::string link_;
  TSeparators separators_ = DefaultSeparators();
};
