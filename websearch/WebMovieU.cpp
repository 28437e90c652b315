#include "WebMovieU.h"

#include <charconv>

#include "CommonU.h"
#include "ErrorsU.h"
#include "TextFormsU.h"

namespace {

std::string NormalizedTime(std::string_view value) {
  if (IsDigitsOnly(value)) return std::string(value);
  try {
    return std::to_string(TimeTextToMinutes(value));
  } catch (const std::exception&) {
    // A text that is no running time must not fail the plug-in's call: the time is unknown.
    return "0";
  }
}

// A rating above the scale is the scale's top, not "none": a site that rates out of more than 10 still
// rated the film well.
std::string NormalizedRating(std::string_view value) {
  if (!IsDigitsOnly(value)) return "0";
  unsigned rating = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rating);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && rating > 10)) return "10";
  if (ec != std::errc() || end != value.data() + value.size()) return "0";
  return std::string(value);
}

std::string NormalizedPremiere(std::string_view value) {
  std::string date = NormalizeDateText(value);
  if (date != kBlankDateText) return date;
  return MonthNameDateToDateText(Trim(value));
}

// The plug-in's list taken apart at its separator and joined with the user's. The user's separator
// standing inside one item would split that item in two in the catalogue: it becomes a blank there.
std::string JoinedWithUserSeparator(std::string_view value, std::string_view separator, std::string_view user) {
  std::string joined;
  for (std::size_t start = 0;;) {
    const std::size_t at = value.find(separator, start);
    joined += ReplaceAll(value.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start),
                         user, " ");
    if (at == std::string_view::npos) return joined;
    joined += user;
    start = at + separator.size();
  }
}

}  // namespace

TWebMovie::TWebMovie() { Clear(); }

void TWebMovie::Clear() {
  link_.clear();
  for (int id = 0; id < kFieldCount; ++id) SetField(static_cast<std::uint8_t>(id), "", "");
}

std::string_view TWebMovie::SeparatorFieldOf(std::uint8_t fieldId) {
  switch (fieldId) {
    case pfGenre: return "Genre";
    case pfProducer: return "Producer";
    case pfActors: return "Actors";
    case pfProducedBy: return "ProducedBy";
    case pfUserField1: return "UserField1";
    case pfUserField2: return "UserField2";
    case pfUserField3: return "UserField3";
    case pfUserField4: return "UserField4";
    case pfUserField5: return "UserField5";
    case pfUserField6: return "UserField6";
    default: return {};
  }
}

void TWebMovie::SetField(std::uint8_t fieldId, std::string_view value, std::string_view separator) {
  if (fieldId >= kFieldCount) return;
  std::string stored;
  switch (fieldId) {
    case pfYear:
      stored = IsDigitsOnly(value) ? std::string(value) : std::string();
      break;
    case pfTime:
      stored = NormalizedTime(value);
      break;
    case pfRating:
      stored = NormalizedRating(value);
      break;
    case pfFlag:
      stored.assign(1, value == "1" ? '1' : '0');
      break;
    case pfPremiere:
      stored = NormalizedPremiere(value);
      break;
    case pfImdbRating:
      stored = Trim(ReplaceAll(value, ".", ","));
      break;
    default: {
      const std::string_view field = SeparatorFieldOf(fieldId);
      const std::string user = field.empty() ? std::string() : separators_.GetSeparator(field);
      stored = separator.empty() || user.empty() ? std::string(value) : JoinedWithUserSeparator(value, separator, user);
      break;
    }
  }
  fields_[fieldId] = std::move(stored);
}

void TWebMovie::GetField(std::uint8_t fieldId, std::string& value) const {
  if (fieldId < kFieldCount) value = fields_[fieldId];
}

std::string TWebMovie::Field(std::uint8_t fieldId) const {
  return fieldId < kFieldCount ? fields_[fieldId] : std::string();
}
