#pragma once
// TfmEditAudio: edits one audio track of the record window (codec, channels, comment, bit rate) with the
// choices the catalogue's tracks offer; TEditAudioRules holds the rules.

#include <QDialog>
#include <string>

#include "EditAudioRulesU.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class TSDataBase;

class TfmEditAudio : public QDialog {
  Q_OBJECT

 public:
  explicit TfmEditAudio(QWidget* owner = nullptr);
  // DataBase offers its values (may be null); Track is '' for a new track.
  void Prepare(const TSDataBase* dataBase, const std::string& track);
  bool Confirmed() const { return confirmed_; }
  const std::string& TrackText() const { return trackText_; }
  // False, with the message shown, when a control holds what a track cannot.
  bool ValidateInput();

  QComboBox *cbAudioCodec, *cbBitRate, *cbComments;
  QSpinBox* udChannels;
  QPushButton *btnApply, *btnCancel;

  void btnApplyClick();

 private:
  void ReadControls();
  TEditAudioRules rules_;
  bool confirmed_ = false;
  std::string trackText_;
};
