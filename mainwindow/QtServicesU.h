#pragma once
// The desktop services of the running program: Qt message boxes, input and file dialogs, the desktop's
// handlers for links and files, and the local date. Installed by the main window at start.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <memory>
#include <string_view>

#include "ServicesU.h"

class QWidget;

class TQtServices final : public TServices {
 public:
  // Owner: the window the dialogs belong to (may be null, and may be set later).
  explicit TQtServices(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                  bool password = false) override;
  bool OpenFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool SaveFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool OpenUrl(const std::string& url) override;
  bool OpenLocalFile(const std::filesystem::path& path) override;
  TDate Today() override;

 private:
  QPointer<QWidget> owner_;
};

// The message box for caption, text and MB_* flags (buttons, icon, Russian button texts), not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& caption, const std::string& text,
                                             unsigned flags);
// IDOK, IDCANCEL, IDYES or IDNO for a button of such a box; IDCANCEL for anything else.
int MessageBoxResult(QMessageBox::StandardButton button);
// "Description|*.ext;*.ext2|..." -> "Description (*.ext *.ext2);;..."; an empty filter gives "".
QString FileDialogFilter(std::string_view filter);
