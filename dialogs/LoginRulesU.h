#pragma once
// The rules of the catalogue login and password dialogs (TfmLogin, TfmLoginEdit, TfmReadOnlyPassword),
// free of widgets so that tests drive them without a screen. Texts are Windows-1251. The catalogue
// password is checked and stored through PasswordHashU; no text here ever holds a password for display.

#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "PasswordHashU.h"

class TSDataBase;

// A catalogue is protected when its header holds both a login and a password.
bool IsDataBaseProtected(const TSDataBase& db);

// TfmLogin: the login (exact, case-sensitive) first, then the password.
class TLoginCheck {
 public:
  void Prepare(std::string login, std::string storedPassword);
  // '' when both match (Accepted becomes true); else the status line to show.
  std::string Apply(std::string_view login, std::string_view password);
  bool Accepted = false;

 private:
  std::string login_, storedPassword_;
};

// The file name line of the login dialog: its first (labelWidth / 6 - 1) characters and "...".
QString LoginFileNameCaption(const QString& fileName, int labelWidth);

// What TfmLoginEdit's apply reads from its controls.
struct TLoginEditInput {
  bool setNew = true;  // rbSetNew, else rbClear
  std::string newLogin, newPass1, newPass2, oldLogin, oldPass;
};

// TfmLoginEdit: sets, changes or removes the login and password of a catalogue.
class TLoginEditRules {
 public:
  static constexpr std::size_t kCapacity = 255;

  TLoginEditRules(TSDataBase& db, std::function<void()> setModified)
      : db_(db), setModified_(std::move(setModified)) {}

  bool IsProtected() const;
  // rbClear is offered only for a protected catalogue; gbOld shows while removing, or while the
  // catalogue is protected.
  bool ClearAllowed() const { return IsProtected(); }
  static bool NewGroupVisible(bool setNew) { return setNew; }
  bool OldGroupVisible(bool setNew) const { return !setNew || IsProtected(); }

  // Runs the checks in order; '' when every one passed and the header was changed (and the modified
  // callback called), else the message to show, the header unchanged. Decide then Store.
  std::string Apply(const TLoginEditInput& input);

  // Apply in two steps, so that verifying and hashing (a good part of a second) run off the UI thread:
  // Decide works on a copy of the header's login and password and touches no catalogue; Store writes its
  // answer into the header on the UI thread.
  struct TDecision {
    std::string Message;          // '' when every check passed
    std::string Login, Password;  // the new header values (both '' to remove the protection)
  };
  struct THeader {
    std::string Login, Password;
  };
  THeader Header() const;
  static TDecision Decide(const TLoginEditInput& input, const THeader& header, int iterations);
  // Writes a decision without a message and calls the modified callback; a refused one changes nothing.
  void Store(const TDecision& decision);

  // Rounds of the hash a new password is stored with.
  int Iterations = passwordhash::kDefaultIterations;

 private:
  TSDataBase& db_;
  std::function<void()> setModified_;
};

// TfmReadOnlyPassword's explanation.
std::string ReadOnlyPasswordInfo(bool isProtected);
