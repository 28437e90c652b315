#pragma once
// The audio-track dialog's rules without widgets: the codec, comment and bit-rate choices taken from the
// catalogue's tracks, the track being edited, its checks and its packed text. Texts are Windows-1251.

#include <string>
#include <vector>

class TSDataBase;

class TEditAudioRules {
 public:
  std::vector<std::string> Codecs;    // '' first, then every codec the catalogue holds, sorted
  std::vector<std::string> Comments;  // the same for comments
  std::vector<std::string> BitRates;  // every bit rate as decimal text, in numeric order
  std::string Codec, Channels = "0", Comment, BitRate;

  // Lists from the live records of DataBase (may be null) and the controls from Track ('' for a new one).
  void Prepare(const TSDataBase* dataBase, const std::string& track);
  // "Изменить" for an existing track, "Добавить" for a new one.
  const std::string& ApplyCaption() const { return applyCaption_; }
  // The refusal naming each bad control; '' when the track can be packed. Channels and bit rate must be
  // integers; the codec and the comment may not hold ";", "<" or ">", which delimit the packed track.
  std::string ValidationMessage() const;
  std::string TrackText() const;

 private:
  std::string applyCaption_;
};
