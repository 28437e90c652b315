#pragma once
// Brings a catalogue written by an older version of the program to the current field schema and version:
// dropped fields removed, later fields added, credits, the IMDB rating and the frame size moved out of the
// description text and the old combined field into their own fields, and images renumbered the current way.
//
// Two modes:
//  - TUpgradeMode::Open, for an open catalogue: moved description texts are staged in the record folders
//    and listed in the pending changes handed in (committed by the next save), images renamed (the lists
//    follow the renames) and thumbnails rebuilt, the modified flag handed in set when anything changed.
//  - TUpgradeMode::ReadOnly, for a catalogue that is only read (import): fields and values change in
//    memory only, the description texts left after the moves are handed back, nothing in the catalogue's
//    folders is written, renamed or created, and no flag is touched.
//
// Everything comes in as arguments, so the upgrade job runs it on the catalogue it was handed.

#include <map>
#include <string>
#include <string_view>

#include "OpenCatalogueU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"

enum class TUpgradeMode { Open, ReadOnly };

struct TUpgradeResult {
  // Anything in memory changed: fields, values or the version.
  bool Changed = false;
  // ReadOnly mode: the description left after the moves, by record key, for each record whose description
  // the moves changed. Other records keep their description as stored.
  std::map<int, std::string> Descriptions;
};

// Runs every step in order; progress goes to DataBase.Progress as WM_DBUPDATEPROGRESS. A failure of a step
// raises and leaves the steps before it applied in memory. Image gives the thumbnail sizes. The Open mode
// needs Pending and Modified (a std::invalid_argument without them); the ReadOnly mode ignores them.
TUpgradeResult UpgradeDatabase(TSDataBase& DataBase, TUpgradeMode Mode, const TImageSettValues& Image,
                               TPendingFileChanges* Pending = nullptr, bool* Modified = nullptr);
// The Open mode on an open-catalogue object: its engine, its pending lists and its modified flag.
TUpgradeResult UpgradeDatabase(TOpenCatalogue& Open, const TImageSettValues& Image);

// ---- The text rules of the moves (Windows-1251) --------------------------------------------------------

// Cuts the line after Marker (found without regard to letter case) out of Text and returns it: Text becomes
// the part before the marker, the rest after that line trimmed, and a line break. Without the marker Text is
// only trimmed and gets a line break, and the result is ''. A value whose trimmed length exceeds Capacity
// is returned but left in Text, so that nothing the field cannot hold is lost.
std::string CutMarkerLine(std::string& Text, std::string_view Marker, std::size_t Capacity = std::string::npos);

struct TCredits {
  std::string Actors, Producer, ProducedBy;  // trimmed; '' when not found
};
// The credits cut out of a description; Text is left trimmed. Capacities of the target fields keep values
// that do not fit in the text.
TCredits CutCreditsFromText(std::string& Text, std::size_t ActorsCapacity = std::string::npos,
                            std::size_t ProducerCapacity = std::string::npos,
                            std::size_t ProducedByCapacity = std::string::npos);
// Reads the IMDB line ("Оценка IMDB: 7,9 (12 345)") of Text; false (Text unchanged) without it. Rating is
// the text before "(" (the whole value when there is none), Votes the text in brackets without blanks. The
// line is cut out of Text only when it holds nothing but the two, Rating reads as a number the catalogue
// file keeps whole and Votes as an integer; otherwise Text stays as it was.
bool CutImdbFromText(std::string& Text, std::string& Rating, std::string& Votes);
// "720x576" (Latin or Cyrillic x, any case, blanks allowed): Width the number before the x, Height the one
// after (0 when unreadable). Without an x both stay unchanged.
void ParseResolution(std::string_view Text, int& Height, int& Width);
