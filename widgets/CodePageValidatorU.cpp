#include "CodePageValidatorU.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringView>
#include <QTimer>
#include <algorithm>
#include <cstdio>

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
    if (CharacterFits(c)) {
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
  ForEachCharacter(text, [&](QStringView c, qsizetype, qsizetype) {
    if (!CharacterFits(c) && !foreign.contains(c)) foreign += c;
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
