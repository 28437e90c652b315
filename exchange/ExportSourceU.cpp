#include "ExportSourceU.h"

#include <algorithm>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"

namespace fs = std::filesystem;
using codepage::PathText;

std::shared_ptr<const TSDataBase> CopyOfCatalogue(const TSDataBase& DataBase) {
  std::string bytes, reason;
  auto copy = std::make_shared<TSDataBase>();
  if (!DataBase.SaveToMemory(bytes, &reason) || !copy->LoadFromMemory(bytes, &reason))
    throw EInOutError(std::string("Не удалось подготовить данные для экспорта: "_w) + reason);
  copy->FileName = DataBase.FileName;
  return copy;
}

TExportSource MakeExportSource(const TSDataBase& DataBase, const std::vector<int>& Keys,
                               const TPathList& ImageDeletions, const TCatTree* Tree, bool Copy) {
  TExportSource source;
  source.DataBase = Copy ? CopyOfCatalogue(DataBase) : std::shared_ptr<const TSDataBase>(&DataBase, [](auto*) {});
  source.Keys = Keys;
  source.ImageDeletions = ImageDeletions;
  source.HasCategories = Tree != nullptr;
  if (Tree)
    for (int key : Keys) Tree->GetRecordCategories(key, source.Categories[key]);
  return source;
}

TPathList ExportedImagesOf(const TExportSource& Source, int Key) {
  TPathList files, kept;
  ListJpegFiles(files, RecordFolderPath(Source.DataBase->GetFileDir(), Key));
  for (fs::path& file : files)
    if (std::find(Source.ImageDeletions.begin(), Source.ImageDeletions.end(), file) == Source.ImageDeletions.end())
      kept.push_back(std::move(file));
  return kept;
}

std::string RecordFileText(const TSDataBase& DataBase, int Key, const char* Name) {
  return LoadTextFromFile(RecordFolderPath(DataBase.GetFileDir(), Key) / Name);
}

std::string ExportedDescriptionOf(const TSDataBase& DataBase, int Key) {
  std::error_code error;
  if (fs::exists(RecordFolderPath(DataBase.GetFileDir(), Key) / kStagedDescriptionFile, error))
    return RecordFileText(DataBase, Key, kStagedDescriptionFile);
  return RecordFileText(DataBase, Key, kDescriptionFile);
}

std::string TWrittenFiles::FailureText(const std::string& message) const {
  constexpr std::size_t kNamed = 20;
  std::string text = message + "\r\n";
  if (files_.empty()) return text.append("Ни один файл не был записан."_w);
  text += std::string("Записаны файлы ("_w) + std::to_string(files_.size()) + "):";
  for (std::size_t i = 0; i < files_.size() && i < kNamed; ++i) text += "\r\n" + PathText(files_[i]);
  if (files_.size() > kNamed) text += std::string("\r\n... и ещё "_w) + std::to_string(files_.size() - kNamed);
  return text;
}
