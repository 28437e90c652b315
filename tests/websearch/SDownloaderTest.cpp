// The HTTP client against the loopback server: the request each mode sends, the bytes and events it
// delivers, error pages, broken and refused transfers, aborts and cancel tokens, time-outs, the proxy and
// its credentials, redirects, and the address rules.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "EventLoop.h"
#include "JobU.h"
#include "LoopbackHttpServer.h"
#include "PageDownloadU.h"
#include "SDownloaderU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "../../fuzz/HttpAnswerCheck.h"
#include "CorpusReplay.h"

namespace {

using namespace std::chrono_literals;
using TFraming = TLoopbackResponse::TFraming;

// total is the announced length, 0 when there is none, and received is the running count. Equality
// and printing let whole event sequences be compared with EXPECT_EQ.
struct TProgress {
  std::uint32_t total, received;
  bool operator==(const TProgress&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TProgress& p) { return out << p.total << '/' << p.received; }

// What a download reported, in order.
struct TEvents {
  std::vector<TProgress> progress;
  std::vector<std::string> order;  // "progress", "error", "complete" as they came (runs of progress once)
  // The handlers capture this, so the fixture reassigns its member in place and attaches again.
  // Attaching again also puts the recording handlers back after a test replaced one of them.
  void Attach(TSDownloader& d) {
    d.OnDownloadProgress = [this](TSDownloader&, std::uint32_t total, std::uint32_t received) {
      progress.push_back({total, received});
      // A run of progress calls is recorded once in order, so order reads the same however many
      // chunks came.
      if (order.empty() || order.back() != "progress") order.push_back("progress");
    };
    d.OnDownloadError = [this](TSDownloader&) { order.push_back("error"); };
    d.OnDownloadComplete = [this](TSDownloader&) { order.push_back("complete"); };
  }
  bool HadError() const { return std::find(order.begin(), order.end(), "error") != order.end(); }
};

std::string AllBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Each run of 256 bytes holds every byte value, zero included, because 7 and 256 share no
  // factor, and the i / 256 term shifts each block. For example, i = 1 gives 7 and i = 256 gives
  // 1793 & 0xFF = 1. A dropped or repeated block therefore changes the content.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Only status and body are set; the framing and everything else keep TLoopbackResponse's defaults.
TLoopbackResponse Page(std::string body, int status = 200) {
  TLoopbackResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// This is standard Base64 with '=' padding, used to build the Proxy-Authorization value the proxy
// must receive. A final group of one byte gives two letters and "==", a group of two gives three
// letters and "=".
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The request line and the header names in the order they were sent.
std::string RequestLine(const TLoopbackRequest& request) { return request.raw.substr(0, request.raw.find("\r\n")); }

class Downloader : public ::testing::Test {
 protected:
  void SetUp() override {
    // ClearCookies is static, so the cookie store is shared by all downloaders and would otherwise
    // carry cookies from an earlier test into this one.
    TSDownloader::ClearCookies();
    events.Attach(d);
  }
  // Readies D for one more download: the events recorded afresh, the mode, the target and the address.
  void Prepare(bool saveToFile, const std::filesystem::path& fileName, std::string url) {
    events = {};
    events.Attach(d);
    d.SaveToFile = saveToFile;
    d.FileName = fileName;
    d.Url = std::move(url);
  }

  // Members are destroyed in reverse order, so d and events go before server stops.
  TLoopbackHttpServer server;
  TSDownloader d;
  TEvents events;
  TTempFolder folder;
};

// ---------------------------------------------------------------------------------------- request shape

TEST_F(Downloader, EachModeSendsItsRequestShape) {
  server.Route("/page", Page("ok"));
  struct TCase {
    bool saveToFile;
    const char* requestLine;
    std::optional<std::string> accept;
  } cases[] = {
      {false, "GET /page?id=7 HTTP/1.1", std::string(TSDownloader::kTextAccept)},
      {true, "GET /page?id=7 HTTP/1.0", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.saveToFile ? "file mode" : "text mode");
    // Counting before each download checks that exactly one new request arrives per mode.
    const std::size_t before = server.RequestCount();
    d.SaveToFile = c.saveToFile;
    d.FileName = folder / "page.bin";
    d.Url = server.Url("/page?id=7");
    d.Referer = "http://referrer.example/list";
    d.Download();
    ASSERT_EQ(server.RequestCount(), before + 1);
    const TLoopbackRequest request = server.Requests().back();
    EXPECT_EQ(RequestLine(request), c.requestLine);
    EXPECT_EQ(request.Header("Host"), server.Authority());
    EXPECT_EQ(request.Header("User-Agent"), std::string(TSDownloader::kBrowserAgent));
    EXPECT_EQ(request.Header("Referer"), "http://referrer.example/list");
    EXPECT_EQ(request.Header("Accept"), c.accept);
    // Nothing asks for an encoded body or sends credentials or cookies, so the body arrives as it
    // was served.
    for (const char* absent : {"Cookie", "Authorization", "Proxy-Authorization", "Accept-Encoding"})
      EXPECT_EQ(request.HeaderCount(absent), 0) << absent;
    EXPECT_FALSE(events.HadError());
  }
}

TEST_F(Downloader, NoReferrerHeaderWithoutAReferrer) {
  server.Route("/", Page("root"));
  d.Url = server.Url("");  // scheme and host only: the root is asked for
  d.Download();
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET / HTTP/1.1");
  EXPECT_EQ(server.Requests()[0].HeaderCount("Referer"), 0);
  EXPECT_EQ(d.Text, "root");
}

TEST_F(Downloader, ExtraHeaderLinesBecomeHeadersAndCookies) {
  server.Route("/h", Page("ok"));
  struct TCase {
    const char* header;
    std::vector<std::pair<const char*, std::optional<std::string>>> expected;
  } cases[] = {
      {"X-One: 1\r\nCookie: a=b\r\nx-one: 2",
       {{"X-One", "1; 2"}, {"Cookie", "a=b"}, {"Accept", std::string(TSDownloader::kTextAccept)}}},
      {"Accept: text/plain\r\n\r\n", {{"Accept", "text/plain"}}},
      {"X-Empty:\nX-Two: two", {{"X-Empty", ""}, {"X-Two", "two"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    d.Url = server.Url("/h");
    d.Header = c.header;
    d.Download();
    const TLoopbackRequest request = server.Requests().back();
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(request.Header(name), value) << name;
      // At most one header of each name goes out, so a repeated name is merged or replaced, never
      // sent twice.
      EXPECT_LE(request.HeaderCount(name), 1) << name;
    }
  }
}

TEST_F(Downloader, RefusedHeaderLinesEndTheDownloadWithoutAskingOrAnError) {
  server.Route("/h", Page("ok"));
  // The four lines are refused: one has no colon, one an empty name, one a blank inside the name,
  // one a control byte in the value. Each download then reports only completion, with ErrorText
  // set but no error event and no request.
  for (const char* header : {"no colon here", ": no name", "Bad Name: x", "X-Zero: a\x01z"}) {
    SCOPED_TRACE(header);
    events = {};
    events.Attach(d);
    d.Url = server.Url("/h");
    d.Header = header;
    d.Download();
    EXPECT_EQ(events.order, std::vector<std::string>{"complete"});
    EXPECT_FALSE(d.ErrorText().empty());
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(Downloader, CookiesOfAnAnswerComeBackUnlessSwitchedOff) {
  TLoopbackResponse setter = Page("set");
  setter.headers = {{"Set-Cookie", "session=42; Path=/"}};
  server.Route("/set", setter);
  server.Route("/check", Page("check"));
  struct TCase {
    bool useCookies;
    std::optional<std::string> cookieSent;
  } cases[] = {{false, "session=42"}, {true, std::nullopt}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.useCookies);
    // Clearing the store before each case keeps the first case's cookie out of the second.
    TSDownloader::ClearCookies();
    d.UseCookies = c.useCookies;
    d.Url = server.Url("/set");
    d.Download();
    d.Url = server.Url("/check");
    d.Download();
    EXPECT_EQ(server.Requests().back().Header("Cookie"), c.cookieSent);
  }
}

TEST_F(Downloader, BlanksQuotesAndHighBytesOfTheAddressArePercentEncoded) {
  server.Route("/find", Page("found"));
  // A blank, a quote, angle brackets, a control byte and the bytes 0xE0 and 0xFF each become %XX
  // in upper case. "&", "=" and the existing "%41" stay as written.
  d.Url = server.Url("/find?q=a b\"<x>\x01\xE0\xFF&r=%41");
  d.Download();
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /find?q=a%20b%22%3Cx%3E%01%E0%FF&r=%41 HTTP/1.1");
  EXPECT_EQ(d.Text, "found");
  EXPECT_FALSE(events.HadError());
}

// ------------------------------------------------------------------------------------ bodies and events

TEST_F(Downloader, FileModeWritesTheBodyByteForByte) {
  const std::string body = AllBytes(5000);
  server.Route("/file.bin", Page(body));
  d.SaveToFile = true;
  d.FileName = folder / "file.bin";
  // A file already at the target name is replaced, so afterwards it holds exactly the body.
  WriteBytes(d.FileName, "older and longer content than nothing");
  d.Url = server.Url("/file.bin");
  d.Download();
  EXPECT_EQ(ReadBytes(d.FileName), body);
  EXPECT_TRUE(d.Text.empty());
  EXPECT_EQ(d.Status(), 200);
  EXPECT_EQ(events.order, (std::vector<std::string>{"progress", "complete"}));
}

TEST_F(Downloader, ProgressFollowsEveryChunkAndTheEnd) {
  struct TCase {
    const char* what;
    std::size_t size;
    TFraming framing;
    std::vector<TProgress> expected;
  } cases[] = {
      {"empty body", 0, TFraming::ContentLength, {{0, 0}}},
      {"one whole chunk", 1024, TFraming::ContentLength, {{1024, 1024}, {1024, 1024}}},
      {"two chunks and a rest", 2500, TFraming::ContentLength,
       {{2500, 1024}, {2500, 2048}, {2500, 2500}, {2500, 2500}}},
      {"chunked: no length", 2500, TFraming::Chunked, {{0, 1024}, {0, 2048}, {0, 2500}, {0, 2500}}},
      {"until the close: no length", 1100, TFraming::UntilClose, {{0, 1024}, {0, 1100}, {0, 1100}}},
  };
  for (const bool saveToFile : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (saveToFile ? ", file mode" : ", text mode"));
      TLoopbackResponse response = Page(std::string(c.size, 'q'));
      response.framing = c.framing;
      // The server's 333-byte chunks do not appear in the expected steps, which follow the
      // client's own reads.
      response.chunkSize = 333;
      // Routing /p again for each case gives it that case's body and framing.
      server.Route("/p", response);
      Prepare(saveToFile, folder / "p.txt", server.Url("/p"));
      d.Download();
      EXPECT_EQ(events.progress, c.expected);
      EXPECT_EQ(saveToFile ? ReadBytes(d.FileName) : d.Text, response.body);
      EXPECT_EQ(events.order.back(), "complete");
      EXPECT_FALSE(events.HadError());
    }
  }
}

TEST_F(Downloader, TextEndsAtAZeroByteWithinItsChunk) {
  // 1031 bytes in all. The first 1024-byte chunk starts with abc, a zero byte and def, so the text
  // keeps only abc from it, and the second chunk adds the last 7 x bytes. Progress still counts
  // all 1031 bytes.
  const std::string body = std::string("abc\0def", 7) + std::string(1024, 'x');
  server.Route("/zero", Page(body));
  d.Url = server.Url("/zero");
  d.Download();
  // The first chunk is cut at its zero byte; the 7 bytes of the second chunk follow.
  EXPECT_EQ(d.Text, "abc" + std::string(7, 'x'));
  EXPECT_EQ(events.progress.back(), (TProgress{1031, 1031}));
}

TEST_F(Downloader, ErrorPagesAreTextButNoFile) {
  server.Route("/gone", Page("<html>gone</html>", 404));
  struct TCase {
    bool saveToFile;
    std::vector<std::string> order;
  } cases[] = {
      {false, {"progress", "complete"}},
      {true, {"error", "complete"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.saveToFile ? "file mode" : "text mode");
    Prepare(c.saveToFile, folder / "gone.html", server.Url("/gone"));
    d.Download();
    EXPECT_EQ(d.Status(), 404);
    EXPECT_EQ(events.order, c.order);
    EXPECT_EQ(d.Text, c.saveToFile ? "" : "<html>gone</html>");
    EXPECT_FALSE(std::filesystem::exists(d.FileName));
    EXPECT_EQ(d.ErrorText().find("404") != std::string::npos, c.saveToFile);
  }
}

// A page the site answers with an error status is no page to read for the web search: the download fails
// with the client's words for the status, and its text still reaches the reader.
TEST_F(Downloader, APageDownloadOfAnErrorStatusFailsWithTheStatusAndKeepsTheText) {
  const struct {
    int status;
    std::string error;
  } cases[] = {{200, ""},
               {404, std::string("Сервер ответил кодом 404."_w)},
               {500, std::string("Сервер ответил кодом 500."_w)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.Route("/page", Page("<html>answer</html>", c.status));
    TPageRequest request;
    request.Url = server.Url("/page");
    // Bytes carries the page for every status, while Ok and Error follow the status: 200 succeeds,
    // 404 and 500 fail.
    const TDownloadResult result = DownloadWith(d, request);
    EXPECT_EQ(result.Ok, c.error.empty());
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(result.Bytes, "<html>answer</html>");
  }
}

TEST_F(Downloader, ABodyShorterThanItsLengthFailsAndLeavesNoFile) {
  // Text mode keeps every byte that came, also the last chunk that did not fill 1024 bytes.
  const struct {
    std::size_t sent, declared;
  } cases[] = {{3000, 5000}, {700, 1000}};
  for (const auto& c : cases) {
    TLoopbackResponse response = Page(std::string(c.sent, 's'));
    response.declaredLength = c.declared;
    server.Route("/short", response);
    for (const bool saveToFile : {false, true}) {
      SCOPED_TRACE(std::to_string(c.sent) + (saveToFile ? " bytes, file mode" : " bytes, text mode"));
      Prepare(saveToFile, folder / "short.bin", server.Url("/short"));
      d.Download();
      EXPECT_TRUE(events.HadError());
      EXPECT_EQ(events.order.back(), "complete");
      EXPECT_FALSE(std::filesystem::exists(d.FileName));
      EXPECT_NE(d.ErrorText().find(std::to_string(c.declared)), std::string::npos) << d.ErrorText();
      EXPECT_NE(d.ErrorText().find(std::to_string(c.sent)), std::string::npos) << d.ErrorText();
      EXPECT_EQ(d.Text, saveToFile ? "" : response.body);
    }
  }
}

// A failure of the caller's progress event ends the download as an error, whether it came while the
// library was reading or after it.
TEST_F(Downloader, AFailingProgressEventEndsTheDownloadWithAnError) {
  server.Route("/long", Page(std::string(3000, 'l')));
  server.Route("/tiny", Page("tiny"));
  for (const bool saveToFile : {false, true}) {
    for (const char* path : {"/long", "/tiny"}) {
      SCOPED_TRACE(std::string(path) + (saveToFile ? ", file mode" : ", text mode"));
      Prepare(saveToFile, folder / "events.bin", server.Url(path));
      // This handler replaces the recording one, so no progress entry is logged. Error then
      // complete, with the thrown text as ErrorText, is expected for both the 3000-byte and the
      // 4-byte page.
      d.OnDownloadProgress = [](TSDownloader&, std::uint32_t, std::uint32_t) {
        throw Exception(std::string("сбой обработчика"_w));
      };
      d.Download();
      EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
      EXPECT_EQ(d.ErrorText(), std::string("сбой обработчика"_w));
      EXPECT_FALSE(std::filesystem::exists(d.FileName));
    }
  }
}

TEST_F(Downloader, ARefusedConnectionRaisesTheErrorEvent) {
  for (const bool saveToFile : {false, true}) {
    SCOPED_TRACE(saveToFile ? "file mode" : "text mode");
    Prepare(saveToFile, folder / "none.bin",
            "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::UnusedPort()) + "/x");
    d.Download();
    EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
    EXPECT_EQ(d.Status(), 0);
    EXPECT_TRUE(d.Text.empty());
    EXPECT_FALSE(std::filesystem::exists(d.FileName));
    EXPECT_NE(d.ErrorText().find(std::string("соединиться"_w)), std::string::npos);
  }
}

TEST_F(Downloader, AddressesItCannotFetchFailWithoutARequest) {
  // ftp, file and gopher addresses each end with error and then complete, and no text.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    events = {};
    events.Attach(d);
    d.Url = url;
    d.Download();
    EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
    EXPECT_TRUE(d.Text.empty());
  }
}

// The secure scheme is spoken to the host and port of the address; the loopback server speaks no TLS, so
// the handshake fails instead of being skipped.
TEST_F(Downloader, TheSecureSchemeIsTakenFromTheAddress) {
  // The 2 s connect time-out bounds the wait should the failed handshake not end at once.
  d.ConnectTimeout = 2s;
  d.Url = "https://" + server.Authority() + "/page";
  d.Download();
  EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
  EXPECT_TRUE(d.Text.empty());
  EXPECT_EQ(server.RequestCount(), 0u);  // no plain request went out
}

// ------------------------------------------------------------------------------- aborts and time-outs

TEST_F(Downloader, AbortFromAnotherThreadEndsATransferInProgress) {
  std::string body = AllBytes(10000);
  std::replace(body.begin(), body.end(), '\0', 'z');  // the text would end at a zero byte
  TLoopbackResponse response = Page(body);
  // The server sends 3000 bytes and then stalls for 20 s. The aborter waits up to 1000 × 10 ms for
  // the first progress event before it calls Abort.
  response.stallAfter = 3000;
  response.stallFor = 20s;
  server.Route("/slow", response);
  for (const bool saveToFile : {false, true}) {
    SCOPED_TRACE(saveToFile ? "file mode" : "text mode");
    // A file name is set in text mode too, so the check below also shows that text mode writes no
    // file.
    Prepare(saveToFile, folder / (saveToFile ? "slow.bin" : "unused.bin"), server.Url("/slow"));
    std::atomic<bool> received{false};
    // This handler replaces the recording one, so it logs progress itself and sets the flag the
    // aborter waits for.
    d.OnDownloadProgress = [&](TSDownloader&, std::uint32_t, std::uint32_t) {
      received = true;
      events.order.push_back("progress");
    };
    // Aborts once the first chunk arrived, while the server holds back the rest.
    std::thread aborter([&] {
      for (int i = 0; i < 1000 && !received; ++i) std::this_thread::sleep_for(10ms);
      d.Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    d.Download();
    const auto took = std::chrono::steady_clock::now() - start;
    aborter.join();
    // Under 8 s shows that Abort cut the 20 s stall short. An abort raises no error event, leaves
    // ErrorText empty and leaves no file. Text holds a prefix of the body, no longer than the 3000
    // bytes sent before the stall.
    EXPECT_LT(took, 8s);
    EXPECT_EQ(events.order.front(), "progress");
    EXPECT_EQ(events.order.back(), "complete");
    EXPECT_FALSE(events.HadError());
    EXPECT_TRUE(d.ErrorText().empty());
    EXPECT_FALSE(std::filesystem::exists(d.FileName));
    if (!saveToFile) {
      EXPECT_FALSE(d.Text.empty());
      EXPECT_LE(d.Text.size(), 3000u);
      EXPECT_EQ(d.Text, response.body.substr(0, d.Text.size()));
    }
  }
}

TEST_F(Downloader, AnAbortBeforeDownloadIsClearedButACancelTokenHolds) {
  server.Route("/p", Page("page"));
  d.Url = server.Url("/p");
  // Download clears a flag set by an earlier Abort, so the page still arrives and Aborted is false
  // afterwards.
  d.Abort();
  d.Download();
  EXPECT_EQ(d.Text, "page");
  EXPECT_FALSE(d.Aborted());

  // A job cancelled between two of its downloads: the next one asks nothing of the server.
  std::atomic<bool> cancelled{false};
  // The token is asked on each Download, unlike the flag. Once it returns true, Download sends no
  // request and reports only completion, with empty Text.
  d.CancelToken = [&] { return cancelled.load(); };
  d.Download();
  EXPECT_EQ(server.RequestCount(), 2u);
  cancelled = true;
  events = {};
  events.Attach(d);
  d.Download();
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_TRUE(d.Text.empty());
  EXPECT_EQ(events.order, std::vector<std::string>{"complete"});
}

TEST_F(Downloader, ACancelTokenEndsATransferInProgress) {
  TLoopbackResponse response = Page(std::string(10000, 'c'));
  // The stall comes after 2048 bytes, exactly two 1024-byte reads. The handler sees 2048 after the
  // second read and sets the token while the server holds the rest back.
  response.stallAfter = 2048;
  response.stallFor = 20s;
  server.Route("/slow", response);
  std::atomic<bool> cancelled{false};
  d.CancelToken = [&] { return cancelled.load(); };
  d.Url = server.Url("/slow");
  // The job is cancelled when all that the server sends before its stall has come; only the check
  // while the transfer waits can see it.
  d.OnDownloadProgress = [&](TSDownloader&, std::uint32_t, std::uint32_t received) {
    if (received == 2048) cancelled = true;
  };
  const auto start = std::chrono::steady_clock::now();
  d.Download();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_FALSE(events.HadError());
  // The cancel is no error, and Text keeps the 2048 bytes that came.
  EXPECT_EQ(d.Text, std::string(2048, 'c'));
}

// A job that downloads twice, cancelled while its first download waits for the server: that download
// ends, and the second one asks nothing, although each Download clears the downloader's own flag.
TEST_F(Downloader, AJobsCancelReachesEveryDownloadOfTheJob) {
  TLoopbackResponse slow = Page(std::string(4000, 'j'));
  slow.stallAfter = 1000;
  slow.stallFor = 20s;
  server.Route("/first", slow);
  server.Route("/second", Page("second"));
  std::atomic<int> downloads{0};
  const std::string first = server.Url("/first"), second = server.Url("/second");
  auto job = std::make_unique<TJob>([&](TJobContext& context) {
    TSDownloader jobDownloader;
    // The token reads the job's context, so one Cancel of the job reaches both downloads.
    // Cancelling the downloader alone would not, because each Download clears its own flag.
    jobDownloader.CancelToken = [&context] { return context.Cancelled(); };
    for (const std::string& url : {first, second}) {
      jobDownloader.Url = url;
      jobDownloader.Download();
      ++downloads;
    }
  });
  job->Start();
  ASSERT_TRUE(server.WaitForStall(10s));
  const auto start = std::chrono::steady_clock::now();
  job->Cancel();
  EXPECT_TRUE(RunUntil(8000, [&] { return downloads == 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  // After the job ends, only /first was ever requested.
  job.reset();
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(Downloader, AStalledTransferFailsAtItsTimeOut) {
  TLoopbackResponse response = Page(std::string(5000, 't'));
  // With stallAfter 0 the server holds back the whole body. The 1 s StallTimeout ends the wait
  // long before the 30 s stall, the error names the time-out, and complete still comes last.
  response.stallAfter = 0;
  response.stallFor = 30s;
  server.Route("/stall", response);
  d.StallTimeout = 1s;
  d.Url = server.Url("/stall");
  const auto start = std::chrono::steady_clock::now();
  d.Download();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(events.order.back(), "complete");
  EXPECT_TRUE(events.HadError());
  EXPECT_NE(d.ErrorText().find(std::string("время ожидания"_w)), std::string::npos) << d.ErrorText();
}

TEST_F(Downloader, AConnectionThatIsNeverAnsweredFailsAtItsTimeOut) {
  TSilentListener silent;
  // The 1 s connect time-out bounds the wait, and the error names the time-out.
  d.ConnectTimeout = 1s;
  d.Url = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/";
  const auto start = std::chrono::steady_clock::now();
  d.Download();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
  EXPECT_NE(d.ErrorText().find(std::string("время ожидания"_w)), std::string::npos) << d.ErrorText();
}

TEST_F(Downloader, ATextLongerThanItsBoundFailsAndKeepsWhatCame) {
  server.Route("/big", Page(std::string(5000, 'b')));
  struct TCase {
    std::size_t bound;
    bool fails;
    std::size_t kept;
  } cases[] = {{5000, false, 5000}, {4999, true, 4096}, {1024, true, 1024}, {100, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.bound);
    events = {};
    events.Attach(d);
    d.MaxTextSize = c.bound;
    d.Url = server.Url("/big");
    d.Download();
    EXPECT_EQ(events.HadError(), c.fails);
    EXPECT_EQ(d.Text.size(), c.kept);
  }
}

// A file above its bound fails and leaves no file, whether its length was announced or only counted,
// and an older file at that name stays.
TEST_F(Downloader, AFileLongerThanItsBoundFailsAndLeavesTheOlderFile) {
  server.Route("/sized", Page(std::string(5000, 'f')));
  TLoopbackResponse unsized = Page(std::string(5000, 'f'));
  unsized.framing = TLoopbackResponse::TFraming::Chunked;
  server.Route("/unsized", unsized);
  const struct {
    const char* path;
    std::uint64_t bound;
    bool fails;
  } cases[] = {{"/sized", 5000, false}, {"/sized", 4999, true}, {"/unsized", 5000, false}, {"/unsized", 4999, true},
               {"/unsized", 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " bound " + std::to_string(c.bound));
    Prepare(true, folder / "capped.bin", server.Url(c.path));
    WriteBytes(d.FileName, "older");
    d.MaxFileSize = c.bound;
    d.Download();
    EXPECT_EQ(events.HadError(), c.fails);
    EXPECT_EQ(ReadBytes(d.FileName), c.fails ? "older" : std::string(5000, 'f'));
    if (c.fails) {
      EXPECT_NE(d.ErrorText().find(std::to_string(c.bound)), std::string::npos) << d.ErrorText();
    }
  }
}

TEST_F(Downloader, ThreadDownloadRunsOnAThreadOfItsOwn) {
  server.Route("/p", Page("threaded"));
  std::mutex mutex;
  std::condition_variable done;
  std::thread::id completedOn;
  d.OnDownloadComplete = [&](TSDownloader&) {
    std::lock_guard lock(mutex);
    completedOn = std::this_thread::get_id();
    done.notify_all();
  };
  d.Url = server.Url("/p");
  // ThreadDownload returns before the download ends. The complete event fires on another thread,
  // and Text is read only after the wait for that event.
  d.ThreadDownload();
  std::unique_lock lock(mutex);
  // The predicate covers a spurious wake-up and a notify that came before the wait began.
  ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return completedOn != std::thread::id(); }));
  EXPECT_NE(completedOn, std::this_thread::get_id());
  EXPECT_EQ(d.Text, "threaded");
}

TEST_F(Downloader, DestroyingADownloaderStopsItsThreadsDownload) {
  TLoopbackResponse response = Page(std::string(5000, 'w'));
  response.stallAfter = 1000;
  response.stallFor = 20s;
  server.Route("/slow", response);
  auto threaded = std::make_unique<TSDownloader>();
  std::atomic<bool> completed{false};
  threaded->OnDownloadComplete = [&](TSDownloader&) { completed = true; };
  threaded->Url = server.Url("/slow");
  threaded->ThreadDownload();
  ASSERT_TRUE(server.WaitForStall(10s));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the downloader while its thread waits in a 20 s stall must end that download within
  // 8 s and still fire the complete event.
  threaded.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_TRUE(completed);
}

// ------------------------------------------------------------------------------------------- the proxy

class ProxiedDownloader : public Downloader {
 protected:
  void SetUp() override {
    Downloader::SetUp();
    // The second server runs in proxy mode, so it takes the absolute targets that the downloader
    // sends through it.
    proxy.SetProxyMode(true);
    d.UseProxy = true;
    d.ProxyString = proxy.Authority();
    d.ProxyUserName = "ivan";
    // ProxyPassword holds the scrambled form, and the header must carry the plain password, as
    // checked below.
    d.ProxyPassword = ScrambleText(kPassword);
  }
  // The colon and the blank check that user and password are joined as user:password and encoded
  // whole.
  static constexpr std::string_view kPassword = "s3cret:pass word";
  TLoopbackHttpServer proxy;
};

// The proxy asks for credentials as a proxy does: a 407 answer with its challenge, then the page.
TEST_F(ProxiedDownloader, CredentialsGoToTheProxyOnly) {
  // Without Proxy-Authorization the proxy answers 407 with a Basic challenge; with it, the page
  // comes back.
  proxy.Route("/page", [](const TLoopbackRequest& request) {
    if (request.Header("Proxy-Authorization")) return Page("through the proxy");
    TLoopbackResponse challenge = Page("credentials wanted", 407);
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"loopback\""}};
    return challenge;
  });
  server.Route("/page", Page("direct"));
  for (const bool saveToFile : {false, true}) {
    SCOPED_TRACE(saveToFile ? "file mode" : "text mode");
    const std::size_t before = proxy.RequestCount();
    d.SaveToFile = saveToFile;
    d.FileName = folder / "page.html";
    d.Url = server.Url("/page");
    d.Download();
    EXPECT_EQ(saveToFile ? ReadBytes(d.FileName) : d.Text, "through the proxy");
    EXPECT_EQ(d.Status(), 200);
    const std::vector<TLoopbackRequest> requests = proxy.Requests();
    // Each download makes two requests: the first, without credentials, gets the 407, and the
    // second carries them. The direct server gets nothing.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].HeaderCount("Proxy-Authorization"), 0);
    const TLoopbackRequest& request = requests.back();
    // The target is the full address of the page on the other server, the form a request to a
    // proxy takes.
    EXPECT_EQ(request.target, server.Url("/page"));
    EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic " + Base64("ivan:" + std::string(kPassword)));
    EXPECT_EQ(request.HeaderCount("Authorization"), 0);
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A proxy that never answers 407 never receives credentials.
TEST_F(ProxiedDownloader, AProxyThatAsksNothingGetsNoPassword) {
  proxy.Route("/open", Page("open proxy"));
  d.Url = server.Url("/open");
  d.Download();
  EXPECT_EQ(d.Text, "open proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].HeaderCount("Proxy-Authorization"), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(ProxiedDownloader, RefusedCredentialsAreAnErrorInFileModeAndAPageInTextMode) {
  // The proxy refuses every try. Text mode shows the 407 page as text with no error, file mode
  // raises an error, neither leaves a file, and the password never shows in ErrorText.
  proxy.Route("/page", [](const TLoopbackRequest&) {
    TLoopbackResponse challenge = Page("wrong password", 407);
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"loopback\""}};
    return challenge;
  });
  for (const bool saveToFile : {false, true}) {
    SCOPED_TRACE(saveToFile ? "file mode" : "text mode");
    Prepare(saveToFile, folder / "refused.html", server.Url("/page"));
    d.Download();
    EXPECT_EQ(d.Status(), 407);
    EXPECT_EQ(events.HadError(), saveToFile);
    EXPECT_EQ(d.Text, saveToFile ? "" : "wrong password");
    EXPECT_FALSE(std::filesystem::exists(d.FileName));
    EXPECT_EQ(d.ErrorText().find("s3cret"), std::string::npos);
  }
}

TEST_F(ProxiedDownloader, DirectModeSendsNoCredentialsAndIgnoresTheEnvironmentsProxy) {
  server.Route("/page", Page("direct"));
  d.UseProxy = false;
  const std::string proxyUrl = "http://" + proxy.Authority();
  // The proxy variables exist only around this one download and are removed before the checks, so
  // they never reach later tests.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) setenv(name, proxyUrl.c_str(), 1);
  d.Url = server.Url("/page");
  d.Download();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  EXPECT_EQ(d.Text, "direct");
  EXPECT_EQ(proxy.RequestCount(), 0u);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].HeaderCount("Proxy-Authorization"), 0);
  EXPECT_EQ(server.Requests()[0].HeaderCount("Authorization"), 0);
  EXPECT_EQ(server.Requests()[0].raw.find("s3cret"), std::string::npos);
}

TEST_F(ProxiedDownloader, AnUnreachableProxyFailsWithoutShowingThePassword) {
  // The proxy address points at an UnusedPort, so the download fails at the proxy connection.
  d.ProxyString = "127.0.0.1:" + std::to_string(TLoopbackHttpServer::UnusedPort());
  d.Url = server.Url("/page");
  d.Download();
  EXPECT_EQ(events.order, (std::vector<std::string>{"error", "complete"}));
  EXPECT_FALSE(d.ErrorText().empty());
  EXPECT_EQ(d.ErrorText().find("s3cret"), std::string::npos);
  EXPECT_EQ(d.ProxyPassword, ScrambleText(kPassword));  // the stored form is left as it was
}

// ---------------------------------------------------------------------------------------- redirects

TEST_F(Downloader, RedirectsAreFollowedWithinLimits) {
  // Builds a 302 answer that points to the given location.
  const auto redirect = [](std::string location) {
    TLoopbackResponse response = Page("moved", 302);
    response.headers = {{"Location", std::move(location)}};
    return response;
  };
  server.Route("/final", Page("final page"));
  server.Route("/once", redirect("/final"));
  server.Route("/absolute", redirect(server.Url("/final")));
  server.Route("/ftp", redirect("ftp://127.0.0.1/file"));
  server.Route("/file", redirect("file:///etc/hostname"));
  // The routes form a chain: hopN leads to hopN+1, and hop11 leads to /final. From /hop2 that is
  // 10 redirects, which is allowed; from /hop1 it is 11, one too many.
  for (int i = 0; i <= 11; ++i)
    server.Route("/hop" + std::to_string(i), redirect(i == 11 ? "/final" : "/hop" + std::to_string(i + 1)));
  // /loop leads back to itself, so it fails at the same limit.
  server.Route("/loop", redirect("/loop"));

  struct TCase {
    const char* path;
    bool ok;
  } cases[] = {
      {"/once", true}, {"/absolute", true}, {"/hop2", true},  // ten hops
      {"/hop1", false},                                        // eleven hops
      {"/loop", false}, {"/ftp", false}, {"/file", false},
  };
  for (const bool saveToFile : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.path) + (saveToFile ? ", file mode" : ", text mode"));
      Prepare(saveToFile, folder / "r.html", server.Url(c.path));
      // A failed redirect must leave this older file as it was, and a successful one must replace
      // it.
      WriteBytes(d.FileName, "the older file");
      d.Download();
      EXPECT_EQ(events.HadError(), !c.ok) << d.ErrorText();
      if (c.ok) {
        EXPECT_EQ(d.Status(), 200);
        EXPECT_EQ(saveToFile ? ReadBytes(d.FileName) : d.Text, "final page");
      } else {
        // A failed download leaves an older file at the target as it was.
        EXPECT_EQ(ReadBytes(d.FileName), "the older file");
      }
    }
  }
}

// ------------------------------------------------------------------------------------- address rules

TEST(DownloaderAddress, HostFromUrl) {
  struct TCase {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://www.example.org/path/page.html?x=1", "www.example.org"},
      {"http://www.example.org", "www.example.org"},
      {"HTTPS://secure.example:8443/p", "secure.example:8443"},
      {"127.0.0.1:8080/index", "127.0.0.1:8080"},
      {"example.org", "example.org"},
      {"/path/only", "/path/only"},
      {"http://", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(TSDownloader::HostFromUrl(c.url), c.host) << c.url;
}

TEST(DownloaderAddress, EncodeUrl) {
  struct TCase {
    std::string url;
    const char* encoded;
  } cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/?q=\"<>\"", "http://h/?q=%22%3C%3E%22"},
      {std::string("http://h/\t\r\n\x7F", 13), "http://h/%09%0D%0A%7F"},
      {"http://h/" + std::string("Кино"_w), "http://h/%CA%E8%ED%EE"},
      {"http://h/keep?a=1&b=%20#top", "http://h/keep?a=1&b=%20#top"},
  };
  // Control bytes and DEL become %09, %0D, %0A and %7F. Each letter of the word arrives as one
  // byte and gets one escape. A query, an existing %20 and a fragment stay as written.
  for (const TCase& c : cases) EXPECT_EQ(TSDownloader::EncodeUrl(c.url), c.encoded) << c.url;
}

TEST_F(Downloader, AnAddressWithoutSchemeIsFetchedOverHttp) {
  server.Route("/p", Page("plain"));
  // Authority gives host and port with no scheme, so the download must assume http.
  d.Url = server.Authority() + "/p";
  d.Download();
  EXPECT_EQ(d.Text, "plain");
  EXPECT_EQ(d.Status(), 200);
}

}  // namespace

// The fuzz target's property over its regression corpus (tests/websearch/data/http-corpus).
TEST(DownloaderFuzzCorpus, EveryAnswerEndsWithinTheRules) {
  TTempFolder scratch;
  // Each corpus entry goes through the same property check as the fuzz target, with the scratch
  // folder as its working place.
  ReplayCorpus("websearch/data/http-corpus",
               [&](const std::string& bytes) { return http_check::CheckHttpAnswer(bytes, scratch.path()); });
}
