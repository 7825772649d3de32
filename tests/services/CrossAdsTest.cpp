/*
 * Follows cross-promotion from its text value to a playing video. The parser turns the value into
 * AdsInfor records, the list step downloads each video into a cache file and stores a record per
 * position, and ShowCrossAds later picks a cached video and plays it in a panel. The first three
 * tests use the parser and the record form alone; the others run the game against a loopback
 * server, with some routes that fail on purpose. Init returns when no download is pending, so the
 * checks after it see the final state. A failed download must leave the earlier record and file as
 * they were.
 */
#include "services/CrossAds.h"

#include <gtest/gtest.h>

#include "platform/services/LinkOpener.h"
#include "platform/store/KeyValueStore.h"
#include "services/Bridge.h"
#include "services/VideoPlayer.h"
#include "support/LoopbackServer.h"
#include "support/ServicesFixture.h"

namespace lw::testing {
namespace {

using test::LoopbackServer;

TEST(AdsInforList, MalformedValuesAreRejectedWhole) {
  // An entry is id, video address, game address and name, split at '-', with ';' between entries
  // and fields past the fourth ignored. One bad entry refuses the whole list. A ';' at the end
  // opens a second, empty entry, which has too few fields, and 99999999999 does not fit a 32-bit
  // int.
  const struct {
    const char* value;
    bool ok;
    const char* why;
  } cases[] = {
      {"1-http://v.example/1.mp4-https://s.example/a-Sky Hop", true, ""},
      {"1-http://v.example/1.mp4-https://s.example/a-Sky Hop-extra-fields", true, ""},
      {"1-http://v.example/1.mp4-https://s.example/a-A;2-http://v.example/2.mp4-https://s.example/b-B", true, ""},
      {"1-http://v.example/1.mp4-https://s.example/a", false, "fewer than four fields"},
      {"x-http://v.example/1.mp4-https://s.example/a-A", false, "not a whole number"},
      {"1.5-http://v.example/1.mp4-https://s.example/a-A", false, "not a whole number"},
      {"99999999999-http://v.example/1.mp4-https://s.example/a-A", false, "not a whole number"},
      {"-3-http://v.example/1.mp4-https://s.example/a-A", false, "not a whole number"},  // "" then "3"
      {"1-file:///etc/passwd-https://s.example/a-A", false, "not http or https"},
      {"1-http://v.example/1.mp4-javascript:alert(1)-A", false, "not http or https"},
      {"1-http://v.example/1.mp4-https://s.example/a-A;", false, "fewer than four fields"},
      {"1-http://v.example/1.mp4-https://s.example/a-A;zz", false, "entry 2"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto list = AdsInfor::ParseList(c.value, error);
    EXPECT_EQ(list.has_value(), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.value << ": " << error;
    }
  }
  std::string error;
  // '-' always separates: an address holding one is cut and the fields
  // shift, which leaves a game "address" that is not one.
  EXPECT_FALSE(AdsInfor::ParseList("12-http://v.example/a-b.mp4-https://s.example/x-Name", error));
  // Cut at each '-', the fields are the ID, the video address up to "a", then "b.mp4" and the
  // store address, so "b.mp4" stands where the game address belongs and fails the scheme check.
  EXPECT_NE(error.find("not http or https"), std::string::npos);
  auto list = AdsInfor::ParseList("12-http://v.example/a.mp4-https://s.example/x-Name", error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ((*list)[0].CacheFileName(), "cache12.mp4");
}

TEST(AdsInforList, BytesThatAreNotUtf8AreNoListAndARecordNeverThrows) {
  std::string error;
  // A lone 0xA5 is a UTF-8 continuation byte with no lead byte before it. The escape ends there
  // because 'H' is not a hex digit.
  const std::string bad = "1-http://h/v.mp4-https://s.example/g-Sky\xa5Hop";
  EXPECT_FALSE(AdsInfor::ParseList(bad, error));
  EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
  // The constructor takes the bytes unchecked, so ToJson has to cope with them itself; the ID must
  // still come out.
  const AdsInfor e(1, "http://h/v.mp4", "https://s.example/g", "Sky\xa5Hop");
  std::string json;
  EXPECT_NO_THROW(json = e.ToJson());
  EXPECT_NE(json.find("\"ID\":1"), std::string::npos);
}

TEST(AdsInforRecord, WrittenAndReadInTheFixedForm) {
  // The constructor takes the video address before the game address, while the written form has
  // GameUrl first.
  AdsInfor a(3, "https://v.example/3.mp4", "https://s.example/3", "Tide \"Pool\"");
  EXPECT_EQ(a.ToJson(),
            R"({"ID":3,"GameUrl":"https://s.example/3","videoUrl":"https://v.example/3.mp4","NameGame":"Tide \"Pool\""})");
  std::string error;
  auto back = AdsInfor::FromJson(a.ToJson(), error);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->NameGame, a.NameGame);
  for (const char* bad : {"", "[]", "{\"ID\":-1,\"GameUrl\":\"\",\"videoUrl\":\"https://v/1\",\"NameGame\":\"\"}",
                          "{\"ID\":\"1\",\"GameUrl\":\"\",\"videoUrl\":\"https://v/1\",\"NameGame\":\"\"}",
                          "{\"ID\":1,\"GameUrl\":\"\",\"videoUrl\":\"/etc/passwd\",\"NameGame\":\"\"}"})
    EXPECT_FALSE(AdsInfor::FromJson(bad, error)) << bad;
}

class CrossAdsTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
    clip = ReadAll(Fixture("clip.mp4"));
    server.Respond("/1.mp4", 200, clip);
    server.Respond("/2.mp4", 200, clip + "2");  // another file of the same kind
    server.Respond("/404.mp4", 404, "missing");
    server.Respond("/500.mp4", 500, "oops");
    server.Route("/drop.mp4", [](int, const std::string&, const std::atomic<bool>&) {});
    // Promises the whole clip and sends half, so only the length tells that the file is
    // incomplete.
    server.Route("/truncated.mp4", [this](int fd, const std::string&, const std::atomic<bool>&) {
      LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(clip.size()) +
                                   "\r\nConnection: close\r\n\r\n" + clip.substr(0, clip.size() / 2));
    });
    server.Route("/overlong.mp4", [this](int fd, const std::string&, const std::atomic<bool>&) {
      LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + clip);
    });
    // Each chunk is 0x10000 = 65536 bytes and no closing chunk follows; 1000 of them make 62.5
    // MiB, so the download has to be ended by a limit or by the broken stream. The loop also ends
    // once stop is set.
    server.Route("/endless.mp4", [](int fd, const std::string&, const std::atomic<bool>& stop) {
      LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      const std::string chunk = "10000\r\n" + std::string(65536, 'e') + "\r\n";
      for (int i = 0; i < 1000 && !stop; ++i) LoopbackServer::Send(fd, chunk);
    });
    // Two of 100000 bytes arrive, then nothing for up to six seconds; the download has to give up
    // or fail at the early close.
    server.Route("/slow.mp4", [](int fd, const std::string&, const std::atomic<bool>& stop) {
      LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nab");
      LoopbackServer::Stall(stop, std::chrono::milliseconds(6000));
    });
    // An http address may redirect to another scheme, so the scheme check has to hold for
    // redirects too.
    server.Respond("/tofile.mp4", 302, "", "Location: file:///etc/passwd\r\n");
    server.Respond("/toftp.mp4", 302, "", "Location: ftp://127.0.0.1/1.mp4\r\n");
  }
  void TearDown() override {
    services::LinkOpener::SetOpener(nullptr);
    ServicesFixture::TearDown();
  }
  // path and name must hold no '-', because the parser would split the entry there. The ID also
  // ends the store address, which the tap test relies on: ID 4 opens the page ending in /4.
  std::string Entry(int id, const std::string& path, const std::string& name = "Game") {
    return std::to_string(id) + "-" + server.Url(path) + "-https://store.example/" + std::to_string(id) + "-" + name;
  }
  // Runs the list step and waits for its downloads.
  void Init(const std::string& value) {
    BXcrossinstall::instance->InitCrossAds(value);
    // The frame lets the list step begin its downloads; with the count still at zero the wait
    // would end at once.
    Frames(1);
    ASSERT_TRUE(FramesUntil([] { return BXcrossinstall::instance->downloadsPending() == 0; }));
  }
  // Records are keyed by position from 0, not by ID, and the result is empty where none was
  // stored.
  std::string Record(int i) { return store.GetString("adsInfor" + std::to_string(i)); }
  BXcrossinstall& cross() { return *BXcrossinstall::instance; }

  LoopbackServer server;
  std::string clip;
};

TEST_F(CrossAdsTest, ListStepDownloadsOnceAndKeepsARecordPerPosition) {
  MakeRuntime();
  Start(7);
  Init(Entry(1, "/1.mp4", "Sky Hop") + ";" + Entry(2, "/2.mp4", "Tide Pool"));
  EXPECT_EQ(store.GetInt("CROSS_TOTAL"), 2);
  EXPECT_EQ(ReadAll(CacheFile(1)), clip);
  EXPECT_EQ(ReadAll(CacheFile(2)), clip + "2");
  EXPECT_NE(Record(0).find("\"NameGame\":\"Sky Hop\""), std::string::npos);
  EXPECT_EQ(CountLines(infos, "File Saved!"), 2);
  EXPECT_EQ(CountLines(infos, "Downloading!" + server.Url("/1.mp4")), 1);

  // Same ID and its file there: no download, and the record is not rewritten
  // (a new name under an unchanged ID waits for the next download).
  Init(Entry(1, "/1.mp4", "Renamed") + ";" + Entry(2, "/2.mp4", "Tide Pool"));
  EXPECT_EQ(server.hits("/1.mp4"), 1);
  EXPECT_NE(Record(0).find("Sky Hop"), std::string::npos);

  // Moved: the ID check fails at both positions, both are fetched again.
  Init(Entry(2, "/2.mp4") + ";" + Entry(1, "/1.mp4"));
  EXPECT_EQ(server.hits("/1.mp4"), 2);
  EXPECT_EQ(server.hits("/2.mp4"), 2);
  EXPECT_NE(Record(0).find("\"ID\":2"), std::string::npos);

  // A shorter list lowers the count; the record beyond it stays, unused.
  Init(Entry(2, "/2.mp4"));
  EXPECT_EQ(store.GetInt("CROSS_TOTAL"), 1);
  EXPECT_FALSE(Record(1).empty());
  EXPECT_EQ(BXcrossinstall::CachedVideos(), std::vector<std::string>{CacheFile(2)});

  // Malformed or empty: nothing changes.
  infos.clear();
  // Three fields and no name, so the whole value is refused before the count, the records or the
  // server are touched: /1.mp4 stays at two hits.
  Init("3-" + server.Url("/1.mp4") + "-https://store.example/3");
  Init("");
  EXPECT_EQ(store.GetInt("CROSS_TOTAL"), 1);
  EXPECT_EQ(server.hits("/1.mp4"), 2);
  EXPECT_TRUE(HasLine(errors, "cross-promotion: the \"ad_inhouse\" value is rejected, entry 1"));
}

TEST_F(CrossAdsTest, AFailedDownloadWritesNothingAndKeepsTheOldRecordAndFile) {
  MakeRuntime();
  Start(7);
  Init(Entry(1, "/1.mp4"));
  const std::string good = Record(0);
  ASSERT_FALSE(good.empty());
  // Each fault is tried against the same good state from ID 1, so damage done by one of them would
  // also show in the later rounds.
  const char* faults[] = {"/404.mp4",       "/500.mp4",     "/drop.mp4",    "/truncated.mp4", "/overlong.mp4",
                          "/endless.mp4",   "/slow.mp4",    "/tofile.mp4", "/toftp.mp4"};
  for (const char* path : faults) {
    errors.clear();
    // Another ID at position 0, so the download is attempted; it names cache5.mp4.
    Init(Entry(5, path));
    EXPECT_TRUE(HasLine(errors, "download error")) << path;
    EXPECT_EQ(Record(0), good) << path;
    EXPECT_FALSE(std::filesystem::exists(CacheFile(5))) << path;
    EXPECT_EQ(ReadAll(CacheFile(1)), clip) << path;
  }
  for (auto& e : std::filesystem::directory_iterator(dataDir))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << "left behind: " << e.path();
  // The old record's video is still offered.
  EXPECT_EQ(BXcrossinstall::CachedVideos(), std::vector<std::string>{CacheFile(1)});
}

TEST_F(CrossAdsTest, ACacheFolderThatCannotBeWrittenIsAnErrorAndTheGamePlaysOn) {
  MakeRuntime();
  Start(7);
  if (::geteuid() != 0) {
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  } else {
    // The superuser writes anywhere: the folder becomes a plain file instead.
    std::filesystem::remove_all(dataDir);
    std::ofstream(dataDir) << "in the way";
  }
  Init(Entry(1, "/1.mp4"));
  EXPECT_TRUE(HasLine(errors, "download error"));
  EXPECT_TRUE(Record(0).empty());
  Frames(10);
}

TEST_F(CrossAdsTest, EmptyOrUnplayableCachedVideosAreNotTakenAsGood) {
  MakeRuntime();
  Start(7);
  Init(Entry(1, "/1.mp4") + ";" + Entry(2, "/2.mp4"));
  // A zero-length file under the right name: downloaded again.
  std::ofstream(CacheFile(1), std::ios::trunc).close();
  // A zero-length file is not offered, though its record is still stored.
  EXPECT_EQ(BXcrossinstall::CachedVideos(), std::vector<std::string>{CacheFile(2)});
  // ID 1 matches the stored record, so it is the empty file alone that causes the second fetch of
  // /1.mp4.
  Init(Entry(1, "/1.mp4") + ";" + Entry(2, "/2.mp4"));
  EXPECT_EQ(server.hits("/1.mp4"), 2);
  EXPECT_EQ(ReadAll(CacheFile(1)), clip);
  // A damaged file: the player refuses it, it is removed, the panel stays without picture.
  std::ofstream(CacheFile(1), std::ios::trunc) << "not a video";
  // Both files are spoiled so that the test holds whichever one is picked. They are not empty, so
  // only the player can tell; it fails on one, and one of the two is removed.
  std::ofstream(CacheFile(2), std::ios::trunc) << "not a video either";
  errors.clear();
  GameObject* container = Engine::Get().Find("Game/Canvas/WinPopup/CrossContainer");
  cross().ShowCrossAds(container, 0.1f);
  Seconds(0.5);
  EXPECT_TRUE(HasLine(errors, "VideoPlayer: cannot play"));
  EXPECT_TRUE(HasLine(errors, "cross-promotion: "));
  EXPECT_EQ(BXcrossinstall::CachedVideos().size(), 1u) << "the file that failed is gone";
  EXPECT_FLOAT_EQ(cross().tv->localScale().x, 0.0f);
}

TEST_F(CrossAdsTest, ShowRevealsACachedVideoAfterTheDelay) {
  MakeRuntime();
  Start(7);
  GameObject* container = Engine::Get().Find("Game/Canvas/WinPopup/CrossContainer");
  ASSERT_NE(container, nullptr);
  // Nothing cached yet: the panel is there, its screen is not.
  cross().ShowCrossAds(container, 0.5f);
  GameObject* panel = cross().crossAdsPrefab->gameObject();
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(panel->parent(), container);
  // The screen's picture took the video texture's native size at the first
  // frame (the template gives it none).
  const RawImage* picture = cross().tv->GetComponent<RawImage>();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->size.x, static_cast<float>(BXcrossinstall::kTextureWidth));
  EXPECT_EQ(picture->size.y, static_cast<float>(BXcrossinstall::kTextureHeight));
  Seconds(1);
  EXPECT_FALSE(cross().tv->activeSelf());
  // input is set when a video was picked; with an empty cache the second that passes reveals
  // nothing.
  EXPECT_FALSE(cross().input.has_value());

  Init(Entry(1, "/1.mp4", "Sky Hop"));
  cross().HideAds();
  EXPECT_FALSE(panel->activeSelf());
  cross().ShowCrossAds(container, 0.5f);
  ASSERT_TRUE(cross().input.has_value());
  Seconds(0.4);
  EXPECT_FALSE(cross().tv->activeSelf()) << "not before the delay";
  // Together with the 0.4 above this makes 1.0 s: half a second of delay, and the other half for
  // scale and alpha to reach 1.
  Seconds(0.2 + 0.35 + 0.05);
  EXPECT_TRUE(cross().tv->activeSelf());
  EXPECT_TRUE(cross().obcrossinstall->activeSelf());
  EXPECT_NEAR(cross().tv->localScale().x, 1.0f, 1e-4);
  EXPECT_NEAR(cross().tvcg->alpha, 1.0f, 1e-4);
  EXPECT_EQ(cross().txtShowName->text, "Sky Hop");
  ASSERT_TRUE(cross().videoPlayer);
  EXPECT_TRUE(cross().videoPlayer->isPlaying());
  const int written = cross().videoPlayer->framesWritten();
  Seconds(0.5);
  EXPECT_GT(cross().videoPlayer->framesWritten(), written) << "the video plays";
  const auto texture = RenderTexture::Find(BXcrossinstall::kTexture);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), BXcrossinstall::kTextureWidth) << "decoded at the screen's size";
  EXPECT_EQ(texture->height(), BXcrossinstall::kTextureHeight);

  // Hidden during the delay of the next show: the reveal only prepares the
  // screen inside the hidden panel.
  cross().ShowCrossAds(container, 0.5f);
  cross().HideAds();
  Seconds(1);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(CrossAdsTest, ATapOpensTheGamePageOnceOrAsksForANetwork) {
  MakeRuntime();
  Start(7);
  Init(Entry(4, "/1.mp4", "Sky Hop"));
  std::vector<std::string> opened;
  services::LinkOpener::SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  GameObject* container = Engine::Get().Find("Game/Canvas/LosePopup/CrossContainer");
  // Showing five times before the tap checks that repeated shows do not pile up openings: one tap,
  // one page.
  for (int i = 0; i < 5; ++i) cross().ShowCrossAds(container, 0.0f);
  Seconds(0.5);
  cross().crossAdsPrefab->ClickCross();
  EXPECT_EQ(opened, std::vector<std::string>{"https://store.example/4"});
  // From here the game takes itself to be offline; the tap opens nothing and the name label
  // carries the message instead.
  runtime->SetNetworkCheck([] { return false; });
  cross().crossAdsPrefab->ClickCross();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(cross().txtShowName->text, "Connect Internet!");
}

TEST_F(CrossAdsTest, AnUnreadableRecordCountsAsNone) {
  MakeRuntime();
  // Written after MakeRuntime and before Start, so the scene comes up with a count of 1 and a
  // record that does not parse.
  store.SetInt("CROSS_TOTAL", 1);
  store.SetString("adsInfor0", "{not json");
  Start(7);
  EXPECT_FALSE(BXcrossinstall::AdsInfo_Load(0).has_value());
  EXPECT_TRUE(HasLine(errors, "cant load Ads infor"));
  // A record that does not parse holds no ID to match, so the list step downloads the video and
  // overwrites it.
  Init(Entry(1, "/1.mp4"));
  EXPECT_NE(Record(0).find("\"ID\":1"), std::string::npos);
}

}  // namespace
}  // namespace lw::testing
