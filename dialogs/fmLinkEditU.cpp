/*
 * Builds a dialog with a file path edit, a browse button and a link text edit, and returns their
 * contents converted to the code page. Prepare fills the edits and resets accepted_, which only
 * the OK button sets. The browse button and a double click in the path edit both lead to
 * btnBrowseFileClick, which replaces the path and proposes a caption. FileName falls back to a
 * file URL when the path text does not survive the conversion.
 */
#include "fmLinkEditU.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "CommonU.h"
#include "DialogPartsU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"

namespace {
QString Ui(std::string_view text) { return codepage::ToQString(text); }
}  // namespace

TfmUrlEdit::TfmUrlEdit(QWidget* owner) : QDialog(owner) {
  setObjectName("fmUrlEdit");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Ui(std::string("Путь к файлу"_w)), this), 0, 0);
  edUrlFileName = new QLineEdit(this);
  edUrlFileName->setObjectName("edUrlFileName");
  edUrlFileName->setMinimumWidth(360);
  // The filter turns a double click in the path edit into the browse action.
  edUrlFileName->installEventFilter(this);
  grid->addWidget(edUrlFileName, 0, 1);
  btnBrowseFile = new QPushButton("...", this);
  btnBrowseFile->setObjectName("btnBrowseFile");
  // The browse button is not auto-default, so Enter in an edit presses OK instead of browse.
  btnBrowseFile->setAutoDefault(false);
  grid->addWidget(btnBrowseFile, 0, 2);
  grid->addWidget(new QLabel(Ui(std::string("Текст ссылки"_w)), this), 1, 0);
  edUrlText = new QLineEdit(this);
  edUrlText->setObjectName("edUrlText");
  // Only the text edit gets the code-page validator. The path edit stays free because FileName
  // handles paths the code page cannot hold.
  SetCodePageValidator(edUrlText);
  grid->addWidget(edUrlText, 1, 1, 1, 2);
  layout->addLayout(grid);
  auto* note = new QLabel(Ui(std::string("Текст ссылки можно задать в настройках"_w)), this);
  note->setEnabled(false);
  layout->addWidget(note);
  btnApply = new QPushButton(Ui(std::string("Ок"_w)), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(Ui(std::string("Отмена"_w)), this);
  btnCancel->setObjectName("btnCancel");
  layout->addLayout(DialogButtonRow(btnApply, btnCancel));
  ConnectGuarded(btnBrowseFile, &QPushButton::clicked, this, [this] { btnBrowseFileClick(); });
  ConnectGuarded(btnApply, &QPushButton::clicked, this, [this] {
    accepted_ = true;
    accept();
  });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmUrlEdit::Prepare(bool IsNew, const std::string& FileName, const std::string& Text) {
  edUrlFileName->setText(Ui(FileName));
  edUrlText->setText(Ui(Text));
  setWindowTitle(Ui(IsNew ? std::string("Добавление ссылки"_w) : std::string("Редактирование ссылки"_w)));
  btnApply->setText(Ui(std::string("Ок"_w)));
  // Resetting accepted_ lets the dialog be reused: a later cancel does not report an earlier OK.
  accepted_ = false;
}

std::string TfmUrlEdit::FileName() const {
  bool lossless = true;
  // lossless turns false when the edit holds letters outside the code page. The path is then read
  // again from the raw edit text as a path.
  std::string text = codepage::FromQString(edUrlFileName->text(), &lossless);
  // A path the code page cannot hold goes into the description as the file address of its bytes.
  return lossless ? text : FileUrlOfPath(codepage::PathFromQString(edUrlFileName->text()));
}
std::string TfmUrlEdit::LinkText() const { return codepage::FromQString(edUrlText->text()); }

void TfmUrlEdit::btnBrowseFileClick() {
  std::filesystem::path file = codepage::PathFromQString(edUrlFileName->text());
  // The dialog starts from the path now in the edit; cancelling it leaves both edits untouched.
  if (!Services().OpenFileDialog(std::string("Выбор файла"_w), std::string("Все файлы (*.*)|*.*"_w), file)) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    Services().MessageBox(std::string(kApplicationTitle), std::string("Файл не найден"_w), MB_OK | MB_ICONWARNING);
    return;
  }
  edUrlFileName->setText(codepage::PathToQString(file));
  // A caption naming the path names it as the file system spells it; letters the description cannot hold
  // are dropped from it with the box's notice.
  const std::string caption = FileLinkCaption(codepage::PathText(file));
  // Example: when the caption is the full path, the edit shows the path as the file system spells
  // it, not its code-page form. The same applies when the caption is the file name alone. Any
  // other caption keeps its code-page conversion.
  QString shown = Ui(caption);
  if (caption == codepage::PathText(file))
    shown = codepage::PathToQString(file);
  else if (caption == codepage::PathText(file.filename()))
    shown = codepage::PathToQString(file.filename());
  // setText does not run the validator, so validate is called directly and may change shown in
  // place; position is not used afterwards.
  int position = 0;
  edUrlText->validator()->validate(shown, position);
  edUrlText->setText(shown);
}

bool TfmUrlEdit::eventFilter(QObject* watched, QEvent* event) {
  // The double click is consumed so the edit does not also select a word.
  if (watched == edUrlFileName && event->type() == QEvent::MouseButtonDblClick) {
    GuardSlot([&] { btnBrowseFileClick(); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
