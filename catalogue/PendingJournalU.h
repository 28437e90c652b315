#pragma once
// The pending file changes of a catalogue open for writing, kept on disk beside it ("Data/Changes.journal"),
// so that a run that ends without finishing (a kill, a crash, a power cut) leaves nothing half done: the next
// run that opens the catalogue for writing either takes back what that run changed in the record folders
// or, when its save had already replaced the catalogue file, carries the save's file changes out.
//
// What is written, each line flushed before the change it names is made:
//   B <id>            first, the catalogue file the lines belong to (its identity, see below);
//   N <file>          a file this run creates (a new image, a staged description), before it lands;
//   P <folder>        a record folder ("Data/<key>") or its "Thumbnails" this run makes, before it is made;
//                     written with the N line of the first file noted in it when it is missing then (so
//                     that it costs no flush of its own), and gone after a save unless files pending in
//                     it are noted; a roll-back removes it once the run's files are gone, only when empty;
//   R <from> <to>     an image renamed (renumbering), before the rename;
//   K<kind> <file>    what the save under way carries out (N keeps a new image, S commits a staged
//                     description, D deletes an image, X deletes a description), written with
//   F <aside> <file>  a file the save wrote aside (the category file) that takes the place of <file>, and
//   M <id>            the mark, flushed before the new catalogue file (of that identity) replaces the old one;
//   D <id>            written when the journal could not be rewritten: every line above it is settled, the
//                     catalogue file is the one named, and the lines that follow are what is pending.
// A catalogue file's identity is its size and a hash of its bytes (XXH3-128; journals of earlier runs name
// it by SHA-256, which is still computed to compare with them), which travel with a copied folder. A run
// hashes at the opening only when a journal was left that names a change (recovery compares it); otherwise a
// thread of its own hashes the file as opened, beside or after the load, and the first line this run writes
// waits for it.
// Paths are relative to the catalogue's folder. The next run acts only when the catalogue file that stands
// is the one the journal was begun for (roll-back) or the one its mark names (carried out), and only on
// names the program notes with no link on their way below "Data" (a link in the place of "Data" itself is
// the collector's layout, followed once when the catalogue is opened); any other journal is set aside untouched, and so is
// one written before the identity was kept. Image deletions held for their replacements are not among
// the save's changes (ChangesToCommit), so a held image outlives a kill as it outlives a save.
//
// One journal object per catalogue folder and run, shared by every object of the run that opens that
// catalogue for writing; the record-folder routines find it by the folder (NoteNewPendingFile,
// NotePendingRename), from any thread. A catalogue read while another copy holds it has no journal: it
// neither writes nor reads one. Widget-free.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "OpenCatalogueU.h"

inline constexpr const char* kJournalFileName = "Changes.journal";

// A file a save writes aside before the catalogue file is replaced, then puts in place.
struct TAsideFile {
  std::filesystem::path Aside;   // the file written aside
  std::filesystem::path Target;  // the file it replaces
  std::string Bytes;             // what is written
};

class TPendingJournal {
 public:
  // The journal of the catalogue in CatalogueDir for this run, which opens CatalogueFile for writing. A
  // journal left by a run that ended without finishing is rolled back or carried out first, or set aside
  // untouched when it belongs to no catalogue file that stands, and Report gets the sentence for the user
  // ('' when none was left). The object the run has already when another
  // object of it has the catalogue open. Null when the journal left behind could not be dealt with (a full
  // disk, a read-only medium) and stays for a later run to finish: this run must then write nothing of
  // the catalogue, since its own journal would take that one's place and its save would leave that one's
  // catalogue file behind.
  // When the identity is still to be hashed, HashAhead says when the hash of the file as opened begins:
  // Now, or Later, at HashAhead() (an open whose load would share the processor with it), or at the first line.
  enum class THashAhead { Now, Later };
  static std::shared_ptr<TPendingJournal> Open(const std::filesystem::path& CatalogueDir,
                                               const std::filesystem::path& CatalogueFile, std::string& Report,
                                               THashAhead HashAhead = THashAhead::Now);
  // Begins hashing the catalogue file as opened on a thread of its own, unless that is begun or done already.
  void HashAhead();
  // The journal this run keeps for CatalogueDir; null when none.
  static std::shared_ptr<TPendingJournal> Of(const std::filesystem::path& CatalogueDir);

  ~TPendingJournal();
  TPendingJournal(const TPendingJournal&) = delete;
  TPendingJournal& operator=(const TPendingJournal&) = delete;

  // File is about to be created by this run (its record folder, and an image's thumbnail folder, noted
  // with it when they are missing). Raises EInOutError when the journal cannot be written.
  void NoteNew(const std::filesystem::path& File);
  // Folder, a record folder or its thumbnail folder, is missing and about to be made by this run; nothing
  // is written when it is noted already. Raises EInOutError when the journal cannot be written.
  void NoteFolder(const std::filesystem::path& Folder);
  // From is about to be renamed To. Raises EInOutError when the journal cannot be written.
  void NoteRename(const std::filesystem::path& From, const std::filesystem::path& To);
  // The noted rename was made: a file noted as From is To now, and a line of a file that stood as To is
  // stale (the rename, which replaces nothing, found no file there) and goes.
  void RenameMade(const std::filesystem::path& From, const std::filesystem::path& To);
  // The noted rename failed: its line goes, so that no roll-back takes back a rename that never happened.
  // Raises EInOutError when the journal cannot be rewritten.
  void RenameNotMade(const std::filesystem::path& From, const std::filesystem::path& To);
  // The save's changes (Changes is what ChangesToCommit gave) and the files it wrote aside, with the mark
  // of the new catalogue file open as CatalogueFd: called after the file is written whole and before it
  // replaces the old one. Raises EInOutError when the journal cannot be written (the save then fails).
  void MarkCommitted(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside, int CatalogueFd);
  // The save ended: Saved, its file changes are carried out (CarryOutSave) and the journal keeps only what
  // was created since; otherwise the mark goes and everything noted stays pending. Failures are returned,
  // a journal that could not be rewritten among them (it then ends with a done line and what is pending).
  std::string AfterSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside, bool Saved);
  // The same after a save, with the names SavedNames gave: reading the names of many files is the long part,
  // which a job does ahead.
  std::string AfterSave(const std::set<std::string>& Names, const std::vector<TAsideFile>& Aside);
  // The journal's names of the files a save of Changes leaves in place. Reads no state but the folder, so
  // any thread may call it.
  std::set<std::string> SavedNames(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside) const;
  // The unsaved changes are dropped: renames taken back, created files deleted, the journal removed. The
  // first failure's message, '' when none.
  std::string RollBack();
  // The changes were made final without a save of the file (their catalogue is left for another): the
  // journal goes as it is. The first failure's message, '' when none.
  std::string Drop();
  // Files noted by a step that was then taken back whole (each is gone again, or as it stood): their lines
  // go, so do those of their folders the step removed again, and with the last line the journal. Raises
  // EInOutError when the journal cannot be rewritten.
  void Forget(const std::vector<std::filesystem::path>& Files);

  const std::filesystem::path& FileName() const { return file_; }

 private:
  struct TEntry {
    char Kind;          // 'N', 'R' or 'P'
    std::string From;   // N: the name noted; R: the old name; P: the folder
    std::string To;     // R: the new name
    std::string Now;    // N: the name the file has now (renames followed)
  };

  class TIdentityAhead;

  TPendingJournal(std::filesystem::path dir, std::filesystem::path data, std::string key);
  // The identity of the catalogue file as this run opened it, waiting for it when it is still being hashed.
  const std::string& Base();
  std::string Relative(const std::filesystem::path& file) const;
  void Append(const std::string& lines);
  std::string EntryLines() const;
  // The journal holds the entries (N by their present names), or is removed when none; raises EInOutError.
  void Rewrite();
  // Rewrite, or when that fails a done line and the entries appended: the failure's message, '' when none.
  std::string Settle();
  void CloseFd();
  void Reindex();  // noted_ and folders_ anew from entries_
  // Adds to Text the line of Folder when it is neither noted nor on disk; Added gets its name.
  void MissingFolderLine(const std::string& folder, std::string& text, std::vector<std::string>& added) const;

  std::mutex mutex_;
  std::filesystem::path dir_;   // the catalogue's folder as the run names it (the journal's names are relative to it)
  std::filesystem::path data_;  // where its "Data" resolved to when it was opened
  std::filesystem::path file_;
  std::string key_;
  std::string base_;    // the identity of the catalogue file the noted changes belong to
  // Hashes the catalogue file as it was opened while nothing is noted yet; gone once base_ holds the result.
  std::unique_ptr<TIdentityAhead> ahead_;
  std::string marked_;  // the identity of the new catalogue file of the save under way
  bool begun_ = false;  // this run's beginning line is in the journal
  int fd_ = -1;
  std::vector<TEntry> entries_;
  // The present names of the noted files, so that noting one more costs the same however many are noted
  // (an import notes every image and description it brings).
  std::unordered_set<std::string> noted_;
  std::unordered_set<std::string> folders_;  // the folders noted (P)
};

// Notes File, about to be created by this run in the catalogue of CatalogueDir, in its journal (nothing
// without one); a staged description is remembered as this run's (StagedThisRun). Raises EInOutError when
// the journal cannot be written.
void NoteNewPendingFile(const std::filesystem::path& CatalogueDir, const std::filesystem::path& File);
// TPendingJournal::NoteFolder on the journal of CatalogueDir's catalogue (nothing without one).
void NoteNewPendingFolder(const std::filesystem::path& CatalogueDir, const std::filesystem::path& Folder);
void NotePendingRename(const std::filesystem::path& CatalogueDir, const std::filesystem::path& From,
                       const std::filesystem::path& To);
// TPendingJournal::RenameMade on the journal of CatalogueDir's catalogue (nothing without one).
void PendingRenameMade(const std::filesystem::path& CatalogueDir, const std::filesystem::path& From,
                       const std::filesystem::path& To);
// TPendingJournal::RenameNotMade on the journal of CatalogueDir's catalogue (nothing without one).
void PendingRenameNotMade(const std::filesystem::path& CatalogueDir, const std::filesystem::path& From,
                          const std::filesystem::path& To);
// Files this run created and has deleted again itself (an image it claimed and did not keep): their lines
// go from the journal of the catalogue that holds them, so that no later roll-back takes a file that comes
// to stand under such a name for one of this run's. The failure's message, '' when none.
std::string ForgetDeletedFiles(const std::vector<std::filesystem::path>& Files);

// Whether this run staged File (a "Description.tmp") and has not committed or dropped it yet: only then is
// it the record's description. A staged file on disk that no pending change of this run names is left over.
bool StagedThisRun(const std::filesystem::path& File);
// TPendingJournal::Forget on the journal of CatalogueDir's catalogue (nothing without one). The failure's
// message, '' when none.
std::string ForgetPendingFiles(const std::filesystem::path& CatalogueDir,
                               const std::vector<std::filesystem::path>& Files);
void RememberStaged(const std::filesystem::path& File);
void ForgetStaged(const std::filesystem::path& File);

// Writes the aside files, each flushed and noted in Journal first (when given); raises EInOutError.
void WriteAsideFiles(const std::vector<TAsideFile>& Aside, TPendingJournal* Journal);
// The save's file changes once the catalogue file holds the new catalogue: Changes committed
// (FinishFileChanges) and the aside files put in place. The first failure's message, '' when none;
// NotDone (when given) gets the changes of Changes that failed.
std::string CarryOutSave(const TPendingFileChanges& Changes, const std::vector<TAsideFile>& Aside,
                         TPendingFileChanges* NotDone = nullptr);
// The identity a journal names a catalogue file by: "<size>\txxh128:<hash>", "-\t-" when it cannot be read.
std::string CatalogueFileIdentity(const std::filesystem::path& File);
// Observer is called on the thread that computes a catalogue file's identity, before it reads the file (for
// tests: which thread pays for the hash); an empty function stops the calls.
void SetIdentityHashObserver(std::function<void()> Observer);
// The sentence naming the records (their folders' names in Data) whose files were left as they are because
// their folders are symbolic links.
std::string LeftRecordsText(const std::set<std::string>& Records);
// The aside file of a catalogue's category file.
std::filesystem::path AsideFileOf(const std::filesystem::path& Target);
