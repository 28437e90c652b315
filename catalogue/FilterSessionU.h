#pragma once
// The filter dialog's editing session over the saved filters.

#include <string>
#include <vector>

class TFilter;

// The warning when the hot-key slot (0..9) holds another filter than FilterId; '' otherwise.
std::string FastAccessWarning(const TFilter& filters, int slot, int filterId);

// One run of the filter dialog over the store. Begin adds a new filter at once (so its id is taken);
// Apply writes the working values back; a session ended without Apply takes a new filter away again
// and leaves an edited one as it was.
class TFilterSession {
 public:
  // New filter: ParentId is its parent (0 for the top level); it gets NewId, an empty name, no
  // conditions, AND and the expanded state. Edit: Id names the filter; a missing one raises.
  TFilterSession(TFilter& filters, bool isEdit, int id);
  ~TFilterSession();
  TFilterSession(const TFilterSession&) = delete;
  TFilterSession& operator=(const TFilterSession&) = delete;

  bool IsEdit() const { return isEdit_; }
  int FilterId() const { return filterId_; }
  bool Applied() const { return applied_; }

  // The working values, copied from the filter at the start.
  std::vector<std::string> Conditions;
  std::string Name;
  int LogicalOperationIndex = 0;  // 0 AND, 1 OR
  int FastAccessSlot = -1;        // 0..9, -1 for none

  // Writes the working values into the filter and moves the hot key. Raises when the filter is gone.
  void Apply();
  // Ends the session now: a new filter that was not applied is deleted. Done by the destructor too.
  void Finish();

 private:
  TFilter& filters_;
  bool isEdit_;
  int filterId_ = 0;
  bool applied_ = false;
  bool finished_ = false;
};
