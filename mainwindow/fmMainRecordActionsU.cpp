// TfmMain: the record actions (delete, duplicate, copy titles, one disc, random record, the record's
// images, cover, description and card as files, the web search link, the total time), files dropped on
// the window, and the small windows opened from here (image preview, about, support). What the actions do
// to the catalogue lives in RecordActionsU; here they get their keys and the window shows the outcome.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QListView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <random>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DroppedFilesU.h"
#include "ErrorsU.h"
#include "FilmCardExportU.h"
#include "FilmCardU.h"
#include "FilmCardViewerU.h"
#include "ImageProcU.h"
#include "MainTreesU.h"
#include "RecordActionsU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "dmMainU.h"
#include "fmAboutU.h"
#include "fmImagePreviewU.h"
#include "fmLoadingU.h"
#include "fmMainU.h"

namespace fs = std::filesystem;

using codepage::PathText;

void TfmMain::SetUpRecordActions() {
  // Without this, no drag or drop events reach the window.
  setAcceptDrops(true);
  Handle("actRecDelete", [this] { RecDelete(); });
  Handle("actRecDublicate", [this] { RecDublicate(); });
  Handle("actRecCopyNameOrigYear", [this] { RecCopyNameOrigYear(); });
  Handle("actRecOpenDir", [this] {
    // With no current record, opening its folder does nothing.
    const int key = CurrentKey();
    if (key >= 0) ShellOpen(PathText(GetRecordFolder(key)));
  });
  Handle("actRecsGroupToDisk", [this] { RecsGroupToDisk(); });
  Handle("actRecRandom", [this] { RecRandom(); });
  Handle("actRecRemoveAllImages", [this] { RecRemoveAllImages(); });
  Handle("actRecSaveCoverToFile", [this] { RecSaveCoverToFile(); });
  Handle("actRecSaveDescrToFile", [this] { RecSaveDescrToFile(); });
  Handle("actFilmCardSaveToFile", [this] { FilmCardSaveToFile(); });
  Handle("actRecSearchGoogle", [this] { RecSearchWeb(); });
  Handle("actGetTotalTime", [this] { GetTotalTimeMessage(); });
  Handle("actProgAbout", [this] { TfmAbout::Execute(this); });
  Handle("actProgDonate", [this] { TfmDonate::Execute(this); });
  // The cover and the description can be saved only when the record has them.
  connect(pmFilmCard, &QMenu::aboutToShow, this, [this] {
    GuardSlot([&] {
      UpdateControls();
      // Keeps what UpdateControls decided and also requires the record to have at least one image.
      Action("actRecSaveCoverToFile")->setEnabled(Action("actRecSaveCoverToFile")->isEnabled() &&
                                                  !CurrentRecordImages.empty());
      Action("actRecSaveDescrToFile")->setEnabled(Action("actRecSaveDescrToFile")->isEnabled() &&
                                                  !CurrentRecordDescription.empty());
    });
  });
  // Clicks on card images are handled inside GuardSlot.
  htmlv->OnImageClicked = [this](const std::string& source) { GuardSlot([&] { CardImageClicked(source); }); };
  BuildGridMenus();
}

void TfmMain::BuildGridMenus() {
  // A name adds that action, "" a separator, "+cat" the item that opens the menu of categories; a
  // sub-menu is given by its title and its names.
  struct TItem {
    const char* name;
    const char* caption = nullptr;  // a caption of this menu's own
  };
  // Items are added in order; names that Action() cannot find are skipped.
  const auto fill = [this](QMenu* menu, std::initializer_list<TItem> items) {
    for (const TItem& item : items) {
      const std::string_view name = item.name;
      if (name.empty()) {
        menu->addSeparator();
      } else if (name == "+cat") {
        QAction* add = menu->addAction(codepage::ToQString(std::string("Добавить в категорию..."_w)));
        // Opens the category menu at the cursor, and does nothing if there are no trees or no such
        // menu.
        ConnectGuarded(add, &QAction::triggered, this, [this] {
          if (trees_ && trees_->AddToCategoryMenu()) trees_->AddToCategoryMenu()->popup(QCursor::pos());
        });
        // Checked again each time the menu opens: it needs a category tree and a catalogue that is
        // not read-only.
        connect(menu, &QMenu::aboutToShow, add, [this, add] {
          add->setEnabled(CatTree() && !(commands_ && commands_->ReadOnlyMode()));
        });
      } else if (QAction* action = Action(name)) {
        if (item.caption) {
          // The same command under another caption: a twin action that triggers it and follows its state.
          QAction* twin = menu->addAction(codepage::ToQString(item.caption));
          // The twin forwards its trigger; its enabled state is copied from the real action only
          // when the menu opens.
          connect(twin, &QAction::triggered, action, &QAction::trigger);
          connect(menu, &QMenu::aboutToShow, twin, [action, twin] { twin->setEnabled(action->isEnabled()); });
        } else {
          menu->addAction(action);
        }
      }
    }
  };
  // A sub-menu is added even if none of its actions are found.
  const auto subMenu = [this](QMenu* menu, std::string_view title, std::initializer_list<const char*> names) {
    QMenu* sub = menu->addMenu(codepage::ToQString(title));
    for (const char* name : names)
      if (QAction* action = Action(name)) sub->addAction(action);
  };
  auto* pmTable = new QMenu(this);
  pmTable->setObjectName("pmTable");
  fill(pmTable, {{"actRecAdd"}, {"actRecEdit"}, {"actRecDelete"}, {""}, {"actRecDublicate"}, {"actRecsGroupToDisk"},
                 {"actRecGroupEditField"}, {""}, {"+cat"}});
  subMenu(pmTable, std::string("Убрать из категории"_w), {"actDelRecsFromCurrentCat", "actSGDelFromAllCats"});
  fill(pmTable, {{"actRecFindInCatTree"}, {""}});
  subMenu(pmTable, std::string("Выбор"_w), {"actRecSelectAll", "actRecInvertSelection"});
  fill(pmTable, {{"actRecCopyNameOrigYear"}, {"actRecOpenDir"}, {""}, {"actWebSearch"}, {"actRecSearchGoogle"},
                 {"actExport"}, {"actRecSetDebtor"}});

  auto* pmSG = new QMenu(this);
  pmSG->setObjectName("pmSG");
  // Held in locals so that the c_str pointers stay valid while fill reads them.
  const std::string create("Создать запись"_w);
  const std::string exportGrid("Экспорт содержимого таблицы"_w);
  fill(pmSG, {{"actRecAdd", create.c_str()}, {"actRecEdit"}, {"actRecDelete"}, {""}, {"actRecDublicate"},
              {"actRecGroupEditField"}, {"actRecsGroupToDisk"}, {""}});
  subMenu(pmSG, std::string("Выбор"_w), {"actRecSelectAll", "actRecInvertSelection"});
  fill(pmSG, {{"actRecCopyNameOrigYear"}, {"actRecOpenDir"}});
  subMenu(pmSG, std::string("Категории"_w), {"actDelRecsFromCurrentCat", "actSGDelFromAllCats", "actRecFindInCatTree"});
  fill(pmSG, {{""}, {"actWebSearch"}, {"actRecSearchGoogle"}, {"actExport", exportGrid.c_str()}, {""},
              {"actRecSetDebtor"}});

  // pmTable belongs to the table grid sg, pmSG to the thumbnail grid sgThumb.
  for (const auto& [gridView, gridMenu] : {std::pair<QAbstractItemView*, QMenu*>{sg, pmTable}, {sgThumb, pmSG}}) {
    QAbstractItemView* view = gridView;  // clang 14 captures no structured bindings
    QMenu* menu = gridMenu;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(view, &QWidget::customContextMenuRequested, this, [this, view, menu](const QPoint& at) {
      // Action states are refreshed before the menu appears.
      UpdateControls();
      menu->popup(view->viewport()->mapToGlobal(at));
    });
  }
}

bool TfmMain::CanEditRecords() const {
  // Editing needs an open database and view, attached grids, no running command, no drop or
  // deletion job, and a writable catalogue.
  return MainDataBase() && MainDataSet() && grids_->IsAttached() && !(commands_ && commands_->IsBusy()) && !drop_ &&
         !deletion_ && !(commands_ && commands_->ReadOnlyMode());
}

std::vector<int> TfmMain::MarkedKeys() const {
  // The marked records are the selection or, with nothing selected, the current record; the result
  // is empty if there is neither.
  std::vector<int> keys = grids_->SelectedKeys().Keys();
  if (keys.empty()) {
    const int key = CurrentKey();
    if (key >= 0) keys.push_back(key);
  }
  return keys;
}

int TfmMain::CurrentKey() const {
  const auto& dataSet = MainDataSet();
  const auto& dataBase = MainDataBase();
  if (!dataBase || !dataSet || !grids_->IsAttached() || dataSet->Count() == 0) return -1;
  const int key = dataSet->KeyAt(grids_->CurrentRow());
  // A deleted current record counts as none.
  return key >= 0 && !dataBase->IsDeleted(key) ? key : -1;
}

void TfmMain::DeleteRecordEverywhere(int key) {
  ::DeleteRecordEverywhere(key, [this](int deleted) {
    if (trees_)
      trees_->RemoveRecordEverywhere(deleted);
    else if (const auto& tree = CatTree())
      tree->RemoveRecordEverywhere(deleted);
  });
}

void TfmMain::RecDelete() {
  if (!CanEditRecords() || MainDataSet()->Count() == 0) return;
  const std::vector<int> keys = MarkedKeys();
  if (keys.empty()) return;
  // The record to show afterwards and the scroll position are taken before the question, while the
  // grid is unchanged.
  const int showAfter = RecordBeforeFirst(*MainDataSet(), keys);
  const int topRow = sg->verticalScrollBar()->value();
  // Only Yes goes on; any other answer cancels.
  if (Services().MessageBox(std::string("Удаление записей"_w), DeleteRecordsQuestion(*MainDataBase(), keys),
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  StartRecordDeletion(keys, showAfter, topRow);
}

void TfmMain::DeleteRecords(const TRecordDeletionOutcome& outcome) {
  // The whole deletion is a single RecordsDeleted change carrying the outcome's keys.
  CatalogueEdits().Change({TCatalogueChange::TKind::RecordsDeleted, outcome.Keys}, [&] {
    DeleteRecordsOfCatalogue(outcome, [this](const std::vector<int>& keys) {
      if (trees_)
        trees_->RemoveDeletedRecords(keys);
      else if (const auto& tree = CatTree())
        for (int key : keys) tree->RemoveRecordEverywhere(key);
    });
  });
}

// The progress window holds the input while the job runs; the records go when it is over, if the catalogue
// is still the one they belong to (else the job's files are put back).
void TfmMain::StartRecordDeletion(const std::vector<int>& keys, int showAfter, int topRow) {
  const TRecordDeletionInput input = RecordDeletionInputOf(*MainDataBase(), keys);
  // If the input keeps no keys, no job is started.
  if (input.Keys.empty()) return;
  deletion_ = std::make_unique<TRecordDeletionJob>(input, [this, input, showAfter, topRow](TRecordDeletionOutcome& done) {
    // Returning false declines the outcome when the catalogue has changed meanwhile.
    if (!RecordDeletionStillApplies(input, MainDataBase().get())) return false;
    // The grids show the view again from the notice, on the record shown after the deleted ones.
    Settings->Main.ActiveRecordKey = showAfter;
    DeleteRecords(done);
    // The old scroll position is clamped to the new range: 120 with a maximum of 90 gives 90.
    sg->verticalScrollBar()->setValue(std::min(topRow, sg->verticalScrollBar()->maximum()));
    return true;
  });
  // The progress window, connected first, is gone before anything is shown.
  TfmLoading::WatchJob(this, deletion_->Job(), std::string("Удаление записей"_w), true);
  // A cancelled job shows no error; the job is dropped before any message.
  ConnectGuarded(&deletion_->Job(), &TJob::Finished, this, [this](const std::string& error) {
    const bool cancelled = deletion_->Job().WasCancelled();
    // Dropping the job lets CanEditRecords allow editing again.
    deletion_.reset();
    UpdateControls();
    if (!cancelled && !error.empty())
      Services().MessageBox(std::string("Удаление записей"_w), error, MB_OK | MB_ICONERROR);
  });
  deletion_->Job().Start();
  // Called after Start so the record actions are disabled while the job runs.
  UpdateControls();
}

void TfmMain::RecDublicate() {
  if (!CanEditRecords() || MainDataSet()->Count() == 0) return;
  const int source = CurrentKey();
  if (source < 0) return;
  int copy = -1;
  {
    // The wait cursor covers the copy and the selection of it.
    TWaitCursor wait;
    {
      // The notice waits until the copy is the record to show: the grids then select it and draw its card
      // once, instead of the source's card first.
      TCatalogueEdits::TBatch batch(CatalogueEdits());
      copy = DuplicateRecordOfCatalogue(source);
      // A failed copy returns here; the batch and the wait cursor end as their scopes close.
      if (copy < 0) return;
      Settings->Main.ActiveRecordKey = copy;
    }
    // The copy becomes the current record if it is not already, and the selection shrinks to its
    // row.
    if (CurrentKey() != copy) SelectRecordByKey(copy);
    grids_->SelectedKeys().SelectOnly(grids_->CurrentRow());
  }
  UpdateControls();
  // The record window opens from the next turn of the loop: the window shows the copy first, and the wait
  // is cut in two.
  QTimer::singleShot(0, this, [this, copy] {
    GuardSlot([&] {
      // The editor opens only if the copy is still the current record when the timer fires.
      if (CurrentKey() == copy) Action("actRecEdit")->trigger();
    });
  });
}

void TfmMain::RecCopyNameOrigYear() {
  // When the card has the focus, its selected text is copied instead of the titles.
  if (htmlv->hasFocus() || (htmlv->focusProxy() && htmlv->focusProxy()->hasFocus())) {
    const std::string text = htmlv->SelectedText();
    if (!text.empty()) QApplication::clipboard()->setText(codepage::ToQString(text));
    return;
  }
  const auto& dataSet = MainDataSet();
  if (!MainDataBase() || !dataSet || dataSet->Count() == 0) return;
  // The setting chooses the file-name form of the titles.
  const bool fileTitles = Settings && Settings->Main.IsPrepareRecsNamesForOSOnCopy;
  QApplication::clipboard()->setText(codepage::ToQString(TitlesText(*MainDataBase(), MarkedKeys(), fileTitles)));
}

void TfmMain::RecsGroupToDisk() {
  if (!CanEditRecords() || MainDataSet()->Count() == 0) return;
  const std::vector<int> keys = MarkedKeys();
  // The marked keys, or the current record alone, are put on one disc.
  GroupRecordsToDisc(keys);
}

void TfmMain::RecRandom() {
  const auto& dataSet = MainDataSet();
  if (!dataSet || !grids_->IsAttached() || dataSet->Count() == 0) return;
  // Seeded once and kept for the whole run of the program.
  static std::mt19937 generator{std::random_device{}()};
  // The view has at least one row here, so the range is valid: 10 rows give 0..9.
  std::uniform_int_distribution<int> rows(0, dataSet->Count() - 1);
  const int row = rows(generator);
  // The selection becomes this row alone before the grid moves to it.
  grids_->SelectedKeys().SelectOnly(row);
  SelectRow(row);
}

void TfmMain::RecRemoveAllImages() {
  if (!CanEditRecords()) return;
  const int key = CurrentKey();
  if (key < 0) return;
  // Only OK goes on.
  if (Services().MessageBox(std::string("Удаление изображений"_w),
                            std::string("Удалить все изображения записи "_w) + GetRecordTitle(*MainDataBase(), key),
                            MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  // The record's images as currently known are passed along with its key.
  RemoveAllImagesOfRecord(key, CurrentRecordImages);
}

void TfmMain::RecSaveCoverToFile() {
  const int key = CurrentKey();
  if (key < 0 || CurrentRecordImages.empty()) return;
  // The first image is the cover.
  const fs::path cover = CurrentRecordImages.front();
  fs::path file = codepage::PathFromQString(codepage::ToQString(GetRecordFileTitle(*MainDataBase(), key, 250) + ".jpg"));
  if (!Services().SaveFileDialog(std::string("Сохранить обложку в файл"_w), std::string("JPG-файл (*.jpg)|*.jpg|Все файлы (*.*)|*.*"_w), file))
    return;
  // A name with no extension gets ".jpg"; a name with another extension keeps it.
  if (file.extension().empty()) file += ".jpg";
  ConvertImageToJpeg(cover, file);
}

void TfmMain::RecSaveDescrToFile() {
  const int key = CurrentKey();
  if (key < 0 || CurrentRecordDescription.empty()) return;
  // The description lines are joined into plain text before the dialog opens.
  const std::string text = DescriptionPlainText(CurrentRecordDescription);
  fs::path file = codepage::PathFromQString(codepage::ToQString(GetRecordFileTitle(*MainDataBase(), key, 250) + ".txt"));
  if (!Services().SaveFileDialog(std::string("Сохранить описание в файл"_w),
                                 std::string("Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_w), file))
    return;
  // A name with no extension gets ".txt".
  if (file.extension().empty()) file += ".txt";
  SaveTextToFile(text, file);
}

void TfmMain::FilmCardSaveToFile() {
  const int key = CurrentKey();
  if (key < 0) return;
  fs::path file =
      codepage::PathFromQString(codepage::ToQString(GetRecordFileTitle(*MainDataBase(), key, 245) + ".html"));
  if (!Services().SaveFileDialog(std::string("Сохранить карту фильма в файл"_w), std::string("HTML-файл (*.html)|*.html|Все файлы (*.*)|*.*"_w),
                                 file))
    return;
  // A name with no extension gets ".html".
  if (file.extension().empty()) file += ".html";
  // The export source covers only this record and leaves out images queued for deletion.
  TExportSource source = MakeExportSource(*MainDataBase(), {key}, PendingImageDeletions(), CatTree().get());
  source.CardOptions = CurrentFilmCardOptions();
  source.Image = Settings->Image;
  TWrittenFiles written;
  const std::string error =
      SaveFilmCardToFile(source, key, file, fs::path(file.filename().native() + ".files"), written);
  // An error from saving is thrown as an Exception.
  if (!error.empty()) throw Exception(error);
}

void TfmMain::RecSearchWeb() {
  const int key = CurrentKey();
  if (key < 0) return;
  const TSDataBase& db = *MainDataBase();
  const auto text = [&](std::string_view field) {
    // A field the catalogue lacks gives empty text.
    return db.FieldExists(field) ? db.GetValue(key, field).AsString() : std::string();
  };
  ShellOpen(WebSearchAddress(text("Name"), text("OrigName")));
}

void TfmMain::GetTotalTimeMessage() {
  const auto& dataSet = MainDataSet();
  const auto& dataBase = MainDataBase();
  if (!dataSet || !dataBase) return;
  // The first argument is true when the view's filter has groups.
  Services().ShowMessage(TotalTimeMessage(dataSet->Filter().GroupCount() > 0, GetDataSetTime(dataSet.get()),
                                          GetTotalTime(dataBase.get())));
}

void TfmMain::ShowImagePreview(const TPathList& files, int start) {
  if (files.empty()) return;
  // When PreviewShown is set, the viewer is built here and handed to that callback instead of
  // being run by Execute.
  if (PreviewShown) {
    TfmImagePreview viewer(this);
    viewer.ShowImages(files, start);
    PreviewShown(viewer);
    return;
  }
  TfmImagePreview::Execute(this, files, start);
}

void TfmMain::CardImageClicked(const std::string& source) {
  const TCardImage image = ClassifyCardImage(source);
  // Only clicks on file images count, and only while the record has images.
  if (image.Kind != TCardImageKind::File || CurrentRecordImages.empty()) return;
  const fs::path clicked = CardSourceFile(image.Name).lexically_normal();
  int start = 0;
  for (std::size_t i = 0; i < CurrentRecordImages.size(); ++i) {
    // Matched by normalized path or else by file name alone; with no match the preview starts at
    // the first image.
    if (CurrentRecordImages[i].lexically_normal() == clicked ||
        CurrentRecordImages[i].filename() == clicked.filename()) {
      start = static_cast<int>(i);
      break;
    }
  }
  ShowImagePreview(CurrentRecordImages, start);
}

// ---- Dropped files --------------------------------------------------------------------------------------

// The files are stored by a job off the UI thread while the progress window holds the input; the record
// takes them once the job is over, if it is still there (else the stored pictures are removed again).
void TfmMain::DropFiles(const std::vector<fs::path>& files) {
  if (!CanEditRecords() || MainDataSet()->Count() == 0 || files.empty()) return;
  const int key = CurrentKey();
  if (key < 0 || MainDataBase()->GetFileDir().empty()) return;
  const TDropTarget target = TDropTarget::Of(*MainDataBase(), key);
  // The failures are shared by the completion callback, which fills them, and the Finished
  // handler, which reports them.
  auto failures = std::make_shared<std::vector<std::string>>();
  drop_ = std::make_unique<TDropJob>(DropInputOf(key, files), [this, target, failures](TDropOutcome& outcome) {
    if (!target.StillThere(MainDataBase().get())) return false;
    TPathList images;
    TTextList description;
    // If the target is still the current record, its lists are updated in place so the window
    // shows the new files; otherwise throwaway lists are used.
    const bool current = CurrentKey() == target.Key;
    TDropResult result = TakeDroppedFiles(target.Key, outcome, current ? CurrentRecordImages : images,
                                          current ? CurrentRecordDescription : description);
    *failures = std::move(result.Failures);
    return true;
  });
  // The progress window, connected first, is gone before anything is shown.
  TfmLoading::WatchJob(this, drop_->Job(), std::string("Добавление файлов"_w));
  ConnectGuarded(&drop_->Job(), &TJob::Finished, this, [this, failures](const std::string& error) {
    const bool cancelled = drop_->Job().WasCancelled();
    drop_.reset();
    UpdateControls();
    std::string text = cancelled ? std::string() : error;
    // Joined with CRLF: the error "A" with the failure "B" gives "A\r\nB"; failures are listed
    // even after a cancel.
    for (const std::string& failure : *failures) text += (text.empty() ? "" : "\r\n") + failure;
    if (!text.empty()) Services().MessageBox(std::string(kApplicationTitle), text, MB_OK | MB_ICONWARNING);
  });
  drop_->Job().Start();
  UpdateControls();
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted, and only while records can be edited.
  if (event->mimeData()->hasUrls() && CanEditRecords()) event->acceptProposedAction();
}

void TfmMain::dropEvent(QDropEvent* event) {
  std::vector<fs::path> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(codepage::PathFromQString(url.toLocalFile()));
  // The drop is accepted even when none of its files are kept.
  event->acceptProposedAction();
  GuardSlot([&] { DropFiles(files); });
}
