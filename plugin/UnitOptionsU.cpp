/*
 * Implements the settings dialog of the scraper. The constructor builds the controls and wires the
 * buttons. Every show calls GetSettings, which loads the settings file into the controls. Ok calls
 * SetSettings, which copies the controls into settings_.Values and saves the file; the dialog
 * closes only when the save succeeds. Cancel rejects without writing anything. UpdateEnabled keeps
 * the dependent controls enabled only while the checkbox they belong to is ticked.
 */
#include "UnitOptionsU.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>
#include <string_view>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "KdrxWebAPIU.h"
#include "KdrxWebConstAPI.h"

namespace {

QString Q(std::string_view text) { return codepage::ToQString(text); }

QCheckBox* NewCheck(const char* name, std::string_view caption, QWidget* parent) {
  auto* box = new QCheckBox(Q(caption), parent);
  box->setObjectName(name);
  return box;
}

QComboBox* NewList(const char* name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  return box;
}

// A value the list has no item for (8 and above: sent nowhere) shows no item and is kept as it is.
void TakeIndex(const QComboBox* box, int& value) {
  // An index that setCurrentIndex cannot show leaves currentIndex at -1.
  if (box->currentIndex() >= 0) value = box->currentIndex();
}

QSpinBox* NewSpin(const char* name, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  // 0 is the lower bound because 0 stands for "no limit", as the label below the spin boxes says.
  spin->setRange(0, 999);
  return spin;
}

}  // namespace

// All widgets get a parent, so Qt frees them with the dialog. The controls hold no settings until
// the first show, because the file is read in showEvent and not here. hostModule_ must be set
// before SetItems runs, since SetItems asks the host for field names.
TfrmOptions::TfrmOptions(void* hostModule, std::filesystem::path settingsPath, QWidget* parent)
    : QDialog(parent), hostModule_(hostModule), settings_(std::move(settingsPath)) {
  setObjectName("frmOptions");
  setWindowTitle(Q("Настройки"_w));
  auto* top = new QVBoxLayout(this);

  auto* gbxSearchParam = new QGroupBox(Q("Искать:"_w), this);
  gbxSearchParam->setObjectName("gbxSearchParam");
  auto* search = new QVBoxLayout(gbxSearchParam);
  search->addWidget(chkIsSearchAnime_ = NewCheck("chkIsSearchAnime", "Анимацию"_w, gbxSearchParam));
  search->addWidget(chkIsSearchMovie_ = NewCheck("chkIsSearchMovie", "Фильмы"_w, gbxSearchParam));
  top->addWidget(gbxSearchParam);

  auto* gbxDescriptAdd = new QGroupBox(Q("Добавлять в описание:"_w), this);
  gbxDescriptAdd->setObjectName("gbxDescriptAdd");
  auto* descript = new QVBoxLayout(gbxDescriptAdd);
  descript->addWidget(chkIsGetEpisodes_ = NewCheck("chkIsGetEpisodes", "Эпизоды"_w, gbxDescriptAdd));
  descript->addWidget(chkIsGetHint_ = NewCheck("chkIsGetHint", "Справка"_w, gbxDescriptAdd));
  descript->addWidget(chkIsGetViewOrder_ =
                          NewCheck("chkIsGetViewOrder", "Рекомендуемый порядок просмотра"_w, gbxDescriptAdd));
  descript->addWidget(chkIsViewOrderAsLinks_ =
                          NewCheck("chkIsViewOrderAsLinks", "Названия в виде ссылок"_w, gbxDescriptAdd));
  descript->addWidget(chkIsGetOrderFromConnections_ = NewCheck(
                          "chkIsGetOrderFromConnections", "Использовать тематические связи*"_w, gbxDescriptAdd));
  descript->addWidget(chkIsGetReview_ = NewCheck("chkIsGetReview", "Рецензия"_w, gbxDescriptAdd));
  top->addWidget(gbxDescriptAdd);

  auto* gbxMiscParam = new QGroupBox(Q("Дополнительная информация:"_w), this);
  gbxMiscParam->setObjectName("gbxMiscParam");
  auto* misc = new QFormLayout(gbxMiscParam);
  misc->addRow(Q("Рейтинг Vel-Karta:"_w), cbxRateSaveTo_ = NewList("cbxRateSaveTo", gbxMiscParam));
  misc->addRow(Q("Сценарист:"_w), cbxScenarioSaveTo_ = NewList("cbxScenarioSaveTo", gbxMiscParam));
  misc->addRow(Q("Автор оригинала:"_w), cbxOrigAuthorSaveTo_ = NewList("cbxOrigAuthorSaveTo", gbxMiscParam));
  misc->addRow(Q("Студия*"_w), cbxAnimeStudioSaveTo_ = NewList("cbxAnimeStudioSaveTo", gbxMiscParam));
  misc->addRow(Q("Тип"_w), cbxTypeSaveTo_ = NewList("cbxTypeSaveTo", gbxMiscParam));
  misc->addRow(chkIsGetFullType_ = NewCheck("chkIsGetFullType", "Получать всю строку"_w, gbxMiscParam));
  top->addWidget(gbxMiscParam);

  auto* gbxGetImages = new QGroupBox(Q("Параметры изображений"_w), this);
  gbxGetImages->setObjectName("gbxGetImages");
  auto* images = new QFormLayout(gbxGetImages);
  images->addRow(chkIsGetPosters_ = NewCheck("chkIsGetPosters", "Загружать постеры"_w, gbxGetImages));
  auto* lblMAxPosters = new QLabel(Q("Максимум:"_w), gbxGetImages);
  lblMAxPosters->setObjectName("lblMAxPosters");
  images->addRow(lblMAxPosters, seMaxPosters_ = NewSpin("seMaxPosters", gbxGetImages));
  images->addRow(chkIsGetFrames_ = NewCheck("chkIsGetFrames", "Загружать кадры"_w, gbxGetImages));
  auto* lblMaxFrames = new QLabel(Q("Максимум:"_w), gbxGetImages);
  lblMaxFrames->setObjectName("lblMaxFrames");
  images->addRow(lblMaxFrames, seMaxFrames_ = NewSpin("seMaxFrames", gbxGetImages));
  images->addRow(chkIsGetMainPoster_ =
                     NewCheck("chkIsGetMainPoster", "Загружать постер с главной страницы"_w, gbxGetImages));
  images->addRow(new QLabel(Q("0 - неограничено"_w), gbxGetImages));
  top->addWidget(gbxGetImages);

  top->addWidget(chkIsSearchLogs_ = NewCheck("chkIsSearchLogs", "Вести лог"_w, this));
  top->addWidget(new QLabel(Q("* - влияет на время получения информации"_w), this));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* btnOk = buttons->addButton(Q("Ок"_w), QDialogButtonBox::AcceptRole);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  QPushButton* btnCancel = buttons->addButton(Q("Отмена"_w), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  top->addWidget(buttons);
  // When the save fails, the dialog stays open with the user's choices. settings_.Values already
  // holds them at that point, even though the file was not written.
  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (SetSettings()) {
      accept();
    } else {
      QMessageBox::warning(this, windowTitle(),
                           Q(std::string("Не удалось сохранить настройки в файл "_w) + codepage::PathText(settings_.FileName())));
    }
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // These three checkboxes are the only ones that other controls depend on, so only their toggles
  // need an UpdateEnabled call.
  for (QCheckBox* box : {chkIsGetPosters_, chkIsGetFrames_, chkIsGetViewOrder_})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

  // The lists are filled once and before any GetSettings, because a stored setting is an item
  // position and needs the items in place to be shown.
  for (QComboBox* box : {cbxRateSaveTo_, cbxScenarioSaveTo_, cbxOrigAuthorSaveTo_, cbxAnimeStudioSaveTo_, cbxTypeSaveTo_})
    SetItems(box);
  // The layout fixes the dialog to its size hint, so the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog border
}

// Item positions are the stored values. 0 means "rating" for the rate list and "do not load" for
// the other lists, 1 means the description, and 2 onward are the user fields. clear() first keeps
// a repeated call from doubling the items.
void TfrmOptions::SetItems(QComboBox* box) {
  box->clear();
  box->addItem(Q(box == cbxRateSaveTo_ ? "Заносить в \"Рейтинг\""_w : "Не загружать"_w));
  box->addItem(Q("Заносить в \"Описание\""_w));
  // Each id from pfUserField1 through pfUserField6 adds one item, in order, so position 2 is
  // pfUserField1. The caption is the field's name as the host reports it.
  for (int id = pfUserField1; id <= pfUserField6; ++id)
    box->addItem(Q(std::string("Заносить в \""_w) + HostGetFieldText(hostModule_, static_cast<std::uint8_t>(id)) + "\""));
}

// Values are reloaded from the file on each call, so changes that were left unsaved by Cancel do
// not survive to the next show.
void TfrmOptions::GetSettings() {
  settings_.Load();
  const TVelKartaSettingsValues& v = settings_.Values;
  chkIsSearchAnime_->setChecked(v.IsSearchAnimation);
  chkIsSearchMovie_->setChecked(v.IsSearchMovie);
  chkIsGetEpisodes_->setChecked(v.IsGetEpisodes);
  chkIsGetHint_->setChecked(v.IsGetHint);
  chkIsGetViewOrder_->setChecked(v.IsGetViewOrder);
  chkIsViewOrderAsLinks_->setChecked(v.IsViewOrderAsLinks);
  chkIsGetOrderFromConnections_->setChecked(v.IsGetOrderFromConnections);
  chkIsGetReview_->setChecked(v.IsGetReview);
  // A stored index with no matching item leaves the list blank. TakeIndex then keeps that stored
  // value on save.
  cbxRateSaveTo_->setCurrentIndex(v.RateSaveTo);
  cbxScenarioSaveTo_->setCurrentIndex(v.ScenarioSaveTo);
  cbxOrigAuthorSaveTo_->setCurrentIndex(v.OrigAuthorSaveTo);
  cbxAnimeStudioSaveTo_->setCurrentIndex(v.StudioSaveTo);
  cbxTypeSaveTo_->setCurrentIndex(v.TypeSaveTo);
  chkIsGetFullType_->setChecked(v.IsGetFullType);
  chkIsGetPosters_->setChecked(v.IsGetPosters);
  seMaxPosters_->setValue(v.MaxPosters);
  chkIsGetFrames_->setChecked(v.IsGetFrames);
  seMaxFrames_->setValue(v.MaxFrames);
  chkIsGetMainPoster_->setChecked(v.IsGetMainPoster);
  chkIsSearchLogs_->setChecked(v.IsSearchLogs);
  // Needed because setChecked emits toggled only on a change, so a value equal to the previous
  // state would leave the enabled states stale.
  UpdateEnabled();
}

bool TfrmOptions::SetSettings() {
  TVelKartaSettingsValues& v = settings_.Values;
  v.IsSearchAnimation = chkIsSearchAnime_->isChecked();
  v.IsSearchMovie = chkIsSearchMovie_->isChecked();
  v.IsGetEpisodes = chkIsGetEpisodes_->isChecked();
  v.IsGetHint = chkIsGetHint_->isChecked();
  v.IsGetViewOrder = chkIsGetViewOrder_->isChecked();
  v.IsViewOrderAsLinks = chkIsViewOrderAsLinks_->isChecked();
  v.IsGetOrderFromConnections = chkIsGetOrderFromConnections_->isChecked();
  v.IsGetReview = chkIsGetReview_->isChecked();
  TakeIndex(cbxRateSaveTo_, v.RateSaveTo);
  TakeIndex(cbxScenarioSaveTo_, v.ScenarioSaveTo);
  TakeIndex(cbxOrigAuthorSaveTo_, v.OrigAuthorSaveTo);
  TakeIndex(cbxAnimeStudioSaveTo_, v.StudioSaveTo);
  TakeIndex(cbxTypeSaveTo_, v.TypeSaveTo);
  v.IsGetFullType = chkIsGetFullType_->isChecked();
  v.IsGetPosters = chkIsGetPosters_->isChecked();
  // The values stay within 0..999 because of the range the spin boxes were given.
  v.MaxPosters = seMaxPosters_->value();
  v.IsGetFrames = chkIsGetFrames_->isChecked();
  v.MaxFrames = seMaxFrames_->value();
  v.IsGetMainPoster = chkIsGetMainPoster_->isChecked();
  v.IsSearchLogs = chkIsSearchLogs_->isChecked();
  // The returned value comes only from Save. A false result tells the Ok handler to warn the user
  // and keep the dialog open.
  return settings_.Save();
}

void TfrmOptions::showEvent(QShowEvent* event) {
  // The settings are loaded before the base class shows the dialog, so the controls are filled
  // with the settings by the time the dialog appears.
  GetSettings();
  QDialog::showEvent(event);
}

// Disabled controls keep their values, and SetSettings still saves them.
void TfrmOptions::UpdateEnabled() {
  chkIsViewOrderAsLinks_->setEnabled(chkIsGetViewOrder_->isChecked());
  chkIsGetOrderFromConnections_->setEnabled(chkIsGetViewOrder_->isChecked());
  seMaxPosters_->setEnabled(chkIsGetPosters_->isChecked());
  seMaxFrames_->setEnabled(chkIsGetFrames_->isChecked());
}
