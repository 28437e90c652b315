/*
 * Applies the film-page values that the web-search settings tick to a record. It writes either
 * straight into a catalogue's database through TRecordWriter, or into a record window's editors
 * through FillEditors. Both ApplyToRecord overloads run the same sequence: collect the image
 * addresses that can be queued, decide whether the old images go (asking the user when needed),
 * take a replacement hold, write the values, then queue the images and empty the web image list.
 * The Page helpers turn page texts into optional values, so an absent or invalid value is skipped
 * rather than written. ComposeDescription and CarriedLinksText build the new description, keeping
 * the old text's file links when the web text replaces it.
 */
#include "ApplyToRecordU.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "HtmlTextU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "TextFormsU.h"
#include "WebImagesU.h"

namespace fs = std::filesystem;

namespace {

using TEditor = IRecordEditorTarget::TEditor;

// Indexed 0..5 in step with UserFieldTicked and page.UserFields; every loop over them uses i < 6.
const std::string_view kUserFieldNames[6] = {"UserField1", "UserField2", "UserField3",
                                             "UserField4", "UserField5", "UserField6"};

// Index must be 0..5; it is not checked.
bool UserFieldTicked(const TWebSettValues& web, int index) {
  const bool ticked[6] = {web.IsSetUserField1, web.IsSetUserField2, web.IsSetUserField3,
                          web.IsSetUserField4, web.IsSetUserField5, web.IsSetUserField6};
  return ticked[index];
}

// The values of the film page that may stand for the record's own: a number or date the page does not
// really hold (a year "1994г", an empty time, no rating item, no IMDB rating) never replaces a good one.
std::optional<int> PageYear(const TFilmPageValues& page) {
  // Example: "1994" gives 1994; "1994г" is not digits only and gives nullopt; "0" also gives
  // nullopt.
  const std::string year = Trim(page.Year);
  const int value = IsDigitsOnly(year) ? IntegerOrZero(year) : 0;
  return value > 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> PageMinutes(const TFilmPageValues& page) {
  try {
    // Malformed time text may throw, and that counts as absent, as does a time of zero minutes.
    const int minutes = TimeTextToMinutes(Trim(page.Time));
    return minutes > 0 ? std::optional<int>(minutes) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The -1 for "nothing selected" fails the range check, so no rating is written.
bool PageHasRating(const TFilmPageValues& page) { return page.Rating >= 0 && page.Rating <= 10; }

std::optional<std::string> PageImdbRating(const TFilmPageValues& page) {
  const std::string text = Trim(page.ImdbRating);
  double rating = 0;
  // The trimmed text itself is returned rather than a reformatted number, so the page's spelling
  // is kept; unparsable text or a rating of 0 gives nullopt.
  return TryStrToFloat(text, rating) && rating > 0 ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<int> PageImdbVotes(const TFilmPageValues& page) {
  // A count that IntegerOrZero reads as 0, or a negative one, counts as absent.
  const int votes = IntegerOrZero(page.ImdbVotes);
  return votes > 0 ? std::optional<int>(votes) : std::nullopt;
}

std::optional<std::string> PagePremiere(const TFilmPageValues& page) {
  if (!page.HasPremiere) return std::nullopt;
  // An unticked picker, or a date that renders as the blank date text, counts as absent.
  const std::string text = DateToDateText(page.Premiere);
  return text == kBlankDateText ? std::nullopt : std::optional<std::string>(text);
}

// Nor does a text the page leaves blank (a film page without actors or a description): writing it would
// erase the record's own.
bool PageHasText(std::string_view text) { return !Trim(text).empty(); }

// The web images that are queued: the selected ones with a full-size address.
std::vector<std::string> ImagesToQueue(const TWebImageList& images) {
  // Selected images without a full-size address are left out; ApplyToRecord compares the result
  // with SelectedCount to report them.
  std::vector<std::string> urls;
  for (int i = 0; i < images.Count(); ++i)
    if (const TWebImage& image = images.GetItem(i); image.Selected && !image.ImageUrl.empty())
      urls.push_back(image.ImageUrl);
  return urls;
}

// Whether the record's old images go: at once when a web image takes their place, else when the user says so;
// unattended they stay (Kept).
bool DeleteOldImages(const TWebSettValues& web, const std::vector<std::string>& queued, bool unattended,
                     bool& kept) {
  // Nothing is deleted unless both settings are on. If any image is queued, the old images go
  // without a question; otherwise an unattended run keeps them and sets kept, and an attended run
  // asks.
  if (!web.IsSetImage || !web.IsDeleteOldImages) return false;
  if (!queued.empty()) return true;
  if (unattended) {
    kept = true;
    return false;
  }
  return Services().MessageBox(std::string("Удалить старые изображения?"_w),
                               std::string("Не выбраны изображения для загрузки\r\n"
                                           "Желаете удалить старые изображения записи?"_w),
                               MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The hold of old images that go for images queued for download, which these carry; 0 when none are queued.
std::uint64_t ReplacementHold(bool deleteImages, const std::vector<std::string>& queued, const TQueueImage& queueImage) {
  // A fresh hold id only when old images go, something is queued and a queue function exists; 0
  // otherwise, which makes the old images go at once.
  return deleteImages && !queued.empty() && queueImage ? NewReplacementId() : 0;
}

void QueueImages(const TWebSettValues& web, int key, const std::vector<std::string>& queued, TWebImageList& images,
                 const TQueueImage& queueImage, std::uint64_t hold) {
  // With images not taken, the web list is left as it is; otherwise it is emptied even when there
  // is no queue function.
  if (!web.IsSetImage) return;
  if (queueImage)
    for (const std::string& url : queued) queueImage(key, url, hold);
  images.Clear();
}

// ---- The catalogue record ------------------------------------------------------------------------------

class TRecordWriter {
 public:
  TRecordWriter(TOpenCatalogue& catalogue, int key, bool isNew, const TApplyToRecordInput& input, bool deleteImages,
                std::uint64_t hold)
      : db_(*catalogue.DataBase), catalogue_(catalogue), key_(key), isNew_(isNew), input_(input),
        deleteImages_(deleteImages), hold_(hold) {}

  // Deletion listing and the description follow the field writes, and EditDate is stamped after
  // all of them.
  void Write() {
    const TWebSettValues& web = input_.Web;
    const TFilmPageValues& page = input_.Page;
    if (web.IsSetFields) WriteFields();
    if (web.IsSetUserField)
      for (int i = 0; i < 6; ++i)
        if (const std::string& text = page.UserFields[static_cast<std::size_t>(i)];
            UserFieldTicked(web, i) && PageHasText(text))
          Put(kUserFieldNames[i], Variant(Trim(text)));
    // A record without a number gets the next free one; a numbered record keeps its number.
    if (Has("NFilm") && db_.IsEmptyValue(key_, "NFilm")) Put("NFilm", Variant(NextFreeNumberOf(db_, "NFilm")));
    GetRecordFolderOf(db_, key_);
    if (deleteImages_) ListOldImagesForDeletion();
    if (web.IsSetDescr) WriteDescription();
    Put("EditDate", Variant(TodayDateText()));
    // Defaults apply only to a record just appended, and an empty default leaves its field
    // untouched.
    if (isNew_) {
      const TRecordWindowSettValues& sett = input_.RecordWindow;
      const std::pair<std::string_view, std::string_view> defaults[] = {
          {"Group", sett.DefGroup}, {"Lang", sett.DefLang}, {"Medium", sett.DefMedium}, {"Quality", sett.DefQuality}};
      for (const auto& [field, value] : defaults)
        if (!value.empty()) Put(field, Variant(value));
    }
  }

 private:
  bool Has(std::string_view field) const { return db_.FieldExists(field); }
  // Fields the database lacks are skipped silently, so every write here depends on the catalogue
  // having that field.
  void Put(std::string_view field, const Variant& value) {
    if (Has(field)) db_.SetValue(key_, field, value);
  }

  // Kept on purpose: a year, time, vote count, premiere or text the film page does not hold leaves the
  // stored value as it is, where writing 0, the blank date or '' would wipe it; in an unattended batch
  // nobody would see the loss.
  void WriteFields() {
    const TWebSettValues& web = input_.Web;
    const TFilmPageValues& page = input_.Page;
    if (web.IsSetName && PageHasText(page.Name)) Put("Name", Variant(page.Name));
    if (web.IsSetOrig && PageHasText(page.OrigName)) Put("OrigName", Variant(page.OrigName));
    if (web.IsSetGenre && PageHasText(page.Genre)) Put("Genre", Variant(Trim(page.Genre)));
    if (const auto year = PageYear(page); web.IsSetYear && year) Put("Year", Variant(*year));
    if (const auto minutes = PageMinutes(page); web.IsSetTime && minutes) Put("Time", Variant(*minutes));
    // The entry date is set to today only when empty, and only when fields are taken at all.
    if (Has("Date") && db_.IsEmptyValue(key_, "Date")) Put("Date", Variant(TodayDateText()));
    if (web.IsSetProducer && PageHasText(page.Producer)) Put("Producer", Variant(page.Producer));
    if (web.IsSetProducedBy && PageHasText(page.ProducedBy)) Put("ProducedBy", Variant(page.ProducedBy));
    if (web.IsSetActors && PageHasText(page.Actors)) Put("Actors", Variant(page.Actors));
    if (web.IsSetRating && PageHasRating(page)) Put("Rating", Variant(page.Rating));
    if (const auto rating = PageImdbRating(page); web.IsSetImdbRating && rating) Put("ImdbRating", Variant(*rating));
    // Votes follow the same IsSetImdbRating tick as the rating itself.
    if (const auto votes = PageImdbVotes(page); web.IsSetImdbRating && votes) Put("ImdbVotes", Variant(*votes));
    if (const auto premiere = PagePremiere(page); web.IsSetPremiere && premiere) Put("Premiere", Variant(*premiere));
  }

  // Images already pending deletion are skipped, so none is listed twice.
  void ListOldImagesForDeletion() {
    TPathList images;
    AppendRecordImagesOf(db_, key_, images);
    TPathList& deletions = catalogue_.Pending.ImageDeletions;
    TPathList going;
    for (const fs::path& image : images)
      if (std::find(deletions.begin(), deletions.end(), image) == deletions.end()) going.push_back(image);
    // With a hold, the old images stay held and ImageCount is recomputed with them counted.
    // Without one, they join the deletions, the count drops to 0 and the grid cover is removed.
    if (hold_ != 0) {
      // Replaced by downloads: until one of those is stored they stay the record's, counted, shown and saved.
      if (!going.empty()) HoldForReplacement(catalogue_.Pending, hold_, key_, going);
      Put("ImageCount", Variant(RecordImageCountOf(db_.GetFileDir(), key_, catalogue_.Pending)));
      return;
    }
    deletions.insert(deletions.end(), going.begin(), going.end());
    Put("ImageCount", Variant(0));
    catalogue_.GridCovers.Remove(key_);
  }

  // A blank web text leaves the stored description and "IsDescr" as they are, rather than deleting it.
  void WriteDescription() {
    const TFilmPageValues& page = input_.Page;
    if (!PageHasText(page.Description)) return;
    const std::string old = GetDescriptionOf(db_, key_);
    const std::string description =
        ComposeDescription(old, page.Description, input_.Web.IsAppendDescription, input_.RecordWindow.FileUrlPosition);
    // An unchanged description is not restaged, but IsDescr is still set to 1.
    if (description != old) SetDescriptionOf(db_, description, key_, catalogue_.Pending.Descriptions);
    Put("IsDescr", Variant(1));
  }

  TSDataBase& db_;
  TOpenCatalogue& catalogue_;
  int key_;
  bool isNew_;
  const TApplyToRecordInput& input_;
  bool deleteImages_;
  std::uint64_t hold_;
};

// ---- The record window ---------------------------------------------------------------------------------

void FillEditors(IRecordEditorTarget& target, const TApplyToRecordInput& input, bool deleteImages, std::uint64_t hold) {
  const TWebSettValues& web = input.Web;
  const TFilmPageValues& page = input.Page;
  // A text the page leaves blank keeps the editor's, as in the catalogue record.
  const auto set = [&target](TEditor editor, const std::string& text) {
    if (PageHasText(text)) target.SetEditorText(editor, text);
  };
  if (web.IsSetFields) {
    if (web.IsSetName) set(TEditor::Name, page.Name);
    if (web.IsSetOrig) set(TEditor::OrigName, page.OrigName);
    if (web.IsSetGenre) set(TEditor::Genre, page.Genre);
    // The year goes back to text through to_string, so "1994г" fills nothing.
    if (const auto year = PageYear(page); web.IsSetYear && year) set(TEditor::Year, std::to_string(*year));
    if (const auto minutes = PageMinutes(page); web.IsSetTime && minutes) set(TEditor::Time, MinutesToTimeText(*minutes));
    if (web.IsSetProducedBy) set(TEditor::ProducedBy, page.ProducedBy);
    if (web.IsSetActors) set(TEditor::Actors, page.Actors);
    if (web.IsSetProducer) set(TEditor::Producer, page.Producer);
    if (web.IsSetRating && PageHasRating(page)) target.SetRating(page.Rating);
    if (const auto rating = PageImdbRating(page); web.IsSetImdbRating && rating) set(TEditor::ImdbRating, *rating);
    if (const auto votes = PageImdbVotes(page); web.IsSetImdbRating && votes) set(TEditor::ImdbVotes, std::to_string(*votes));
    // The page's own date is passed once PagePremiere confirms it is a real one.
    if (web.IsSetPremiere && PagePremiere(page)) target.SetPremiere(page.Premiere);
  }
  // User fields are not gated by IsSetFields; a blank page text keeps the editor's text.
  if (web.IsSetUserField)
    for (int i = 0; i < 6; ++i)
      if (UserFieldTicked(web, i))
        set(static_cast<TEditor>(static_cast<int>(TEditor::UserField1) + i), page.UserFields[static_cast<std::size_t>(i)]);
  GetRecordFolderOf(target.RecordCatalogue(), target.RecordKey());
  if (deleteImages) target.RemoveAllImages(hold);
  // The old text is taken from the editor, so unsaved edits in the window are kept or appended to.
  if (web.IsSetDescr && PageHasText(page.Description))
    target.SetDescriptionText(ComposeDescription(target.DescriptionText(), page.Description, web.IsAppendDescription,
                                             input.RecordWindow.FileUrlPosition));
}

// Key -1 means the input never reached a record.
TApplyToRecordResult Failed(int key) { return {false, key, std::string(kApplyToRecordError)}; }

// A success, with the chosen images that could not be queued counted.
TApplyToRecordResult Written(int key, const TWebSettValues& web, int chosen, std::size_t queued) {
  TApplyToRecordResult result{true, key, {}};
  if (web.IsSetImage) {
    result.ImagesChosen = chosen;
    // Example: 5 chosen and 3 queued gives ImagesNotQueued = 2; with images not taken, both stay
    // 0.
    result.ImagesNotQueued = chosen - static_cast<int>(queued);
  }
  return result;
}

// ---- Description ---------------------------------------------------------------------------------------

// The links of a text as "<a" piece "</a>", in their order.
std::vector<std::string> LinksOf(std::string_view text) {
  std::vector<std::string> links;
  std::string piece, rest, remaining(text);
  // Each found piece is rebuilt with its markers and the search continues in the rest. The loop
  // also stops at the first piece that is blank after trimming, so links after it are not
  // collected.
  while (SplitAtMarkers(remaining, "<a", "</a>", piece, rest) && !Trim(piece).empty()) {
    links.push_back("<a" + piece + "</a>");
    remaining = std::move(rest);
  }
  return links;
}

}  // namespace

bool IsFileLinkAddress(std::string_view address) {
  const std::string a = Trim(address);
  if (StartsWithNoCase(a, "file:")) return true;
  if (a.size() >= 2 && a[0] == '\\' && a[1] == '\\') return true;  // a share of the local network
  if (!a.empty() && a[0] == '/') return a.size() < 2 || a[1] != '/';  // "//host/..." is a web address
  // A drive letter's path.
  return a.size() >= 3 && std::isalpha(static_cast<unsigned char>(a[0])) && a[1] == ':' &&
         (a[2] == '\\' || a[2] == '/');
}

std::string CarriedLinksText(std::string_view old, std::string_view newText) {
  // Seeding with the new text's links stops a link the new text already holds from being repeated;
  // pushing each carried link stops duplicates within Old. Both compare the whole tag text
  // exactly.
  std::vector<std::string> kept = LinksOf(newText);
  std::string links;
  for (std::string& link : LinksOf(old)) {
    if (!IsFileLinkAddress(TagAttribute(link, "href"))) continue;
    if (std::find(kept.begin(), kept.end(), link) != kept.end()) continue;
    links += link + "\r\n";
    kept.push_back(std::move(link));
  }
  return links;
}

// Append example: old "A" and new " B " give "A\r\nB"; a blank old gives "B". Replace example: an
// old file link L with position 0 gives "L\r\n\r\nB", and a nonzero position gives "B\r\nL\r\n".
std::string ComposeDescription(std::string_view old, std::string_view newText, bool append, int fileUrlPosition) {
  const std::string added = Trim(newText);
  if (append) {
    if (added.empty()) return std::string(old);
    return Trim(old).empty() ? added : std::string(old) + "\r\n" + added;
  }
  const std::string links = CarriedLinksText(old, added);
  if (links.empty()) return added;
  return fileUrlPosition != 0 ? added + "\r\n" + links : links + "\r\n" + added;
}

// ---- ApplyToRecord -------------------------------------------------------------------------------------

TApplyToRecordResult ApplyToRecord(TOpenCatalogue& catalogue, TCatalogueEdits& edits, int key, bool isNew,
                                   const TApplyToRecordInput& input, TWebImageList& webImages,
                                   const TQueueImage& queueImage) {
  TSDataBase* db = catalogue.DataBase.get();
  // A null database, a key outside the slots or a deleted record fails with key -1 before anything
  // is written.
  if (!db || key < 0 || key >= db->SlotCount() || db->IsDeleted(key)) return Failed(-1);
  int chosen = 0;
  std::size_t queuedCount = 0;
  bool kept = false;
  try {
    const std::vector<std::string> queued = ImagesToQueue(webImages);
    chosen = webImages.SelectedCount();
    queuedCount = queued.size();
    // The question comes before any write, so a No still lets the fields be written.
    const bool deleteImages = DeleteOldImages(input.Web, queued, input.Unattended, kept);
    const std::uint64_t hold = ReplacementHold(deleteImages, queued, queueImage);
    TRecordWriter writer(catalogue, key, isNew, input, deleteImages, hold);
    // The notice kind follows isNew, so the views add the record rather than refresh it.
    const TCatalogueChange notice{isNew ? TCatalogueChange::TKind::RecordsAdded : TCatalogueChange::TKind::Records, {key}};
    if (edits.IsOpenCatalogue(*db)) {
      // The views follow the notice.
      edits.Change(notice, [&] { writer.Write(); });
    } else {
      // A catalogue no view listens to: marked and its view kept in step here; what was written before a
      // failure is marked all the same.
      catalogue.EnsureNotSaving();
      catalogue.Modified = true;
      writer.Write();
    }
    // Queuing comes after the write, so a failing write leaves the images unqueued and the web
    // list intact.
    QueueImages(input.Web, key, queued, webImages, queueImage, hold);
    // Only a catalogue that no view listens to has its data-set row refreshed here.
    if (!edits.IsOpenCatalogue(*db) && catalogue.DataSet)
      RefreshRecordInDataSet(*db, *catalogue.DataSet, key, input.UseCatFilter, input.CatFilterByChildElements,
                             catalogue.CatTree.get());
  } catch (const std::exception&) {
    // Only std::exception is caught; what was already written stays.
    return Failed(key);
  }
  TApplyToRecordResult result = Written(key, input.Web, chosen, queuedCount);
  result.OldImagesKept = kept;
  return result;
}

TApplyToRecordResult ApplyToRecord(IRecordEditorTarget& target, const TApplyToRecordInput& input,
                                   TWebImageList& webImages, const TQueueImage& queueImage) {
  const int key = target.RecordKey();
  // A window without a record fails before any editor is touched.
  if (key < 0) return Failed(-1);
  int chosen = 0;
  std::size_t queuedCount = 0;
  bool kept = false;
  try {
    const std::vector<std::string> queued = ImagesToQueue(webImages);
    chosen = webImages.SelectedCount();
    queuedCount = queued.size();
    const bool deleteImages = DeleteOldImages(input.Web, queued, input.Unattended, kept);
    const std::uint64_t hold = ReplacementHold(deleteImages, queued, queueImage);
    // The catalogue is not written; the window's own apply stores the editors later.
    FillEditors(target, input, deleteImages, hold);
    QueueImages(input.Web, key, queued, webImages, queueImage, hold);
  } catch (const std::exception&) {
    return Failed(key);
  }
  TApplyToRecordResult result = Written(key, input.Web, chosen, queuedCount);
  result.OldImagesKept = kept;
  return result;
}

std::string ImagesNotQueuedText(const TApplyToRecordResult& result) {
  // Nothing to say when every chosen image was queued.
  if (result.ImagesNotQueued <= 0) return {};
  // The not-queued count leads, followed by the chosen count, e.g. 2 and 5.
  std::string text =
      std::to_string(result.ImagesNotQueued) + std::string(" из "_w) + std::to_string(result.ImagesChosen) +
      std::string(" выбранных изображений не добавлены в очередь загрузки: плагин не нашёл их полноразмерных "
                  "адресов."_w);
  return text;
}
