// The import fuzz targets' properties over their regression corpora: workbook rows given as cell values
// (tests/exchange/data/rows-corpus) and source catalogue files (tests/exchange/data/import-corpus).
#include <gtest/gtest.h>

#include "../../fuzz/CatalogueImportCheck.h"
#include "../../fuzz/ImportRowsCheck.h"
#include "CorpusReplay.h"
#include "TempFolder.h"

TEST(ImportRowsFuzzCorpus, EveryRowIsStoredOrRefusedWithItsPlace) {
  TTempFolder dir;
  ReplayCorpus("exchange/data/rows-corpus",
               [&](const std::string& bytes) { return import_rows_check::CheckRows(bytes, dir.path()); });
}

TEST(CatalogueImportFuzzCorpus, EveryFileIsRefusedOrImportedWhole) {
  TTempFolder dir;
  ReplayCorpus("exchange/data/import-corpus",
               [&](const std::string& bytes) { return catalogue_import_check::CheckImport(bytes, dir.path()); });
}
