// TfmMain: the current record and what follows from it: its images, description and categories, the
// film card in the card panel with its links and popup menu, and the row hint over the grids.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QListView>
#include <QMenu>
#include <QTableView>

#include "CategoryTreeU.h"
#include "CategoryU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FilmCardU.h"
#include "FilmCardViewerU.h"
#include "RecordFolderU.h"
#include "RowHintU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "dmMainU.h"
#include "fmMainU.h"
#include "fmRowHintU.h"

namespace {

// Turns the program's own encoded strings into text for Qt widgets and the clipboard.
QString Ui(std::string_view text) { return codepage::ToQString(text); }

// An empty text counts as blank too, because find_first_not_of then returns npos.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Sets a derived field of the record only when it changes, so that showing a record touches nothing.
void SetDerivedValue(TSDataBase& db, int key, std::string_view field, int value) {
  // A catalogue without this column is left untouched.
  if (!db.FieldExists(field)) return;
  const Variant old = db.GetValue(key, field);
  // A stored value that is not an integer is always overwritten; an equal integer, such as 3
  // stored and 3 counted, is left alone.
  if (!old.IsInteger() || old.Integer() != value) db.SetValue(key, field, Variant(value));
}

}  // namespace

void TfmMain::SetUpFilmCard() {
  // Only the Ctrl key reaches the link handler, as its ctrl flag; any other modifier is dropped.
  htmlv->OnLinkClicked = [this](const std::string& link, Qt::KeyboardModifiers modifiers) {
    htmlvHotSpotClick(link, modifiers & Qt::ControlModifier);
  };
  // The card asks for category icons by index; an index with no icon gives a null image.
  htmlv->CategoryIcon = [this](int index) {
    const QPixmap icon = grids_->Pictures().CategoryIcon(index);
    return icon.isNull() ? QImage() : icon.toImage();
  };
  // With a custom policy, the customContextMenuRequested handler below decides what the menu shows
  // before it pops up.
  htmlv->setContextMenuPolicy(Qt::CustomContextMenu);
  pmFilmCard = new QMenu(this);
  QAction* copy = Action("actFilmCardCopyToClipboard");
  pmFilmCard->addAction(copy);
  // The checkable item is the inverse of IsLimitImageCount: checked means the card shows every
  // image.
  pmiShowAllFilmcardImages = pmFilmCard->addAction(Ui("Отображать все изображения"_w));
  pmiShowAllFilmcardImages->setCheckable(true);
  pmFilmCard->addSeparator();
  // Actions that Action() does not find are skipped here, unlike the copy action above, which is
  // added unchecked.
  for (const char* name : {"actFilmCardSaveToFile", "actRecSaveCoverToFile", "actRecSaveDescrToFile"})
    if (QAction* action = Action(name)) pmFilmCard->addAction(action);
  pmFilmCard->addSeparator();
  if (QAction* action = Action("actRecRemoveAllImages")) pmFilmCard->addAction(action);
  // Copies only a non-empty selection, so clicking with nothing selected leaves the clipboard as
  // it was.
  Handle("actFilmCardCopyToClipboard", [this] {
    const std::string text = htmlv->SelectedText();
    if (!text.empty()) QApplication::clipboard()->setText(Ui(text));
  });
  ConnectGuarded(pmiShowAllFilmcardImages, &QAction::triggered, this, [this] {
    // Flips the stored setting, so the choice lasts for later cards too, unlike the card's own
    // "show all images" link.
    Settings->FilmCard.IsLimitImageCount = !Settings->FilmCard.IsLimitImageCount;
    FCardLimitImages = Settings->FilmCard.IsLimitImageCount;
    ShowCurrentFilmCard();
  });
  ConnectGuarded(htmlv, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Enabled only when the card has selected text at the moment the menu opens.
    Action("actFilmCardCopyToClipboard")->setEnabled(!htmlv->SelectedText().empty());
    // Without Settings the item stays unchecked.
    pmiShowAllFilmcardImages->setChecked(Settings && !Settings->FilmCard.IsLimitImageCount);
    pmFilmCard->popup(htmlv->viewport()->mapToGlobal(at));
  });
  // FCardLimitImages is the working flag the card is drawn with; it starts from the setting.
  if (Settings) FCardLimitImages = Settings->FilmCard.IsLimitImageCount;

  // One hint window for both grids; the grids decide when to show or hide it through these
  // callbacks.
  fmHint = new TfmHint(this);
  grids_->OnShowHint = [this](TGrid grid) { ShowHintForGrid(grid); };
  grids_->OnHideHint = [this] { fmHint->hide(); };
}

// ---- The current record ---------------------------------------------------------------------------------

void TfmMain::LoadCurrentRecord(int key) {
  // Cleared first, so a bad key or a missing database leaves an empty record state rather than the
  // previous record's.
  CurrentRecordImages.clear();
  CurrentRecordDescription.clear();
  CurrentRecordCategories.Clear();
  const auto& dataBase = MainDataBase();
  // Keys are slot indices: anything outside 0..SlotCount-1 is rejected.
  if (!dataBase || key < 0 || key >= dataBase->SlotCount()) return;
  // The images on disk, less those a save will delete; the first is the cover.
  TPathList files;
  GetRecordImages(files, key);
  const TPathList& deletions = PendingImageDeletions();
  // Images queued for deletion are left out: 4 files on disk with 1 queued give 3 images, and
  // ImageCount becomes 3.
  for (auto& file : files)
    if (std::find(deletions.begin(), deletions.end(), file) == deletions.end()) CurrentRecordImages.push_back(file);
  SetDerivedValue(*dataBase, key, "ImageCount", static_cast<int>(CurrentRecordImages.size()));
  const std::string description = GetDescription(key);
  // The card gets the description as lines, while IsDescr is judged on the raw text, so
  // whitespace-only text gives 0.
  CurrentRecordDescription = TextLines(description);
  SetDerivedValue(*dataBase, key, "IsDescr", IsBlank(description) ? 0 : 1);
  // Without a category tree the record's categories stay empty.
  if (const auto& tree = CatTree()) {
    tree->UpdateCatLabel(key);
    tree->GetRecordCategories(key, CurrentRecordCategories);
  }
}

void TfmMain::ShowFilmCard(int key) {
  const auto& dataBase = MainDataBase();
  const auto& dataSet = MainDataSet();
  // With the card panel hidden nothing is drawn, and FLastCardHtml keeps the last page shown.
  if (!dataBase || !dataSet || !IsCardPanelShown()) return;
  std::string html;
  TFilmCardOptions options = CurrentFilmCardOptions();
  // No key, an empty view or a deleted record gives an empty page, which is still shown and so
  // blanks the card; categories are passed only when a tree exists.
  if (key >= 0 && dataSet->Count() > 0 && !dataBase->IsDeleted(key))
    html = FilmCardHtmlOf(*dataBase, key, CurrentRecordImages, CurrentRecordDescription,
                          CatTree() ? &CurrentRecordCategories : nullptr, FCardLimitImages, options);
  // Shown again even when the page is the same: its pictures are read anew, so a changed cover shows.
  htmlv->SetImageFolder(FilmCardImageFolder(options));
  // CoverWidthRatio is a percentage: 40 becomes 0.4.
  htmlv->SetCoverRatio(options.FilmCard.CoverWidthRatio / 100.0);
  htmlv->ShowCard(html);
  FLastCardHtml = html;
  // Puts the working flag back to the options' setting once the card is drawn, so an override
  // lasts for this one drawing.
  FCardLimitImages = options.FilmCard.IsLimitImageCount;
}

void TfmMain::ShowCurrentFilmCard() {
  const auto& dataSet = MainDataSet();
  // Without a record to show, the card is cleared instead.
  if (!dataSet || !grids_->IsAttached() || dataSet->Count() == 0) return ClearFilmCard();
  // LoadCurrentRecord must run first: ShowFilmCard draws from the images, description and
  // categories it fills.
  const int key = dataSet->KeyAt(grids_->CurrentRow());
  LoadCurrentRecord(key);
  ShowFilmCard(key);
}

void TfmMain::ClearFilmCard() {
  htmlv->ClearCard();
  FLastCardHtml.clear();
}

// ---- Links of the card ------------------------------------------------------------------------------------

void TfmMain::htmlvHotSpotClick(const std::string& link, bool ctrl) {
  // Without Settings the person search string is empty.
  const std::string personSearch = Settings ? Settings->FilmCard.PersonSearchString : std::string();
  const TCardLink target = ClassifyCardLink(link, ctrl, personSearch);
  switch (target.Kind) {
    case TCardLinkKind::None: return;
    case TCardLinkKind::ShowAllImages: {
      const auto& dataSet = MainDataSet();
      if (!dataSet || dataSet->Count() == 0) return;
      // This card only: the next one is limited again as the setting says.
      FCardLimitImages = false;
      ShowFilmCard(dataSet->KeyAt(grids_->CurrentRow()));
      // Restores the flag to the setting for the cards that follow.
      FCardLimitImages = Settings->FilmCard.IsLimitImageCount;
      // After the redraw, the view jumps to the frames part of the page.
      htmlv->ScrollToAnchor(FilmCardLinkScheme::kFramesAnchor);
      return;
    }
    // A local page link is shown in the card viewer itself, not opened outside.
    case TCardLinkKind::LocalPage: htmlv->ShowPageFile(codepage::PathFromQString(Ui(target.Target))); return;
    case TCardLinkKind::Category:
      // A category link does nothing unless a handler is set.
      if (OnCategoryLink) OnCategoryLink(target.Category);
      return;
    case TCardLinkKind::FieldSearch: SearchByFieldValue(target.Value, target.FieldName); return;
    // Every other kind of link is opened through OpenCardLink.
    default: OpenCardLink(target); return;
  }
}

// Links from outside the card are classified by ClassifyOpenLink, with no Ctrl flag and no person
// search.
void TfmMain::OpenLink(const std::string& target) { OpenCardLink(ClassifyOpenLink(target)); }

// ---- The row hint ---------------------------------------------------------------------------------------

void TfmMain::ShowHintForGrid(TGrid grid) {
  const auto& dataBase = MainDataBase();
  const auto& dataSet = MainDataSet();
  // Both grids are handled through their common item-view base.
  QAbstractItemView* view = grid == TGrid::Table ? static_cast<QAbstractItemView*>(sg)
                                                 : static_cast<QAbstractItemView*>(sgThumb);
  if (!dataBase || !dataSet || !Settings) return;
  const QPoint pointer = QCursor::pos();
  // The cursor is mapped into the grid's viewport; a point outside any row gives an invalid index
  // and row -1 below.
  const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(pointer));
  TRowHintState state;
  state.enabled = Settings->Main.IsShowTableHint;
  const Qt::KeyboardModifiers modifiers = QApplication::queryKeyboardModifiers();
  state.ctrl = modifiers & Qt::ControlModifier;
  state.shift = modifiers & Qt::ShiftModifier;
  state.viewEmpty = dataSet->Count() == 0;
  state.gridFocused = view->hasFocus();
  // The model row is turned into the grid's own row numbering through the selection.
  state.row = index.isValid() ? grids_->Selection().GridRowOf(grid, index.row()) : -1;
  state.rowCount = grids_->Selection().GridRowCount(grid);
  state.topRow = grids_->Selection().TopRow(grid);
  state.visibleRows = grids_->Selection().VisibleRows(grid);
  // Hide and Nothing end here; any other result refreshes the hint's content, and only Show also
  // moves it to the pointer.
  const TRowHintAction action = RowHintAction(state);
  if (action == TRowHintAction::Hide) return fmHint->hide();
  if (action == TRowHintAction::Nothing) return;
  const int key = dataSet->KeyAt(index.row());
  std::vector<TRowHintColumn> columns;
  for (int column = 0; column < dataSet->FieldCount(); ++column)
    columns.push_back({dataSet->Column(column).Values.FieldName, dataSet->GetFieldCaption(column)});
  TPathList images;
  GetRecordImages(images, key);
  TCatList categories;
  if (CatTree()) CatTree()->GetRecordCategories(key, categories);
  // Only the first image, the cover, goes into the hint, or an empty path when the record has
  // none.
  fmHint->ShowRecord(BuildRowHintHtml(*dataBase, key, columns, images.empty() ? std::filesystem::path() : images.front(),
                                      GetDescription(key), CatTree() ? &categories : nullptr,
                                      Settings->Main.IsDisplayEpisodesCountInSerialString));
  if (action != TRowHintAction::Show) return;
  const QPoint gridBottom = view->mapToGlobal(QPoint(0, view->height()));
  const QPoint mainRight = mapToGlobal(QPoint(width(), 0));
  // The hint is placed at the pointer, kept within the bottom of the grid and the right edge of
  // the main window.
  fmHint->ShowAt(pointer, gridBottom.y(), mainRight.x());
}
