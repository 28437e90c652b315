/*
 * Backs an audio-track editor: Prepare fills the codec, comment and bitrate lists from the tracks
 * of every undeleted record and splits the edited track into its fields. ValidationMessage names
 * the fields that cannot be packed, and TrackText packs the fields back into one track text. Both
 * read the fields that Prepare set.
 */
#include "EditAudioRulesU.h"

#include <algorithm>

#include "CodePageU.h"
#include "CommonU.h"
#include "SDataBaseU.h"
#include "TextFormsU.h"

namespace {

void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool HasPackDelimiter(std::string_view text) { return text.find_first_of(";<>") != std::string_view::npos; }

}  // namespace

void TEditAudioRules::Prepare(const TSDataBase* dataBase, const std::string& track) {
  applyCaption_ = track.empty() ? std::string("Добавить"_w) : std::string("Изменить"_w);
  // Each list starts with one empty entry, which the sorts below skip so that it stays first.
  Codecs.assign(1, std::string());
  Comments.assign(1, std::string());
  BitRates.clear();
  // Without both fields, the lists keep only the empty entry.
  if (dataBase && dataBase->FieldExists("AudioCodec") && dataBase->FieldExists("AudioTracks")) {
    for (int key = 0; key < dataBase->SlotCount(); ++key) {
      if (dataBase->IsDeleted(key)) continue;
      TTextList tracks;
      UnpackTrackList(dataBase->GetValue(key, "AudioCodec").AsString(),
                      static_cast<int>(dataBase->GetValue(key, "AudioTracks").ToInteger()), tracks);
      for (const std::string& t : tracks) {
        std::string codec, comment;
        int channels = 0, bitrate = 0;
        UnpackAudioTrack(t, codec, channels, comment, bitrate);
        if (const std::string c = Trim(codec); !c.empty()) AddOnce(Codecs, c);
        if (!comment.empty()) AddOnce(Comments, comment);
        AddOnce(BitRates, std::to_string(bitrate));
      }
    }
  }
  // Compares by lowercase, so letter case does not change the order.
  const auto byText = [](const std::string& a, const std::string& b) {
    return codepage::LowerCase(a) < codepage::LowerCase(b);
  };
  std::sort(Codecs.begin() + 1, Codecs.end(), byText);
  std::sort(Comments.begin() + 1, Comments.end(), byText);
  SortNumberLines(BitRates);
  int channels = 0, bitrate = 0;
  UnpackAudioTrack(track, Codec, channels, Comment, bitrate);
  Channels = std::to_string(channels);
  // For an empty track, the bitrate box stays empty instead of showing 0.
  BitRate = track.empty() ? std::string() : std::to_string(bitrate);
}

std::string TEditAudioRules::ValidationMessage() const {
  std::string lines;
  // Appends, for example, "\r\n- " and the quoted caption for each field that fails.
  const auto line = [&](std::string_view caption) { lines += "\r\n- \"" + std::string(caption) + "\""; };
  int number = 0;
  if (HasPackDelimiter(Codec)) line("Кодек"_w);
  if (!TryStrToInt(Trim(Channels), number)) line("Каналы"_w);
  if (!TryStrToInt(Trim(BitRate), number)) line("Битрейт"_w);
  if (HasPackDelimiter(Comment)) line("Комментарии"_w);
  if (lines.empty()) return {};
  std::string message = std::string("Не верно введены следующие поля:"_w) + lines;
  // Adds the character hint only when a delimiter, not a number, caused a failure.
  if (HasPackDelimiter(Codec) || HasPackDelimiter(Comment))
    message += std::string("\r\nКодек и комментарий не могут содержать символы \";\", \"<\" и \">\"."_w);
  return message;
}

std::string TEditAudioRules::TrackText() const {
  int channels = 0, bitrate = 0;
  // A text that is not an integer leaves 0 here; only ValidationMessage reports it.
  TryStrToInt(Trim(Channels), channels);
  TryStrToInt(Trim(BitRate), bitrate);
  return PackAudioTrack(Codec, channels, Comment, bitrate);
}
