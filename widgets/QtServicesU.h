#pragma once
// The desktop services of the running program: Qt message boxes, input and file dialogs, the desktop's
// handlers for links and files, and the local date. Installed by the main window at start.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <memory>
#include <string_view>

#include "ServicesU.h"

class QWidget;

class TQtServices final : public TServices {
 public:
  // Owner: the window the dialogs belong to when no other window is on top (may be null, and may be set
  // later).
  explicit TQtServices(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override;
  void ShowMessage(const std::string& text) override;
  void ShowPathMessage(const std::string& before, const std::filesystem::path& path, const std::string& after) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                  bool password = false) override;
  bool OpenFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool SaveFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool OpenUrl(const std::string& url) override;
  bool OpenLocalFile(const std::filesystem::path& path) override;
  TDate Today() override;

 private:
  QString StartPath(const std::filesystem::path& path) const;
  void Chosen(const QString& file, std::filesystem::path& path);

  QPointer<QWidget> owner_;
  std::filesystem::path lastFolder_;  // of the last file chosen in a file dialog
};

// Where a file dialog starts: Path as it is when it names its folder; a bare file name, or nothing, in the
// last folder a dialog of the run chose, else in Home (never in the working folder, which is the program's).
std::filesystem::path DialogStartPath(const std::filesystem::path& path, const std::filesystem::path& lastFolder,
                                      const std::filesystem::path& home);

// The window on top, which owns the message boxes and dialogs: the modal window that is up, else the active
// window, else Fallback (the main window).
QWidget* TopWindow(QWidget* fallback);

// The message box for caption, text and MB_* flags (buttons, icon, Russian button texts), not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& caption, const std::string& text,
                                             unsigned flags);
// IDOK, IDCANCEL, IDYES or IDNO for a button of such a box; IDCANCEL for anything else.
int MessageBoxResult(QMessageBox::StandardButton button);
// "Description|*.ext;*.ext2|..." -> "Description (*.ext *.ext2);;..."; an empty filter gives "". A
// description that ends with its own patterns in brackets keeps them once.
QString FileDialogFilter(std::string_view filter);
