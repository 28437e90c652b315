#include "CodePageValidatorU.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "CodePageQtU.h"
#include "CodePageU.h"

namespace {

constexpr char kNoticeName[] = "lblCodePageNotice";
constexpr int kNoticeMilliseconds = 5000;

// Calls Each(character, position, length) for every character (a surrogate pair is one).
template <typename F>
void ForEachCharacter(const QString& text, F&& each) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    each(QStringView(text).mid(i, length), i, length);
    i += length;
  }
}

bool CharacterFits(QStringView character) {
  bool lossless = true;
  codepage::FromQString(character.toString(), &lossless);
  return lossless;
}

// Whether the character at At of Text fits: one of the code page, or a combining mark that makes one with the
// character before it (a decomposed "й" pasted from elsewhere), which the conversion then takes whole.
bool FitsAt(const QString& text, qsizetype at, qsizetype length) {
  const QStringView character = QStringView(text).mid(at, length);
  if (CharacterFits(character)) return true;
  if (at == 0 || length != 1 || text[at - 1].isSurrogate()) return false;
  bool lossless = true;
  return codepage::FromQString(text.mid(at - 1, 2), &lossless).size() == 1 && lossless;
}

// Adds the characters of Add that Into lacks.
void JoinCharacters(QString& into, const QString& add) {
  ForEachCharacter(add, [&](QStringView c, qsizetype, qsizetype) {
    if (!into.contains(c)) into += c;
  });
}

QString NoticeText(const QString& dropped) {
  QString list;
  ForEachCharacter(dropped, [&](QStringView c, qsizetype, qsizetype) {
    list += (list.isEmpty() ? QString() : QStringLiteral(" ")) + c.toString();
  });
  return codepage::ToQString(std::string("Нет в кодировке Windows-1251, не сохранено: "_w)) + list;
}

}  // namespace

QValidator::State TCodePageValidator::validate(QString& input, int& pos) const {
  QString kept;
  QString dropped;
  int keptPos = pos;
  ForEachCharacter(input, [&](QStringView c, qsizetype at, qsizetype length) {
    // Kept characters stand together, so the one before a mark is the one kept before it.
    if (CharacterFits(c) || (!kept.isEmpty() && FitsAt(kept + c.toString(), kept.size(), length))) {
      kept += c;
      return;
    }
    if (at < pos) keptPos -= static_cast<int>(std::min<qsizetype>(length, pos - at));
    JoinCharacters(dropped, c.toString());
  });
  if (dropped.isEmpty()) return Acceptable;
  input = kept;
  pos = std::clamp(keptPos, 0, static_cast<int>(kept.size()));
  if (auto* box = qobject_cast<QWidget*>(parent())) ShowCodePageNotice(box, dropped);
  return Acceptable;
}

bool TCodePageValidator::IsRepresentable(const QString& text) {
  bool lossless = true;
  codepage::FromQString(text, &lossless);
  return lossless;
}

QString ForeignCharacters(const QString& text) {
  QString foreign;
  ForEachCharacter(text, [&](QStringView c, qsizetype at, qsizetype length) {
    if (!FitsAt(text, at, length) && !foreign.contains(c)) foreign += c;
  });
  return foreign;
}

std::string CharacterCodes(const QString& characters) {
  std::string codes;
  for (const char32_t c : characters.toUcs4()) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    codes += (codes.empty() ? "" : ", ") + std::string(code);
  }
  return codes;
}

QLabel* CodePageNotice(const QWidget* box) {
  return box ? box->window()->findChild<QLabel*>(kNoticeName, Qt::FindDirectChildrenOnly) : nullptr;
}

void ShowCodePageNotice(QWidget* box, const QString& dropped) {
  if (!box || dropped.isEmpty()) return;
  QWidget* window = box->window();
  QLabel* notice = CodePageNotice(box);
  if (!notice) {
    notice = new QLabel(window);
    notice->setObjectName(kNoticeName);
    notice->setStyleSheet("QLabel { background: #ffffe1; color: black; border: 1px solid #808080; padding: 2px; }");
    auto* timer = new QTimer(notice);
    timer->setObjectName("timerHide");
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, notice, [notice] {
      notice->hide();
      notice->setProperty("dropped", QString());
    });
  }
  // One notice per burst: characters dropped while it is up join the ones it names.
  auto* timer = notice->findChild<QTimer*>("timerHide");
  QString all = timer->isActive() ? notice->property("dropped").toString() : QString();
  JoinCharacters(all, dropped);
  notice->setProperty("dropped", all);
  notice->setText(NoticeText(all));
  notice->adjustSize();
  // Just below the box, else just above it; kept inside the window.
  QPoint at = box->mapTo(window, QPoint(0, box->height()));
  if (at.y() + notice->height() > window->height()) at.setY(box->mapTo(window, QPoint(0, 0)).y() - notice->height());
  at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - notice->width())));
  at.setY(std::max(0, at.y()));
  notice->move(at);
  notice->raise();
  notice->show();
  timer->start(kNoticeMilliseconds);
}

void SetCodePageValidator(QLineEdit* edit, int capacity) {
  if (!edit) return;
  edit->setValidator(new TCodePageValidator(edit));
  if (capacity > 0) edit->setMaxLength(capacity);
}

void SetCodePageValidator(QComboBox* combo, int capacity) {
  if (combo && combo->lineEdit()) SetCodePageValidator(combo->lineEdit(), capacity);
}

void SetCodePageValidator(QPlainTextEdit* memo) {
  if (!memo) return;
  QTextDocument* document = memo->document();
  // The span the edits added since the last check: the document reports it while it changes, and the
  // characters are taken out once the edit is whole.
  auto added = std::make_shared<std::pair<int, int>>(-1, -1);
  QObject::connect(document, &QTextDocument::contentsChange, memo, [added](int position, int, int charsAdded) {
    if (charsAdded <= 0) return;
    added->first = added->first < 0 ? position : std::min(added->first, position);
    added->second = std::max(added->second, position + charsAdded);
  });
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, added] {
    if (added->first < 0) return;
    QTextDocument* document = memo->document();
    const int from = added->first, to = std::min(added->second, document->characterCount() - 1);
    *added = {-1, -1};
    if (to <= from) return;
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    const QString text = cursor.selectedText();  // line breaks read as paragraph separators
    std::vector<std::pair<int, int>> foreign;       // position in the document, length
    QString dropped;
    ForEachCharacter(text, [&](QStringView c, qsizetype at, qsizetype length) {
      if (c.size() == 1 && c[0] == QChar::ParagraphSeparator) return;
      if (FitsAt(text, at, length)) return;
      // A mark at the start of the added text may make a letter with the one before it.
      if (at == 0 && from > 0 && FitsAt(QString(document->characterAt(from - 1)) + c.toString(), 1, length)) return;
      foreign.emplace_back(from + static_cast<int>(at), static_cast<int>(length));
      JoinCharacters(dropped, c.toString());
    });
    if (foreign.empty()) return;
    // Taken out from the last, so the earlier positions hold; one step for undo.
    cursor.beginEditBlock();
    for (auto it = foreign.rbegin(); it != foreign.rend(); ++it) {
      cursor.setPosition(it->first);
      cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    ShowCodePageNotice(memo, dropped);
  });
}

std::string TextOf(const QLineEdit* edit) { return edit ? codepage::FromQString(edit->text()) : std::string(); }

QLineEdit* CodePageLineEdit(QWidget* parent, const QString& name, int capacity) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  SetCodePageValidator(edit, capacity);
  return edit;
}

QComboBox* CodePageValueBox(QWidget* parent, const QString& name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  SetCodePageValidator(combo, 255);
  return combo;
}
