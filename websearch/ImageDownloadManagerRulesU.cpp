/*
 * Builds the Windows-1251 texts of the image-download queue and a Qt table model over it. The
 * model keeps its own copies of the downloader's group views and of the titles from the title
 * callback; Refresh renews both, and rowCount and data read only those copies.
 */
#include "ImageDownloadManagerRulesU.h"

#include "CodePageQtU.h"
#include "CodePageU.h"

std::string QueuedImagesText(int images) { return std::string("Изображений в очереди: "_w) + std::to_string(images); }

std::string DoneRatioText(int percent) {
  // A negative percent, such as ProgressPercent's -1 for an empty queue, gives the finished text.
  if (percent < 0) return std::string("Все загрузки завершены"_w);
  return std::string("Загружено: "_w) + std::to_string(percent) + "%";
}

std::string GroupImagesText(const TImageGroupView& group) {
  std::string text = std::string("Изображений: "_w) + std::to_string(group.Done) + "/" + std::to_string(group.Count);
  if (group.Failed > 0) text += std::string(" (Ошибок: "_w) + std::to_string(group.Failed) + ")";
  return text;
}

std::string DownloadStatusText(int percent, int images) {
  // Zero or fewer images give an empty text, whatever the percent.
  if (images <= 0) return {};
  return std::to_string(percent) + "% (" + std::to_string(images) + ")";
}

std::string PauseButtonCaption(bool paused) { return std::string(paused ? "Старт"_w : "Пауза"_w); }

TImageGroupsModel::TImageGroupsModel(const TImageDownloader& downloader, TTitle title, QObject* parent)
    : QAbstractTableModel(parent), downloader_(downloader), title_(std::move(title)) {
  Refresh();
}

void TImageGroupsModel::Refresh() {
  std::vector<TImageGroupView> rows = downloader_.Snapshot();
  // Rows count as the same by their number alone: one group leaving and another arriving between
  // refreshes also takes this path.
  if (rows.size() == rows_.size()) {
    // Same rows: only what they show changes, so the current row stays where it is.
    rows_ = std::move(rows);
    // Counts are equal here, so titles_ already has one slot per row.
    for (std::size_t i = 0; i < rows_.size(); ++i) titles_[i] = title_ ? title_(rows_[i].RecordKey) : std::string();
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  // rows_ and titles_ change only between begin and end, so views never read them half rebuilt.
  beginResetModel();
  rows_ = std::move(rows);
  titles_.assign(rows_.size(), {});
  for (std::size_t i = 0; i < rows_.size(); ++i) titles_[i] = title_ ? title_(rows_[i].RecordKey) : std::string();
  endResetModel();
}

int TImageGroupsModel::KeyAt(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].RecordKey : -1;
}

int TImageGroupsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TImageGroupsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TImageGroupsModel::data(const QModelIndex& index, int role) const {
  // Only the display role has data; any other role, or a cell outside the 3 columns, gives an
  // empty QVariant.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= 3 || role != Qt::DisplayRole) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (index.column()) {
    case 0:
      // Numbered from 1: row 0 shows 1.
      return index.row() + 1;
    case 1:
      return codepage::ToQString(titles_[row]);
    default:
      return codepage::ToQString(GroupImagesText(rows_[row]));
  }
}
