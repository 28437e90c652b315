#pragma once
// What logic modules ask of the desktop: message boxes, input and file dialogs, opening a document with
// its program, and today's date. The GUI installs the Qt implementation at start; tests install a
// scripted one. Texts are Windows-1251.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "CalendarU.h"

// The caption of the program's own messages.
inline constexpr std::string_view kApplicationTitle = "Kadrolix";

// Message-box flags and answers: the buttons and icon a caller asks for, and the button pressed.
enum TMessageFlags : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum TMessageResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class TServices {
 public:
  virtual ~TServices() = default;

  // The message box with a caption, buttons and icon from Flags; returns the button pressed.
  virtual int MessageBox(const std::string& caption, const std::string& text, unsigned flags) = 0;
  // The plain message window with an OK button and the application title.
  virtual void ShowMessage(const std::string& text) = 0;
  // ShowMessage of Before, a path as the file system spells it, and After: a path is no Windows-1251 text,
  // and shown through the code page a letter outside it would become '?'. The default does just that, for
  // services that can show Windows-1251 only.
  virtual void ShowPathMessage(const std::string& before, const std::filesystem::path& path, const std::string& after);
  // A one-line input; false when cancelled. Password inputs do not echo.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                          bool password = false) = 0;
  // File dialogs; Filter is "Description|*.ext|...". False when cancelled.
  virtual bool OpenFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) = 0;
  virtual bool SaveFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) = 0;
  // Hands a checked web address (http, https, mailto) or an existing local file to the desktop.
  virtual bool OpenUrl(const std::string& url) = 0;
  virtual bool OpenLocalFile(const std::filesystem::path& path) = 0;
  virtual TDate Today() = 0;
};

// The installed services (a silent default that answers OK/cancel and writes messages to stderr when
// none was installed).
TServices& Services();
// Installs new services and returns the previous ones.
std::unique_ptr<TServices> SetServices(std::unique_ptr<TServices> services);
