#pragma once
// Export into a new catalogue file: the records of Source in order, with their images (renumbered from
// "000.jpg", with thumbnails) and saved descriptions in the new catalogue's "Data" folder.

#include <filesystem>

#include "ExportSourceU.h"
#include "FilmCardExportU.h"

// The new catalogue is written at once (empty) and again at the end, also after a cancel or a failed
// record, so that it holds the records copied so far. Each new record folder is emptied before it is
// filled, so files of an old catalogue kept there never join a record.
TExportResult ExportCatalogueFile(const TExportSource& Source, const std::filesystem::path& Path,
                                  const TExportControl& Control);
