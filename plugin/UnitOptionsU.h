#pragma once
// The plug-in's settings window: the settings of the file beside the library, edited on a settings object
// of its own. The plug-in reads the file again after the window has closed.

#include <QDialog>
#include <filesystem>

#include "VelKartaClassesU.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

class TfrmOptions : public QDialog {
 public:
  // HostModule: the program's handle, for the captions of the user fields in the drop-down lists.
  TfrmOptions(void* hostModule, std::filesystem::path settingsPath, QWidget* parent = nullptr);

  // The eight places a SaveTo value names, in its order; the list's item index is the value.
  void SetItems(QComboBox* box);
  // Loads the file and shows its values.
  void GetSettings();
  // Takes the controls' values and writes the file; false when it could not be written.
  bool SetSettings();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateEnabled();

  void* hostModule_;
  TVelKartaSettings settings_;
  QCheckBox *chkIsSearchAnime_, *chkIsSearchMovie_;
  QCheckBox *chkIsGetEpisodes_, *chkIsGetHint_, *chkIsGetViewOrder_, *chkIsViewOrderAsLinks_,
      *chkIsGetOrderFromConnections_, *chkIsGetReview_;
  QComboBox *cbxRateSaveTo_, *cbxScenarioSaveTo_, *cbxOrigAuthorSaveTo_, *cbxAnimeStudioSaveTo_, *cbxTypeSaveTo_;
  QCheckBox* chkIsGetFullType_;
  QCheckBox *chkIsGetPosters_, *chkIsGetFrames_, *chkIsGetMainPoster_;
  QSpinBox *seMaxPosters_, *seMaxFrames_;
  QCheckBox* chkIsSearchLogs_;
};
