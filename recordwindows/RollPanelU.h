#pragma once
// A panel with a caption strip that folds the panel to the strip and unfolds it again. While folded the
// strip shows the panel's summary labels. A click on the strip (or on a summary label) reports Clicked
// first, so that the owner can fold the other panels, and then toggles the panel.

#include <QFrame>
#include <QString>
#include <vector>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

class TRollPanel : public QFrame {
  Q_OBJECT

 public:
  TRollPanel(const QString& caption, QWidget* parent = nullptr);

  // The widget that holds the panel's editors.
  QWidget* Content() const { return content_; }
  void SetCaption(const QString& caption);
  // A summary shown in the strip while folded: a caption label and a value label named ValueName.
  QLabel* AddSummary(const QString& caption, const QString& valueName);
  const std::vector<QLabel*>& SummaryLabels() const { return values_; }

  bool IsRolled() const { return rolled_; }
  void SetRolled(bool rolled);
  // Toggles as a click on the strip does.
  void Toggle();
  // The plain look: no gradient in the strip.
  void SetStandardLook(bool standard);

 signals:
  void Clicked();
  void RolledChanged(bool rolled);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* strip_;
  QLabel* arrow_;
  QLabel* caption_;
  QHBoxLayout* summaryRow_;
  QWidget* content_;
  std::vector<QLabel*> captions_;
  std::vector<QLabel*> values_;
  bool rolled_ = false;
};
