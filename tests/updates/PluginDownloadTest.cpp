// Plug-in updates from the loopback server: a good file replaces the old one, which is kept as a backup;
// every refusal leaves the plug-in folder as it was; a new file the plug-in manager refuses gives way to
// the old one again, or goes when there was none; the worker goes on past a refused file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <map>

#include "CodePageU.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "PluginDownloadU.h"
#include "PluginManagerU.h"
#include "SDownloaderU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

const std::string kNew = std::string("NEW PLUG-IN\0BYTES", 17);

std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256).toHex().toStdString();
}

// Every file below the folder with its content.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : "";
  return files;
}

TLoopbackResponse Answer(int status, std::string body) {
  TLoopbackResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

class PluginDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    WriteBytes(folder_ / "vel-karta.kpw", "OLD");
  }
  TPluginDownloadJob Job(const std::string& path, std::string sha = "", std::string fileName = "vel-karta.kpw") {
    return {"vel-karta", server_.Url(path), std::move(fileName), std::move(sha)};
  }
  TTempFolder temp_;
  std::filesystem::path folder_ = temp_ / "Plugins";
  TLoopbackHttpServer server_;
};

}  // namespace

TEST_F(PluginDownload, InstallsAGoodFileAndKeepsTheOldOneAsABackup) {
  server_.Route("/v.kpw", Answer(200, kNew));
  TSDownloader downloader;
  std::uint64_t lastTotal = 0;
  EXPECT_EQ(InstallPlugin(downloader, Job("/v.kpw", Sha256(kNew)), folder_,
                          [&](std::uint64_t, std::uint64_t total) { lastTotal = total; }),
            "");
  EXPECT_EQ(ReadBytes(folder_ / "vel-karta.kpw"), kNew);
  EXPECT_EQ(ReadBytes(folder_ / "vel-karta.kpw.bak"), "OLD");
  EXPECT_EQ(lastTotal, kNew.size());
  EXPECT_EQ(ProgressText(3 * 1024 + 5, 10 * 1024), "3/10 KB");
  // Without a checksum in the list the length alone is checked; a new plug-in needs no old file.
  EXPECT_EQ(InstallPlugin(downloader, Job("/v.kpw", "", "new.kpw"), folder_), "");
  EXPECT_EQ(ReadBytes(folder_ / "new.kpw"), kNew);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "new.kpw.bak"));
}

TEST_F(PluginDownload, RefusalsLeaveThePluginFolderUntouched) {
  TLoopbackResponse truncated = Answer(200, kNew);
  truncated.declaredLength = kNew.size() + 10;
  TLoopbackResponse unannounced = Answer(200, kNew);
  unannounced.framing = TLoopbackResponse::TFraming::UntilClose;
  server_.Route("/missing.kpw", Answer(404, kNew));
  server_.Route("/truncated.kpw", truncated);
  server_.Route("/unannounced.kpw", unannounced);
  server_.Route("/empty.kpw", Answer(200, ""));
  server_.Route("/v.kpw", Answer(200, kNew));
  const std::vector<std::pair<const char*, TPluginDownloadJob>> cases = {
      {"404", Job("/missing.kpw")},
      {"truncated body", Job("/truncated.kpw")},
      {"no announced length", Job("/unannounced.kpw")},
      {"empty body", Job("/empty.kpw")},
      {"bad checksum", Job("/v.kpw", Sha256("other"))},
      {"name leaving the folder", Job("/v.kpw", "", "../vel-karta.kpw")},
      {"name of a sub-folder", Job("/v.kpw", "", "sub/vel-karta.kpw")},
      {"not a plug-in name", Job("/v.kpw", "", "vel-karta.so")},
  };
  const auto before = Snapshot(temp_.path());
  TSDownloader downloader;
  for (const auto& [name, job] : cases) {
    EXPECT_NE(InstallPlugin(downloader, job, folder_), "") << name;
    EXPECT_EQ(Snapshot(temp_.path()), before) << name;
  }
}

// A name the file system cannot take is refused before anything is asked of the server.
TEST_F(PluginDownload, ANameTooLongForTheFileSystemIsRefusedBeforeAnyRequest) {
  server_.Route("/v.kpw", Answer(200, kNew));
  const auto before = Snapshot(temp_.path());
  TSDownloader downloader;
  for (const std::size_t length : {std::size_t(229), std::size_t(252), std::size_t(400)}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(InstallPlugin(downloader, Job("/v.kpw", "", std::string(length, 'a') + ".kpw"), folder_),
              std::string("недопустимое имя файла плагина"_w));
    EXPECT_EQ(Snapshot(temp_.path()), before);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
  // The longest name that fits is installed.
  const std::string longest = std::string(228, 'a').append(".kpw");
  EXPECT_EQ(InstallPlugin(downloader, Job("/v.kpw", "", longest), folder_), "");
  EXPECT_EQ(ReadBytes(folder_ / longest), kNew);
}

// A new file the plug-in manager refuses gives way to the old one, or leaves the folder when it had none;
// the manager's reason goes with it, and nothing else in the folder is touched.
TEST_F(PluginDownload, AFileThePluginManagerRefusesGivesWayToTheOldOneOrGoes) {
  const auto fakes = std::filesystem::path(KADROLIX_FAKE_PLUGINS_DIR);
  const auto good = fakes / "good.kpw";
  std::filesystem::copy_file(good, folder_ / "vel-karta.kpw", std::filesystem::copy_options::overwrite_existing);
  WriteBytes(folder_ / "notes.txt", "notes");
  server_.Route("/v.kpw", Answer(200, "not a shared library"));
  server_.Route("/lacking.kpw", Answer(200, ReadBytes(fakes / "no_search_web.kpw")));
  TSDownloader downloader;
  ASSERT_EQ(InstallPlugin(downloader, Job("/v.kpw"), folder_), "");
  ASSERT_EQ(InstallPlugin(downloader, Job("/lacking.kpw", "", "lacking.kpw"), folder_), "");
  TWebPluginManager manager;
  const std::vector<TRefusedPlugin> refused = ReloadPlugins(manager, folder_, {"vel-karta.kpw", "lacking.kpw"});
  ASSERT_EQ(refused.size(), 2u);
  const auto& lacking = refused[0].FileName == "lacking.kpw" ? refused[0] : refused[1];
  const auto& restored = refused[0].FileName == "lacking.kpw" ? refused[1] : refused[0];
  EXPECT_EQ(restored.FileName, "vel-karta.kpw");
  EXPECT_EQ(restored.Outcome, TRefusedPlugin::Restored);
  EXPECT_EQ(restored.Reason.rfind("файл не является библиотекой"_w, 0), 0u) << restored.Reason;
  EXPECT_EQ(lacking, (TRefusedPlugin{"lacking.kpw", std::string("нет функции SearchWeb"_w), TRefusedPlugin::Removed}));
  EXPECT_EQ(RefusedPluginText(lacking), "плагин не загрузился (нет функции SearchWeb), файл удалён"_w);
  EXPECT_EQ(Snapshot(folder_), (std::map<std::string, std::string>{{"notes.txt", "notes"},
                                                                   {"vel-karta.kpw", ReadBytes(good)}}));
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.GetElem(0).GetFileName(), "vel-karta.kpw");
  // A new file that loads stays.
  TWebPluginManager again;
  EXPECT_EQ(ReloadPlugins(again, folder_, {"vel-karta.kpw"}), std::vector<TRefusedPlugin>{});
  manager.UnloadAll();
}

TEST_F(PluginDownload, TheWorkerGoesOnPastARefusedFileAndReportsBoth) {
  server_.Route("/v.kpw", Answer(200, kNew));
  std::vector<std::string> statuses, installed, failures;
  bool done = false;
  TPluginDownloader::TEvents events;
  events.Status = [&](const std::string& text) { statuses.push_back(text); };
  events.Done = [&](std::vector<std::string> i, std::vector<std::string> f) {
    installed = i;
    failures = f;
    done = true;
  };
  TPluginDownloader worker({Job("/missing.kpw", "", "a.kpw"), Job("/v.kpw", "", "b.kpw")}, folder_, {}, events);
  worker.Start();
  ASSERT_TRUE(WaitFor([&] { return done; }));
  EXPECT_EQ(installed, std::vector<std::string>{"b.kpw"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("vel-karta: ", 0), 0u);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Таймаут"_w);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "a.kpw"));
}
