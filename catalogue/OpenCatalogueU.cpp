#include "OpenCatalogueU.h"

#include <utility>

#include "CategoryTreeU.h"
#include "FilterU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"

void TPendingFileChanges::Clear() {
  ImageDeletions.clear();
  NewImages.clear();
  Descriptions.clear();
  DescriptionDeletions.clear();
}

TOpenCatalogue::TOpenCatalogue() = default;

TOpenCatalogue::~TOpenCatalogue() {
  CatTree.reset();
  FilterStore.reset();
  DataSet.reset();
  DataBase.reset();
}

namespace {
std::unique_ptr<TOpenCatalogue>& Current() {
  static std::unique_ptr<TOpenCatalogue> current = std::make_unique<TOpenCatalogue>();
  return current;
}
thread_local TOpenCatalogue* handedToThisThread = nullptr;
}  // namespace

TOpenCatalogue& OpenCatalogue() { return handedToThisThread ? *handedToThisThread : *Current(); }

TOpenCatalogueOnThisThread::TOpenCatalogueOnThisThread(TOpenCatalogue& catalogue)
    : previous_(std::exchange(handedToThisThread, &catalogue)) {}

TOpenCatalogueOnThisThread::~TOpenCatalogueOnThisThread() { handedToThisThread = previous_; }

std::unique_ptr<TOpenCatalogue> ReplaceOpenCatalogue(std::unique_ptr<TOpenCatalogue> next) {
  if (!next) next = std::make_unique<TOpenCatalogue>();
  return std::exchange(Current(), std::move(next));
}
