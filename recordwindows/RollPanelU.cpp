/*
 * Builds a foldable frame: a clickable strip holding an arrow, a bold caption and a row of summary
 * pairs, above a content widget that holds the editors. Clicks on the strip, the arrow, the
 * caption or any summary label reach eventFilter, which calls Toggle; Toggle emits Clicked before
 * SetRolled, so the owner hears of the click while the panel is still in its old state. SetRolled
 * alone decides what shows: the content while open, the summaries while folded.
 */
#include "RollPanelU.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

TRollPanel::TRollPanel(const QString& caption, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  strip_ = new QWidget(this);
  strip_->setObjectName("strip");
  strip_->setCursor(Qt::PointingHandCursor);
  strip_->setAutoFillBackground(true);
  auto* stripRow = new QHBoxLayout(strip_);
  stripRow->setContentsMargins(4, 2, 4, 2);
  arrow_ = new QLabel(strip_);
  caption_ = new QLabel(caption, strip_);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  summaryRow_ = new QHBoxLayout;
  summaryRow_->setSpacing(4);
  summaryRow_->addStretch(1);
  stripRow->addWidget(arrow_);
  stripRow->addWidget(caption_, 0);
  stripRow->addLayout(summaryRow_, 1);
  layout->addWidget(strip_);
  content_ = new QWidget(this);
  layout->addWidget(content_);
  // Only a left-button release toggles; every other event and button goes on to the frame's own
  // handling.
  for (QWidget* w : {static_cast<QWidget*>(strip_), static_cast<QWidget*>(arrow_), static_cast<QWidget*>(caption_)})
    w->installEventFilter(this);
  // rolled_ is already false here, so SetRolled(false) only sets the arrow, policy and label
  // visibility, and emits no RolledChanged during construction.
  SetStandardLook(false);
  SetRolled(false);
}

QLabel* TRollPanel::AddSummary(const QString& caption, const QString& valueName) {
  auto* captionLabel = new QLabel(caption, strip_);
  captionLabel->setObjectName(valueName + "Caption");
  auto* value = new QLabel(strip_);
  value->setObjectName(valueName);
  value->setTextFormat(Qt::PlainText);
  // Each pair goes before the closing stretch, so the pairs sit side by side from the left.
  const int at = summaryRow_->count() - 1;
  summaryRow_->insertWidget(at, captionLabel);
  summaryRow_->insertWidget(at + 1, value);
  summaryRow_->insertSpacing(at + 2, 12);
  for (QLabel* l : {captionLabel, value}) l->installEventFilter(this);
  captions_.push_back(captionLabel);
  values_.push_back(value);
  // A pair added to a panel that is already folded shows at once; on an open panel it waits for
  // the next fold.
  captionLabel->setVisible(rolled_);
  value->setVisible(rolled_);
  return value;
}

void TRollPanel::SetCaption(const QString& caption) { caption_->setText(caption); }

void TRollPanel::SetRolled(bool rolled) {
  const bool changed = rolled != rolled_;
  rolled_ = rolled;
  content_->setVisible(!rolled);
  // Folded, the panel takes only its strip's height, whatever stretch its layout gives it.
  QSizePolicy policy = sizePolicy();
  policy.setVerticalPolicy(rolled ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  setSizePolicy(policy);
  arrow_->setText(rolled ? QStringLiteral("\u25B8") : QStringLiteral("\u25BE"));
  // The panel caption gives way to the summaries only when there are some; a folded panel without
  // summaries keeps its caption.
  caption_->setVisible(!rolled || captions_.empty());
  for (QLabel* l : captions_) l->setVisible(rolled);
  for (QLabel* l : values_) l->setVisible(rolled);
  // Compared before rolled_ is overwritten, so setting the same state again emits nothing.
  if (changed) emit RolledChanged(rolled);
}

void TRollPanel::Toggle() {
  emit Clicked();
  SetRolled(!rolled_);
}

void TRollPanel::SetStandardLook(bool standard) {
  // The selector matches the strip's object name "strip", so the labels inside it keep their own
  // background.
  strip_->setStyleSheet(standard ? QStringLiteral("#strip { background: palette(button); }")
                                 : QStringLiteral("#strip { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                                  "stop:0 #f4f7fc, stop:1 #d8e2f0); }"));
}

bool TRollPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Toggle();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}
