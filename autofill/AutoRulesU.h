#pragma once
// The auto-fill window's rules without widgets: the check marks of the results, the duplicate removal, the
// film numbers, the disc-number check, the duplicate-title question and the status-bar texts. The window
// (fmAutoU) shows these and routes its events here. UI thread only; texts are Windows-1251.

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// The range of the disc number's up-down.
inline constexpr int kMinDiscNumber = 0, kMaxDiscNumber = 30000;
// The disc number of the options page: blanks removed, '' reads 0. Nothing when it is not an integer
// within the up-down's range (Message then holds the text to show).
std::optional<int> ValidateDiscNumber(const std::string& text, std::string& message);

// The status picture (a resource name) after the scan found its Found-th record: the three scan pictures
// take turns every third record, starting with the first.
std::string ScanStatusPicture(int found);
// The status picture while the Row-th record (from 1) is added: the two pictures take turns every fourth
// record, starting with the first.
std::string AddStatusPicture(int row);

// A mounted volume as the path list sees it.
struct TVolume {
  QString RootPath;           // where it is mounted
  QByteArray FileSystemType;  // "iso9660", "vfat", ...
  QByteArray Device;          // "/dev/sr0", ...
};
// Whether the volume is a disc or a removable one: an optical file system or drive, or a mount that the
// desktop made for removable media (below /media or /run/media).
bool IsRemovableVolume(const TVolume& volume);
// The items of the path list: the last folder chosen first (when there is one), then the mount points of
// the removable and optical volumes, each once (a trailing "/" makes no other folder).
QStringList ScanPathChoices(const QString& lastPath, const std::vector<TVolume>& volumes);

// "Всего: n" and "Размер: checked / all " of the status bar.
std::string TotalRowsText(const TScanStore& store);
std::string CheckedSizeText(const TScanStore& store);
// Column 3 of a result row: the trimmed Name, and " / " OrigName when it has one.
struct TScanTitle {
  std::string Name, OrigName;
};
TScanTitle ScanTitleOf(const TScanStore& store, int row);
// The message that names the results (their titles, in view order) whose names or descriptions had
// characters the code page lacks, now '?'; '' when there are none.
std::string LostLettersNotice(const TScanStore& store);
// The line the result list adds to such a row's tip.
std::string LostLettersRowHint();
