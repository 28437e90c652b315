#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QComboBox>
#include <QtTest/QTest>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "EventLoop.h"
#include "ImportTestSupport.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"
#include "fmImportU.h"

namespace fs = std::filesystem;

namespace {
const fs::path kData = fs::path(KADROLIX_TEST_SOURCE_DIR) / "exchange" / "data";

bool LogHas(const TfmImport& window, std::string_view text) {
  return window.redLog->toPlainText().contains(codepage::ToQString(text));
}
}  // namespace

TEST(ImportWindow, ACatalogueJoinsTheOpenOneAndItsSourceStaysByteIdentical) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  {
    auto source = NewCatalogue(dir / "src" / "source.kxb");
    AddRecord(*source->DataBase, "Первый"_w, 3);
    PutImage(source->DataBase->GetFileDir(), 0, "000.jpg", Qt::red);
    PutDescription(source->DataBase->GetFileDir(), 0, "Описание"_w);
    Save(*source->DataBase);
  }
  const auto before = FolderSnapshot(dir / "src");
  CreateNewDataBase(dir / "t" / "target.kxb");
  AddRecord(*MainDataBase(), "Был"_w, 1);
  services->fileAnswers.push_back(dir / "src" / "source.kxb");
  int released = 0, shown = 0;
  TImportHost host;
  host.ReleaseCatalogue = [&] { ++released; };
  host.ShowCatalogue = [&] { ++shown; };
  TfmImport window(nullptr, host);
  window.Prepare();
  EXPECT_TRUE(window.rbImportTypeKadrolix->isChecked());
  EXPECT_FALSE(window.btnNext->isEnabled());
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  ASSERT_TRUE(window.btnNext->isEnabled());
  window.btnNext->click();
  ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
  EXPECT_TRUE(LogHas(window, "Импорт закончен"_w)) << window.redLog->toPlainText().toStdString();
  ASSERT_TRUE(MainDataBase());
  EXPECT_EQ(MainDataBase()->RecordCount(), 2);
  EXPECT_EQ(GetDescriptionOf(*MainDataBase(), 1), "Описание\r\n"_w);
  EXPECT_EQ(PendingNewImages().size(), 1u);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(FolderSnapshot(dir / "src"), before);
}

TEST(ImportWindow, ANewTargetBesideADataFolderIsImportedOnlyWhenTheUserAgrees) {
  TTempFolder dir;
  TScopedOpenCatalogue scope;
  TScopedScriptedServices services;
  CreateNewDataBase(dir / "open" / "open.kxb");
  WriteBytes(dir / "new" / "Data" / "4" / "000.jpg", "kept");
  TfmImport window(nullptr, TImportHost{});
  window.Prepare();
  window.rbImportTypeExcel->setChecked(true);
  window.rbImportToNewDB->setChecked(true);
  services->fileAnswers = {kData / "import.xls", dir / "new" / "films.kxb"};
  QTest::mouseClick(window.lblImportFrom, Qt::LeftButton);
  QTest::mouseClick(window.lblImportTo, Qt::LeftButton);
  window.btnNext->click();  // the advice
  window.btnNext->click();  // the columns: the workbook is read behind the loading window
  ASSERT_TRUE(WaitFor([&] { return window.sgExcel->rowCount() == 6 && window.btnNext->isEnabled(); }));
  window.sgExcel->setCurrentCell(1, 0);
  window.cbExcelFieldName->activated(1);  // Name
  EXPECT_EQ(window.sgExcel->item(0, 0)->text(), codepage::ToQString("Название"_w));
  for (const int answer : {IDNO, IDYES}) {
    services->messageAnswers = {answer};
    window.btnNext->click();
    ASSERT_TRUE(WaitFor([&] { return window.btnCancel->isEnabled(); }));
    ASSERT_TRUE(MainDataBase());
    if (answer == IDNO) {
      EXPECT_TRUE(LogHas(window, "Импорт прерван"_w));
      EXPECT_EQ(MainDataBase()->FileName, dir / "open" / "open.kxb");
      EXPECT_EQ(ReadBytes(dir / "new" / "Data" / "4" / "000.jpg"), "kept");
      window.btnBack->click();  // the columns again: the workbook is read anew, the mapping stays
      ASSERT_TRUE(WaitFor([&] { return window.btnNext->isEnabled(); }));
    } else {
      EXPECT_TRUE(LogHas(window, "Импорт закончен"_w));
      EXPECT_EQ(MainDataBase()->FileName, dir / "new" / "films.kxb");
      EXPECT_EQ(MainDataBase()->RecordCount(), 3);  // the rows with a title in the mapped column
      EXPECT_FALSE(fs::exists(dir / "new" / "Data" / "4"));
    }
  }
}
