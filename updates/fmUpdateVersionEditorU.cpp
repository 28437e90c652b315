/*
 * Edits one version: its number, certificate text, description, and its feature, bug and removed
 * lines, each list in a tab of its own. A read-only report tab shows BuildReleaseReport of the
 * texts as they stand, built again each time that tab is opened. Ok writes all fields back into
 * the version, or into a new one kept in Created, and sets Accepted.
 */
#include "fmUpdateVersionEditorU.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "DialogPartsU.h"
#include "SlotGuardU.h"
#include "TextU.h"
#include "UpdatePagesU.h"

namespace {
QString Q(std::string_view text) { return codepage::ToQString(text); }

std::string Text(const QPlainTextEdit* memo) { return codepage::FromQString(memo->toPlainText()); }

// Empty text gives no lines; otherwise every '\n' splits the text and empty lines are kept. So
// "a\n\nb" gives "a", "", "b", and "a\n" gives "a", "".
TTextLines Lines(const QPlainTextEdit* memo) {
  TTextLines lines;
  const QString text = memo->toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(codepage::FromQString(line));
  return lines;
}

void SetLines(QPlainTextEdit* memo, const TTextLines& lines) {
  QStringList list;
  for (const std::string& line : lines) list << Q(line);
  memo->setPlainText(list.join('\n'));
}

// Puts a memo on a new tab page and returns the page through its reference parameter, so the
// constructor can select tabs by page later.
QPlainTextEdit* Memo(QTabWidget* pc, QWidget*& page, std::string_view caption) {
  page = new QWidget(pc);
  auto* memo = new QPlainTextEdit(page);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  SetCodePageValidator(memo);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(memo);
  pc->addTab(page, Q(caption));
  return memo;
}
}  // namespace

TfmUpdateVersionEditor::TfmUpdateVersionEditor(QWidget* owner, std::string itemName, TVersionItem* version)
    : QDialog(owner), ItemName(std::move(itemName)), Version(version) {
  setObjectName("fmUpdateVersionEditor");
  setWindowTitle(Q(version ? "Редактирование версии"_w : "Новая версия"_w));
  resize(520, 400);
  edVersion = new QLineEdit(this);
  SetCodePageValidator(edVersion);
  cbCertificate = new QComboBox(this);
  cbCertificate->setEditable(true);
  cbCertificate->addItem(Q("Проверено"_w));
  cbCertificate->setCurrentIndex(-1);
  SetCodePageValidator(cbCertificate);
  auto* form = new QFormLayout;
  form->addRow(Q("Версия"_w), edVersion);
  form->addRow(Q("Сертификат"_w), cbCertificate);
  pc = new QTabWidget(this);
  memDescription = Memo(pc, tsDescription, "Описание"_w);
  memFeatures = Memo(pc, tsFeatures, "Фичи"_w);
  memBugs = Memo(pc, tsBugs, "Ошибки"_w);
  memRemoved = Memo(pc, tsRemoved, "Убрано"_w);
  memReport = Memo(pc, tsReport, "Отчет"_w);
  memReport->setReadOnly(true);
  btnOk = new QPushButton(Q("Ок"_w), this);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Q("Отмена"_w), this);
  auto* buttons = DialogButtonRow(btnOk, btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(pc, 1);
  layout->addLayout(buttons);
  if (version) {
    edVersion->setText(Q(version->Version));
    cbCertificate->setEditText(Q(version->Certificate));
    // The description is shown trimmed and Ok stores the memo's text, so editing drops its
    // surrounding white space.
    memDescription->setPlainText(Q(Trim(version->Description)));
    SetLines(memFeatures, version->Features);
    SetLines(memBugs, version->Bugs);
    SetLines(memRemoved, version->Removed);
  }
  // The Features tab is selected before the tab handler is connected. The report is built only on
  // switching to its tab, from the texts as they stand in the memos.
  pc->setCurrentWidget(tsFeatures);
  ConnectGuarded(pc, &QTabWidget::currentChanged, this, [this] {
    if (pc->currentWidget() == tsReport) BuildReport();
  });
  ConnectGuarded(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  ConnectGuarded(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmUpdateVersionEditor::BuildReport() {
  const std::string report = BuildReleaseReport(ItemName, codepage::FromQString(edVersion->text()), Lines(memFeatures),
                                                Lines(memBugs), Lines(memRemoved));
  // The report uses CR LF; the memo gets plain '\n' line breaks.
  memReport->setPlainText(Q(ReplaceAll(report, "\r\n", "\n")));
}

void TfmUpdateVersionEditor::btnOkClick() {
  Accepted = true;
  if (!Version) {
    Created = std::make_unique<TVersionItem>();
    Version = Created.get();
  }
  Version->Version = codepage::FromQString(edVersion->text());
  // Certificate takes whatever the box shows, so an empty box clears it.
  Version->Certificate = codepage::FromQString(cbCertificate->currentText());
  Version->Description = Text(memDescription);
  Version->Bugs = Lines(memBugs);
  Version->Features = Lines(memFeatures);
  Version->Removed = Lines(memRemoved);
  accept();
}
