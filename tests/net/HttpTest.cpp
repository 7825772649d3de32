/*
 * Runs the HTTP client and the file downloader against a server on the loopback interface that
 * answers well or breaks its response in a chosen way. The fault routes are shared: one test sends
 * them through Perform and looks at the status and error text, another through DownloadToFile and
 * looks at what is left on disk. The limits in FastLimits and the sizes and delays of the routes
 * depend on each other, so a change to one side has to be checked against the other. The remaining
 * tests cover posting a body, refusing addresses that are not web addresses, and running requests
 * on a worker thread.
 */
#include "platform/net/Download.h"
#include "platform/net/Http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/LoopbackServer.h"

namespace lw::net {
namespace {

using test::LoopbackServer;
namespace fs = std::filesystem;

// The values are fitted to the fault routes. 4096 bytes is less than the 5000 of "/big", and 1500
// ms is well short of the 4000 ms for which "/stall" keeps silent, so both run into a limit
// quickly.
HttpLimits FastLimits() {
  HttpLimits l;
  l.connectTimeoutMs = 2000;
  l.totalTimeoutMs = 1500;
  l.lowSpeedSeconds = 1;
  l.lowSpeedBytesPerSecond = 1;
  l.maxBodyBytes = 4096;
  return l;
}

// Routes that each break a response in one way.
void AddFaultRoutes(LoopbackServer& s) {
  s.Respond("/ok", 200, "hello");
  s.Respond("/404", 404, "missing");
  s.Respond("/500", 500, "boom");
  s.Respond("/to-file", 302, "", "Location: file:///etc/passwd\r\n");
  s.Respond("/to-ftp", 302, "", "Location: ftp://127.0.0.1/x\r\n");
  s.Respond("/loop", 302, "", "Location: /loop\r\n");
  s.Respond("/to-ok", 301, "", "Location: /ok\r\n");
  s.Respond("/big", 200, std::string(5000, 'x'));
  s.Respond("/empty", 200, "");
  // The handler returns without sending a byte, so the client never gets a status line. The table
  // below therefore expects status 0.
  s.Route("/drop", [](int, const std::string&, const std::atomic<bool>&) {});
  // Announces 100 bytes and closes after 40. Only the comparison with Content-Length can tell this
  // from a complete body.
  s.Route("/truncated", [](int fd, const std::string&, const std::atomic<bool>&) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(40, 'y'));
  });
  // The opposite case: 30 bytes arrive where 10 were announced.
  s.Route("/overlong", [](int fd, const std::string&, const std::atomic<bool>&) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + std::string(30, 'z'));
  });
  // Two of ten bytes arrive and then nothing, with the connection left open. The stop flag is
  // passed on to Stall so that the server's shutdown can cut the wait short.
  s.Route("/stall", [](int fd, const std::string&, const std::atomic<bool>& stop) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nab");
    LoopbackServer::Stall(stop, std::chrono::milliseconds(4000));
  });
  // With chunked encoding no length is announced, so the limit can be noticed only by counting
  // what arrives. Each chunk is hexadecimal 100, or 256 bytes, so 16 chunks fill the 4096 and the
  // next one exceeds it. The loop has an end of its own in case the client never hangs up.
  s.Route("/endless", [](int fd, const std::string&, const std::atomic<bool>& stop) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 10000 && !stop; ++i) LoopbackServer::Send(fd, "100\r\n" + std::string(256, 'e') + "\r\n");
  });
  s.Route("/chunked", [](int fd, const std::string&, const std::atomic<bool>&) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                             "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  });
}

struct Case {
  const char* path;
  bool ok;
  long status;          // expected status, -1 for any
  const char* errorHas;  // a piece of the error text
};

TEST(Http, EveryBrokenResponseFailsWithAReason) {
  LoopbackServer server;
  AddFaultRoutes(server);
  // The error pieces are in lower case because the message is lowered before the search. An empty
  // piece matches any text, so for "/drop" only the presence of some error is checked. An empty
  // body counts as success here, unlike in the download test.
  const Case cases[] = {
      {"/ok", true, 200, ""},
      {"/to-ok", true, 200, ""},
      {"/chunked", true, 200, ""},
      {"/empty", true, 200, ""},
      {"/404", false, 404, "404"},
      {"/500", false, 500, "500"},
      {"/to-file", false, -1, "file"},
      {"/to-ftp", false, -1, "ftp"},
      {"/loop", false, -1, "redirect"},
      {"/big", false, -1, "limit"},
      {"/endless", false, -1, "limit"},
      {"/drop", false, 0, ""},
      {"/truncated", false, -1, "transfer closed"},
      {"/overlong", false, -1, "announced"},
      {"/stall", false, -1, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest req;
    req.url = server.Url(c.path);
    req.limits = FastLimits();
    const HttpResponse r = Perform(req);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status);
    }
    if (c.ok) {
      EXPECT_TRUE(r.error.empty());
    } else {
      EXPECT_FALSE(r.error.empty());
      EXPECT_TRUE(r.body.empty()) << "a failed response keeps no body";
      std::string lower = r.error;
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF, which a plain char may hold.
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(lower.find(c.errorHas), std::string::npos) << r.error;
    }
  }
}

TEST(Http, BodyAndPost) {
  LoopbackServer server;
  server.Respond("/ok", 200, "hello");
  server.Respond("/post", 200, "{\"accepted\":2}");
  HttpRequest get;
  get.url = server.Url("/ok");
  EXPECT_EQ(Perform(get).body, "hello");
  HttpRequest post;
  post.method = "POST";
  post.url = server.Url("/post");
  post.headers = {"Content-Type: application/json"};
  post.body = "{\"events\":[1,2]}";
  const HttpResponse r = Perform(post);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "{\"accepted\":2}");
  // The server keeps the requests in the order they came, so index 1 is the POST. Searching
  // backwards from position 0 can match only at the very start, which makes rfind a test for the
  // prefix.
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].rfind("POST /post ", 0), 0u);
  EXPECT_NE(reqs[1].find("{\"events\":[1,2]}"), std::string::npos);
}

// The bad ones include other schemes, a missing host and a space in the host. Perform has to
// refuse them by itself too, so a caller that skips IsWebAddress gets a failed response.
TEST(Http, OnlyWebAddressesAreAccepted) {
  for (const char* bad : {"", "file:///etc/passwd", "ftp://x/y", "http://", "https:///x", "javascript:alert(1)",
                          "http://a b/", "gopher://h/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsWebAddress(bad));
    HttpRequest req;
    req.url = bad;
    EXPECT_FALSE(Perform(req).ok);
  }
  EXPECT_TRUE(IsWebAddress("https://example.invalid/x?y=1"));
  EXPECT_TRUE(IsWebAddress("HTTP://127.0.0.1:8080/"));
}

TEST(Http, WorkerRunsRequestsOffTheCallingThread) {
  LoopbackServer server;
  server.Respond("/ok", 200, "hello");
  HttpWorker worker;
  std::atomic<int> done{0};
  const auto caller = std::this_thread::get_id();
  // This is a plain variable written on the worker's thread. It may be read only after WaitIdle
  // has returned, and like the counter it is captured by reference, so it must outlive the
  // callback.
  std::thread::id ranOn;
  HttpRequest req;
  req.url = server.Url("/ok");
  worker.Submit(req, [&](HttpResponse r) {
    ranOn = std::this_thread::get_id();
    if (r.ok) ++done;
  });
  worker.WaitIdle();
  EXPECT_EQ(done.load(), 1);
  EXPECT_NE(ranOn, caller);
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time out of each other's folders. A
    // leftover folder of the same name is cleared first.
    dir_ = fs::temp_directory_path() / ("lw-download-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes the write permission away, and without it the files inside could not be
    // removed. The error code overloads keep the cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Only the files a test expects: no temporary file is ever left behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(DownloadTest, AFailedDownloadNeverReplacesTheGoodFile) {
  LoopbackServer server;
  AddFaultRoutes(server);
  const fs::path dest = dir_ / "cache7.mp4";
  // WriteFileAtomically returns the error text, so an empty string means success. The file is
  // written once and not renewed in the loop, so each failure has to leave it intact for the next.
  ASSERT_TRUE(WriteFileAtomically(dest, "old video").empty());
  for (const char* path : {"/404", "/500", "/to-file", "/big", "/endless", "/drop", "/truncated", "/overlong",
                           "/stall", "/empty"}) {
    SCOPED_TRACE(path);
    const DownloadResult r = DownloadToFile(server.Url(path), dest, FastLimits());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(Read(dest), "old video");
    EXPECT_EQ(Files(), std::vector<std::string>{"cache7.mp4"});
  }
  // After the ten failures the same destination must still accept a good download, which replaces
  // the old file with the 5 bytes of "hello".
  const DownloadResult good = DownloadToFile(server.Url("/ok"), dest, FastLimits());
  EXPECT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.bytes, 5);
  EXPECT_EQ(Read(dest), "hello");
  EXPECT_EQ(Files(), std::vector<std::string>{"cache7.mp4"});
}

TEST_F(DownloadTest, AFolderThatCannotBeWrittenIsAnError) {
  // Permission bits do not hold root back, so the read-only folder below would prove nothing in
  // that case.
  if (::geteuid() == 0) {
    // root writes anywhere; a missing folder shows the same path.
    const DownloadResult r = DownloadToFile("http://127.0.0.1:1/x", dir_ / "missing" / "cache1.mp4", FastLimits());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
    return;
  }
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  // The error has to speak of creating the file and not of the connection, so no server is needed
  // at this address.
  const DownloadResult r = DownloadToFile("http://127.0.0.1:1/x", dir_ / "cache1.mp4", FastLimits());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace lw::net
