/*
 * Implements the desktop services over Qt. Each public method wraps its work in OnGuiThread, so a
 * request from a worker thread runs on the GUI thread and its result or exception comes back to
 * the caller. Dialogs are parented to TopWindow(owner_). Message boxes are built by
 * BuildMessageBox from MB_* flags, and their answers are mapped back by MessageBoxResult. The two
 * file dialogs share lastFolder_: StartPath derives their start from it through DialogStartPath,
 * and Chosen records the folder of each accepted file.
 */
#include "QtServicesU.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <exception>
#include <optional>
#include <type_traits>

#include "CodePageQtU.h"
#include "CodePageU.h"

namespace {

// Every caption, prompt and button text passes through this conversion to reach Qt.
QString Q(std::string_view text) { return codepage::ToQString(text); }

QString ApplicationTitle() { return Q(kApplicationTitle); }

// Dialogs and the desktop belong to the GUI thread. A call from a worker is handed to it and the worker
// waits for the answer (a blocking queued call); an exception travels back with the answer. The GUI thread
// must therefore never wait for a worker that may ask something.
template <class F>
auto OnGuiThread(F&& work) -> decltype(work()) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application there is no event loop to hand the work to. On the GUI thread itself a
  // blocking queued call would wait for its own thread, so the work runs directly.
  if (!app || QThread::currentThread() == app->thread()) return work();
  using TResult = decltype(work());
  // This is written on the GUI thread and read here only after the blocking call returns, so the
  // reads and writes never overlap.
  std::exception_ptr failure;
  if constexpr (std::is_void_v<TResult>) {
    QMetaObject::invokeMethod(
        app,
        [&] {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
  } else {
    // An optional because TResult need not be default-constructible. It stays empty when work
    // throws, which is why failure is checked before *result is read.
    std::optional<TResult> result;
    QMetaObject::invokeMethod(
        app,
        [&] {
          try {
            result.emplace(work());
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

}  // namespace

// Examples: "/films/a.kxb" has a parent and comes back unchanged. "a.kxb" with lastFolder "/x"
// gives "/x/a.kxb". An empty path with an empty lastFolder gives home itself.
std::filesystem::path DialogStartPath(const std::filesystem::path& path, const std::filesystem::path& lastFolder,
                                      const std::filesystem::path& home) {
  if (path.has_parent_path()) return path;
  const std::filesystem::path& folder = lastFolder.empty() ? home : lastFolder;
  return path.empty() ? folder : folder / path;
}

QString TQtServices::StartPath(const std::filesystem::path& path) const {
  return codepage::PathToQString(DialogStartPath(path, lastFolder_, codepage::PathFromQString(QDir::homePath())));
}

// Writes the accepted file back into the caller's path and remembers its folder for the next
// StartPath.
void TQtServices::Chosen(const QString& file, std::filesystem::path& path) {
  path = codepage::PathFromQString(file);
  lastFolder_ = path.parent_path();
}

QWidget* TopWindow(QWidget* fallback) {
  // A visible modal dialog wins, so a box asked for from inside that dialog is parented to it.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  QWidget* active = QApplication::activeWindow();
  // Popups and tooltips are passed over, and then the fallback is used.
  if (active && active->isVisible() && !(active->windowType() == Qt::Popup || active->windowType() == Qt::ToolTip))
    return active;
  return fallback;
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& caption, const std::string& text,
                                             unsigned flags) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(Q(caption));
  box->setText(codepage::MessageToQString(text));
  box->setTextFormat(Qt::PlainText);
  // The high nibble chooses the icon and the low nibble the buttons. For example, MB_OK |
  // MB_ICONWARNING gives a warning icon with OK only. Values outside the listed cases give no icon
  // or OK only.
  switch (flags & 0xF0) {
    case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon);
  }
  QMessageBox::StandardButtons buttons;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    default: buttons = QMessageBox::Ok;
  }
  box->setStandardButtons(buttons);
  const struct {
    QMessageBox::StandardButton button;
    std::string_view text;
  } captions[] = {{QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Отмена"_w}, {QMessageBox::Yes, "Да"_w},
                  {QMessageBox::No, "Нет"_w}};
  // button() returns null for a button the box lacks, so only the buttons actually present are
  // renamed.
  for (const auto& c : captions)
    if (QAbstractButton* b = box->button(c.button)) b->setText(Q(c.text));
  // The first button is the default; Esc answers Cancel, or No, or OK.
  box->setDefaultButton(buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
  box->setEscapeButton(buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                       : buttons & QMessageBox::No   ? QMessageBox::No
                                                     : QMessageBox::Ok);
  return box;
}

// Any other button, NoButton included, counts as IDCANCEL.
int MessageBoxResult(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

QString FileDialogFilter(std::string_view filter) {
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList filters;
  const auto spaced = [](QString patterns) { return patterns.replace(QLatin1Char(';'), QLatin1Char(' ')).simplified(); };
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = spaced(parts[i + 1]);
    QString description = parts[i].trimmed();
    // A description that already ends with its patterns in brackets ("Films (*.kxb)") has them once: Qt
    // reads the patterns from that bracket, so it takes them in Qt's spelling.
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    // mid takes the text between the brackets. "Films (*.kxb)|*.kxb" thus gives "Films" plus "
    // (*.kxb)", not the patterns twice.
    if (open >= 0 && description.endsWith(QLatin1Char(')')) &&
        spaced(description.mid(open + 1, description.size() - open - 2)) == patterns)
      description = description.left(open).trimmed();
    filters << description + " (" + patterns + ")";
  }
  return filters.join(QStringLiteral(";;"));
}

int TQtServices::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
  return OnGuiThread([&] {
    // The unique_ptr frees the box when the lambda returns.
    const auto box = BuildMessageBox(TopWindow(owner_), caption, text, flags);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // A box closed with no button clicked answers like Cancel.
    return clicked ? MessageBoxResult(box->standardButton(clicked)) : MessageBoxResult(QMessageBox::Cancel);
  });
}

void TQtServices::ShowMessage(const std::string& text) {
  OnGuiThread([&] {
    // The empty caption is replaced by the application title.
    const auto box = BuildMessageBox(TopWindow(owner_), "", text, MB_OK);
    box->setWindowTitle(ApplicationTitle());
    box->exec();
  });
}

void TQtServices::ShowPathMessage(const std::string& before, const std::filesystem::path& path,
                                  const std::string& after) {
  OnGuiThread([&] {
    const auto box = BuildMessageBox(TopWindow(owner_), "", "", MB_OK);
    // The text is set here so that the path goes through PathToQString rather than the message
    // conversion in BuildMessageBox; plain-text format still applies.
    box->setText(Q(before) + codepage::PathToQString(path) + Q(after));
    box->setWindowTitle(ApplicationTitle());
    box->exec();
  });
}

bool TQtServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                             bool password) {
  return OnGuiThread([&] {
    QInputDialog dialog(TopWindow(owner_));
    dialog.setWindowTitle(Q(caption));
    dialog.setLabelText(Q(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(Q("Отмена"_w));
    dialog.setTextValue(Q(value));
    // The same dialog is shown again, so the refused text stays in it for editing. The warning
    // below runs on the GUI thread already, so its OnGuiThread calls it directly.
    for (;;) {
      if (dialog.exec() != QDialog::Accepted) return false;
      bool lossless = true;
      std::string typed = codepage::FromQString(dialog.textValue(), &lossless);
      if (lossless) {
        value = std::move(typed);
        return true;
      }
      // The text is stored as Windows-1251; rather than lose characters, ask again with the text kept.
      MessageBox(std::string(caption),
                 std::string("Введённый текст содержит символы, которые не могут быть сохранены. "
                             "Используйте русские или латинские буквы, цифры и знаки."_w),
                 MB_OK | MB_ICONWARNING);
    }
  });
}

bool TQtServices::OpenFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) {
  return OnGuiThread([&] {
    const QString chosen =
        QFileDialog::getOpenFileName(TopWindow(owner_), Q(caption), StartPath(path), FileDialogFilter(filter));
    // An empty name means the user cancelled, and path is left as it was.
    if (chosen.isEmpty()) return false;
    Chosen(chosen, path);
    return true;
  });
}

bool TQtServices::SaveFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) {
  return OnGuiThread([&] {
    const QString chosen =
        QFileDialog::getSaveFileName(TopWindow(owner_), Q(caption), StartPath(path), FileDialogFilter(filter));
    // As with opening, a cancel leaves path and lastFolder_ unchanged.
    if (chosen.isEmpty()) return false;
    Chosen(chosen, path);
    return true;
  });
}

bool TQtServices::OpenUrl(const std::string& url) {
  return OnGuiThread([&] {
    // Only the schemes the callers have checked for; the desktop gets the address as one argument.
    const QUrl address(Q(url), QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS:" passes. Any other scheme, or an invalid
    // address, returns false without reaching the desktop.
    if (!address.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) return false;
    return QDesktopServices::openUrl(address);
  });
}

bool TQtServices::OpenLocalFile(const std::filesystem::path& path) {
  return OnGuiThread([&] {
    // No scheme check is needed here: fromLocalFile always builds a file address from the path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(codepage::PathToQString(path)));
  });
}

TDate TQtServices::Today() {
  return OnGuiThread([&] {
    const QDate today = QDate::currentDate();
    // Today also goes through the GUI thread, like every other service.
    return EncodeDate(today.year(), today.month(), today.day());
  });
}
