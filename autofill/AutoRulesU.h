#pragma once
// The auto-fill window's rules without widgets: the check marks of the results, the duplicate removal, the
// film numbers, the disc-number check, the duplicate-title question and the status-bar texts. The window
// (fmAutoU) shows these and routes its events here. UI thread only; texts are Windows-1251.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TScanStore;
class TSDataBase;

// The live records of the store's view (view order) whose entries are checked.
int CountCheckedRows(const TScanStore& store);
std::vector<int> CollectCheckedKeys(const TScanStore& store);
enum class TCheckChange { CheckAll, UncheckAll, Invert };
// Over every live record of the view.
void ChangeChecks(TScanStore& store, TCheckChange change);
void ToggleRowCheck(TScanStore& store, int row);

// Removes each later live record that equals an earlier one in Name, Time, Size, VideoCodec, AudioCodec,
// FrameHeight and FrameWidth (texts with case); the view is refreshed. Answers the keys removed.
std::vector<int> RemoveDuplicates(TScanStore& store);
// Every live scan record in key order gets as NFilm the next number free in Catalogue, counting those
// already given in this pass. Without a catalogue nothing changes.
void NumberScanFilms(TScanStore& store, const TSDataBase* catalogue);
// For every live checked record in key order whose Name or OrigName Catalogue holds already: Ask(question)
// decides whether it stays checked.
void AskAboutDuplicates(TScanStore& store, const TSDataBase& catalogue,
                        const std::function<bool(const std::string& question)>& ask);

// The disc number of the options page: blanks removed, '' reads 0. Nothing when it is not an integer
// (Message then holds the text to show).
std::optional<int> ValidateDiscNumber(const std::string& text, std::string& message);

// "Всего: n" and "Размер: checked / all " of the status bar.
std::string TotalRowsText(const TScanStore& store);
std::string CheckedSizeText(const TScanStore& store);
// Column 3 of a result row: the trimmed Name, and " / " OrigName when it has one.
struct TScanTitle {
  std::string Name, OrigName;
};
TScanTitle ScanTitleOf(const TScanStore& store, int row);
