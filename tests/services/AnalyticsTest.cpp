/*
 * Follows analytics events from a persistent queue to an endpoint or a local file. Add puts a
 * valid event into an AnalyticsQueue kept in a database file, Flush on an AnalyticsDelivery passes
 * the queue on in batches, and an event leaves the queue when it was accepted or refused for good.
 * The tests therefore compare both ends: the queue's size and the ids in the request bodies or the
 * lines in the file. A queue is declared before the delivery that works on it, so it outlives it,
 * and a restart is played by opening the same path with a new queue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/services/AnalyticsDelivery.h"
#include "platform/services/AnalyticsQueue.h"
#include "support/LoopbackServer.h"

namespace lw::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoopbackServer;

// (Built by appending: GCC 12 warns falsely about "literal" + std::string.)
std::string Numbered(const char* prefix, int i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

class AnalyticsTest : public ::testing::Test {
 protected:
  // The folder name joins process id and test name, so the tests can all use "a.db" without
  // meeting. The echo switch is static and outlives the fixture, so TearDown turns it on again.
  void SetUp() override {
    Log::SetEchoToStderr(false);
    dir_ = fs::temp_directory_path() /
           ("lw-analytics-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    Log::SetEchoToStderr(true);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Three events a batch makes seven events go out as 3 + 3 + 1, which the retry test counts on.
  // Waits of 5 to 20 ms let several attempts fit into a short Flush.
  static AnalyticsDeliveryOptions Fast(std::string endpoint, std::string localFile = "") {
    AnalyticsDeliveryOptions o;
    o.endpoint = std::move(endpoint);
    o.localFile = std::move(localFile);
    o.batchSize = 3;
    o.firstRetry = std::chrono::milliseconds(5);
    o.maxRetry = std::chrono::milliseconds(20);
    o.limits.totalTimeoutMs = 2000;
    return o;
  }
  // Every event id the server received, in order of arrival.
  static std::vector<std::string> ReceivedIds(LoopbackServer& s) {
    std::vector<std::string> ids;
    for (const auto& req : s.requests()) {
      const auto body = req.substr(req.find("\r\n\r\n") + 4);
      // With exceptions off, a body that is not JSON gives a discarded value, which is no object
      // and is skipped.
      const json j = json::parse(body, nullptr, false);
      if (!j.is_object()) continue;
      for (const auto& e : j["events"]) ids.push_back(e["id"]);
    }
    return ids;
  }
  fs::path dir_;
};

TEST_F(AnalyticsTest, EventsBreakingTheRulesAreRefused) {
  json many = json::object();
  for (int i = 0; i < 26; ++i) many[Numbered("p", i)] = i;
  // "p0" to "p25" are 26 parameters; without "p25" the 25 left are the most an event may carry.
  json twentyFive = many;
  twentyFive.erase("p25");
  struct Case {
    std::string name;
    json params;
    bool ok;
  } cases[] = {
      {"LevelLoaded_07", json::object(), true},
      {"ad_impression", {{"ad_platform", "house"}, {"value", 0.25}, {"currency", "USD"}}, true},
      {std::string(40, 'a'), json::object(), true},
      {std::string(41, 'a'), json::object(), false},
      {"", json::object(), false},
      {"7levels", json::object(), false},
      {"level loaded", json::object(), false},
      {"x", twentyFive, true},
      {"x", many, false},
      {"x", {{"bad key", 1}}, false},
      {"x", {{"k", json::array()}}, false},
      {"x", {{"k", std::string(101, 'v')}}, false},
      {"x", json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.params.dump());
    EXPECT_EQ(ValidateAnalyticsEvent(c.name, c.params).empty(), c.ok);
  }
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  EXPECT_FALSE(q.Add("x", many, 1));
  EXPECT_EQ(q.size(), 0u);
}

TEST_F(AnalyticsTest, TheQueueKeepsEventsAcrossARestartUntilAcknowledged) {
  std::string install;
  {
    AnalyticsQueue q;
    ASSERT_TRUE(q.Open(Path("a.db")));
    install = q.installId();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(q.Add(Numbered("e", i), {{"n", i}}, 1000 + i));
    const auto first = q.Peek(2);
    ASSERT_EQ(first.size(), 2u);
    // Acknowledging a sequence number covers the events before it too: naming the second one
    // removes e1 and e2, and three are left after the reopening.
    q.Acknowledge(first.back().seq);
  }  // closed without a clean flush of anything else
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  EXPECT_EQ(q.installId(), install);
  const auto rest = q.Peek(10);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].name, "e3");
  EXPECT_EQ(rest[0].params["n"], 3);
  EXPECT_EQ(rest[0].timeMs, 1003);
  // An id is the install id and the sequence number, both stored, so an event sent after a restart
  // keeps its id.
  EXPECT_EQ(rest[0].id, install + "-" + std::to_string(rest[0].seq));
}

TEST_F(AnalyticsTest, ADamagedQueueFileIsSetAsideAndANewOneMade) {
  { std::ofstream(Path("a.db")) << "this is not a database, just some text that is long enough"; }
  AnalyticsQueue q;
  EXPECT_TRUE(q.Open(Path("a.db")));
  EXPECT_TRUE(q.Add("e", json::object(), 1));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().find("a.db.damaged-") == 0) ++aside;
  EXPECT_EQ(aside, 1);
}

TEST_F(AnalyticsTest, DeliveryRetriesFailuresAndSendsEachAcknowledgedEventOnce) {
  LoopbackServer server;
  std::atomic<int> calls{0};
  // Fails twice (a 503, then a dropped connection), then takes everything.
  server.Route("/collect", [&](int fd, const std::string&, const std::atomic<bool>&) {
    const int n = ++calls;
    if (n == 1) LoopbackServer::Send(fd, "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The first call has had its 503 by now; the second gets no bytes at all and sees the
    // connection close.
    if (n <= 2) return;
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  for (int i = 0; i < 7; ++i) q.Add(Numbered("e", i), json::object(), i);
  // Taken before the delivery starts, because the acknowledged events are gone from the queue
  // afterwards.
  const auto queued = q.Peek(10);
  {
    AnalyticsDelivery d(q, Fast(server.Url("/collect")));
    ASSERT_TRUE(d.Flush(std::chrono::seconds(10)));
    EXPECT_EQ(d.stats().attemptsFailed, 2);
    EXPECT_EQ(d.stats().batchesSent, 3);  // 3 + 3 + 1
  }
  const auto ids = ReceivedIds(server);
  // The first batch went out three times with the same ids; the others once.
  std::vector<std::string> expected;
  // Two failed attempts with e0 to e2 give six ids and the successful pass seven more, 13 in order
  // of arrival.
  for (int attempt = 0; attempt < 2; ++attempt)
    for (int i = 0; i < 3; ++i) expected.push_back(queued[i].id);
  for (const auto& e : queued) expected.push_back(e.id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(q.size(), 0u);
}

TEST_F(AnalyticsTest, ABatchTheEndpointRefusesIsDroppedNotRetriedForEver) {
  LoopbackServer server;
  server.Respond("/collect", 400, "bad");
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  q.Add("e", json::object(), 1);
  AnalyticsDelivery d(q, Fast(server.Url("/collect")));
  // A 400 settles the batch: dropping it empties the queue, so Flush succeeds after one request.
  EXPECT_TRUE(d.Flush(std::chrono::seconds(10)));
  EXPECT_EQ(d.stats().batchesDropped, 1);
  EXPECT_EQ(server.hits("/collect"), 1);
}

TEST_F(AnalyticsTest, OfflineNothingIsLostAndTheNextRunDelivers) {
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  q.Add("LevelLoaded_01", json::object(), 1);
  {
    // Nothing listens on port 1.
    AnalyticsDelivery d(q, Fast("http://127.0.0.1:1/collect"));
    // With waits of at most 20 ms, 200 ms leave room for repeated attempts; the event stays queued
    // when the time runs out.
    EXPECT_FALSE(d.Flush(std::chrono::milliseconds(200)));
    EXPECT_GE(d.stats().attemptsFailed, 1);
  }
  EXPECT_EQ(q.size(), 1u);
  LoopbackServer server;
  server.Respond("/collect", 204, "");
  AnalyticsDelivery d(q, Fast(server.Url("/collect")));
  EXPECT_TRUE(d.Flush(std::chrono::seconds(10)));
  EXPECT_EQ(ReceivedIds(server).size(), 1u);
}

TEST_F(AnalyticsTest, WithoutAnEndpointEventsGoToAJsonLinesFile) {
  AnalyticsQueue q;
  ASSERT_TRUE(q.Open(Path("a.db")));
  q.Add("LevelLoaded_07", json::object(), 5);
  q.Add("ad_impression", {{"value", 0.5}}, 6);
  {
    // An empty endpoint with a localFile selects the file; events written there are acknowledged
    // like sent ones, so the queue ends empty.
    AnalyticsDelivery d(q, Fast("", Path("analytics.jsonl")));
    ASSERT_TRUE(d.Flush(std::chrono::seconds(10)));
  }
  std::ifstream in(Path("analytics.jsonl"));
  std::string line;
  std::vector<json> lines;
  while (std::getline(in, line)) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["name"], "LevelLoaded_07");
  EXPECT_EQ(lines[0]["time"], 5);
  EXPECT_EQ(lines[1]["params"]["value"], 0.5);
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace lw::services
