/*
 * Downloads the videos of promoted games into the cache and shows one at random in a panel. A list
 * from InitCrossAds is queued and parsed in an update, and each missing video gets its own
 * DownloadVideo routine, which saves the game's record once the file is there. ShowCrossAds reads
 * those records back from the store, picks a game whose file exists and, after a delay, Reveal
 * plays it and fades the screen in. The picked game stays in `input`, which the tap and the video
 * error handler use later.
 */
#include "services/CrossAds.h"

#include <filesystem>
#include <set>

#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/services/LinkOpener.h"
#include "platform/services/Runtime.h"
#include "platform/store/KeyValueStore.h"
#include "platform/ui/SceneActions.h"
#include "platform/ui/UIElements.h"
#include "services/Bridge.h"
#include "services/ServiceObject.h"
#include "services/VideoPlayer.h"

namespace lw {
namespace fs = std::filesystem;

BXcrossinstall* BXcrossinstall::instance = nullptr;

// --- the panel ------------------------------------------------------------

void CrossAdsPrefab::ClickCross() {
  // The handler is set by ShowCrossAds, so a tap before the first showing does nothing.
  if (OnClickCross) OnClickCross();
}

// --- records and files -----------------------------------------------------

int BXcrossinstall::CrossAdsTotal() { return Store().GetInt(kTotalKey, 0); }
// The total says how many record slots, from 0, are read. Lowering it from 5 to 3 leaves the
// records in slots 3 and 4 stored but unread.
void BXcrossinstall::SetCrossAdsTotal(int total) { Store().SetInt(kTotalKey, total); }

std::optional<AdsInfor> BXcrossinstall::AdsInfo_Load(int i) {
  const std::string text = Store().GetString(CROSS_INFO + std::to_string(i), "");
  // An empty slot is normal, for example while its first download is still running, so it is not
  // logged. Unreadable text is logged; callers treat both as no record.
  if (text.empty()) return std::nullopt;
  std::string error;
  auto entry = AdsInfor::FromJson(text, error);
  if (!entry) Log::Error("cant load Ads infor");
  return entry;
}

void BXcrossinstall::AdsInfor_Save(const AdsInfor& entry, int i) {
  // Each write reaches the disk when it is made.
  Store().SetString(CROSS_INFO + std::to_string(i), entry.ToJson());
}

// The name comes from the ID alone, so entries with the same ID share one file. An empty path
// means there is nowhere to cache, and IsCached is then false.
std::string BXcrossinstall::CachePath(const AdsInfor& entry) {
  auto* runtime = services::ServiceRuntime::Current();
  if (!runtime || runtime->cacheDir().empty()) return "";
  return (fs::path(runtime->cacheDir()) / entry.CacheFileName()).string();
}

bool BXcrossinstall::IsCached(const AdsInfor& entry) {
  const std::string path = CachePath(entry);
  // The error code keeps the file calls from throwing. On failure file_size returns the largest
  // possible value, which would pass the test for > 0, so the code is looked at last.
  std::error_code ec;
  // An empty file is never a video; a partial one never gets this name.
  return !path.empty() && fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

std::vector<std::string> BXcrossinstall::CachedVideos() {
  std::vector<std::string> out;
  std::set<std::string> seen;
  const int total = CrossAdsTotal();
  for (int i = 0; i < total; ++i) {
    auto record = AdsInfo_Load(i);
    if (!record || !IsCached(*record)) continue;
    const std::string path = CachePath(*record);
    // Two slots with the same ID lead to the same file; it is listed once, at the place of the
    // first slot.
    if (seen.insert(path).second) out.push_back(path);
  }
  return out;
}

// --- lifecycle ------------------------------------------------------------

void BXcrossinstall::OnCreate() {
  ExecuteOnMainThread->DrainedBy(this);
  // A surplus instance stops here, before it can register the clip source. The source captures no
  // object, but OnDestroy of the registered instance still takes it back.
  if (!BecomeTheOne(instance, this)) return;
  // The house ads show the videos this feature cached.
  if (auto* runtime = services::ServiceRuntime::Current()) runtime->SetPromotionClips([] { return CachedVideos(); });
}

void BXcrossinstall::OnDestroy() {
  if (instance != this) return;
  instance = nullptr;
  if (auto* runtime = services::ServiceRuntime::Current()) runtime->SetPromotionClips(nullptr);
}

void BXcrossinstall::OnFirstFrame() {
  // A surplus instance must not build a second player and panel.
  if (instance != this) return;
  VideoPlayer* player = GetComponent<VideoPlayer>();
  if (!player) player = gameObject()->AddComponent<VideoPlayer>();
  player->isLooping = true;
  player->targetTexture = kTexture;
  player->width = kTextureWidth;
  player->height = kTextureHeight;
  screenTexture_ = RenderTexture::Named(kTexture);
  screenTexture_->SetNativeSize(kTextureWidth, kTextureHeight);
  player->errorReceived = [this](const std::string&) { OnVideoError(); };
  videoPlayer = player;

  GameObject* canvas = Assets::Instantiate("Prefabs/CanvasTemplate", gameObject());
  GameObject* panel = canvas ? Assets::Instantiate("Prefabs/CrossAds", canvas) : nullptr;
  CrossAdsPrefab* prefab = panel ? panel->GetComponent<CrossAdsPrefab>() : nullptr;
  // With crossAdsPrefab left empty, HideAds and ShowCrossAds return early, while lists are still
  // read and videos downloaded.
  if (!prefab) {
    Log::Error("BXcrossinstall: the panel templates Prefabs/CanvasTemplate and Prefabs/CrossAds did not load; "
               "no cross-promotion in this run");
    return;
  }
  crossAdsPrefab = prefab;
  Log::Info("spawn crossAdsPrefab");
  tv = prefab->tv;
  txtShowName = prefab->txtShowName;
  obcrossinstall = prefab->obcrossinstall;
  if (GameObject* screen = tv.get()) {
    CanvasGroup* group = screen->GetComponent<CanvasGroup>();
    if (!group) group = screen->AddComponent<CanvasGroup>();
    tvcg = group;
    if (auto* picture = screen->GetComponent<RawImage>()) picture->SetNativeSize();
    // Alpha and scale 0 are the start of the reveal; Reveal moves both to 1.
    group->alpha = 0;
    screen->SetLocalScale({0, 0, 0});
  }
  HideAds();
}

void BXcrossinstall::OnUpdate() { ExecuteOnMainThread->DrainThenSleep(*this); }

// --- the list ---------------------------------------------------------------

void BXcrossinstall::InitCrossAds(const std::string& value) {
  Log::Info("InitCrossAds");
  // The text is copied into the action, since the caller's string may be gone when the queue is
  // drained.
  ExecuteOnMainThread->Enqueue([this, value] { ListStep(value); });
}

void BXcrossinstall::ListStep(const std::string& value) {
  if (value.empty()) return;
  std::string error;
  auto list = AdsInfor::ParseList(value, error);
  if (!list) {
    // Rejected whole: the stored records and their videos stay on offer.
    Log::Error("cross-promotion: the \"ad_inhouse\" value is rejected, " + error);
    return;
  }
  listCrossInfo = std::move(*list);
  // The new total counts at once, before any download is done. Until then a slot keeps its former
  // record, which stays on offer if its file exists.
  if (!listCrossInfo.empty()) SetCrossAdsTotal(static_cast<int>(listCrossInfo.size()));
  for (int i = 0; i < static_cast<int>(listCrossInfo.size()); ++i) {
    const AdsInfor& e = listCrossInfo[static_cast<size_t>(i)];
    auto record = AdsInfo_Load(i);
    // The ID stands for the video: an entry is downloaded when its slot has no readable record or
    // another ID, or when the file is missing.
    if (record && record->ID == e.ID && IsCached(e)) continue;
    // The new file replaces the old one only once it is complete, so the old
    // one is not deleted first: a failed download leaves it on offer.
    StartRoutine(DownloadVideo(e, i));
  }
}

// The entry is taken by value because the routine goes on over many frames, after the loop in
// ListStep has ended and perhaps after listCrossInfo has been replaced.
Routine BXcrossinstall::DownloadVideo(AdsInfor entry, int i) {
  if (entry.videoUrl.empty()) co_return;
  auto* runtime = services::ServiceRuntime::Current();
  const std::string path = CachePath(entry);
  if (!runtime || path.empty()) {
    Log::Info("cross-promotion: this run has no cache folder; " + entry.videoUrl + " is not downloaded");
    co_return;
  }
  Log::Info("Downloading!" + entry.videoUrl);
  ++downloadsPending_;
  std::shared_ptr<services::DownloadJob> job = runtime->StartDownload(entry.videoUrl, path);
  // Polled once a frame (a wait condition that owns the job would be a
  // temporary of the co_await, which GCC 12 destroys twice).
  while (!job->done.load()) co_await NextFrame();
  // Lowered before the result is looked at, so a failed download does not stay counted. The early
  // returns above come before the count goes up.
  --downloadsPending_;
  if (!job->result.ok) {
    Log::Error("download error" + job->result.error + " (" + entry.videoUrl + ")");
    co_return;
  }
  // Saved only after the file is in place, so a failed download leaves the slot's former record
  // untouched.
  AdsInfor_Save(entry, i);
  Log::Info("File Saved!");
}

// --- showing --------------------------------------------------------------

void BXcrossinstall::HideAds() {
  CrossAdsPrefab* panel = crossAdsPrefab.get();
  if (!panel) return;
  // Showing takes two steps to undo this: ShowCrossAds turns the panel on, and Reveal turns on the
  // screen and obcrossinstall.
  panel->gameObject()->SetActive(false);
  if (GameObject* t = tv.get()) t->SetActive(false);
  if (GameObject* o = obcrossinstall.get()) o->SetActive(false);
}

// A timer made from a tween: delayValue_ runs from 0 to 1 over `time` seconds, and what counts is
// that onDone is called at the end.
void BXcrossinstall::Delay(std::function<void()> onDone, float time) {
  delayValue_ = 0;
  Engine::Get()
      .tweens()
      .Float(gameObject(), [this] { return delayValue_; }, [this](float v) { delayValue_ = v; }, 1.0f, time)
      .OnComplete(std::move(onDone));
}

void BXcrossinstall::ShowCrossAds(GameObject* containter, float delay) {
  if (!containter) return;
  containter->SetAsLastSibling();
  CrossAdsPrefab* panel = crossAdsPrefab.get();
  GameObject* screen = tv.get();
  if (!panel || !screen) return;
  // Set, not added: a tap opens the page once however often the panel showed.
  panel->OnClickCross = [this] { LoadLinkGame(); };
  GameObject* p = panel->gameObject();
  p->SetParent(containter, false);
  p->SetLocalPosition({0, 0, 0});
  p->SetLocalRotation(0);
  // Back to scale and alpha 0 at each showing, so the reveal starts from nothing even if the last
  // one ended at full size.
  screen->SetLocalScale({0, 0, 0});
  if (CanvasGroup* g = tvcg.get()) g->alpha = 0;
  screen->SetLocalPosition({0, 0, 0});
  p->SetActive(true);

  std::vector<AdsInfor> candidates;
  // The records are read anew at each showing, so a video that finished downloading since the last
  // one can be picked.
  for (int i = 0; i < CrossAdsTotal(); ++i) {
    auto record = AdsInfo_Load(i);
    if (record && IsCached(*record)) candidates.push_back(*record);
  }
  // Without a cached video the panel is in place but stays without a picture, and no reveal is
  // started.
  if (candidates.empty()) return;
  input = candidates[static_cast<size_t>(Engine::Get().RandomRange(0, static_cast<int>(candidates.size())))];
  if (!IsCached(*input)) return;
  // Only the path is set here; the clip starts in Reveal, after the delay.
  if (VideoPlayer* player = videoPlayer.get()) player->url = CachePath(*input);
  Delay([this] { Reveal(); }, delay);
}

void BXcrossinstall::Reveal() {
  GameObject* screen = tv.get();
  if (!screen) return;
  // The video first: a cached file that does not play leaves the screen unrevealed.
  VideoPlayer* player = videoPlayer.get();
  if (player && !player->Play()) return;
  if (GameObject* o = obcrossinstall.get()) {
    o->SetActive(true);
    o->SetLocalScale({1, 1, 1});
  }
  screen->SetActive(true);
  auto& tweens = Engine::Get().tweens();
  TweenHandle scale = tweens.Scale(screen, {1, 1, 1}, kRevealSeconds);
  // The panel's own curve is used if it has one; otherwise the tween keeps its default easing.
  if (CrossAdsPrefab* panel = crossAdsPrefab.get(); panel && !panel->curveIn.empty()) scale.SetEase(panel->curveIn);
  if (CanvasGroup* g = tvcg.get()) {
    // The tween runs on after this method returns, so it holds a Ref and checks it at each step; a
    // CanvasGroup destroyed meanwhile is skipped.
    Ref<CanvasGroup> group = g;
    tweens.Float(screen, [group] { return group ? group->alpha : 0.0f; },
                 [group](float v) {
                   if (group) group->alpha = v;
                 },
                 1.0f, kRevealSeconds)
        .SetEase(Ease::InQuad);
  }
  if (Text* label = txtShowName.get()) label->text = input ? input->NameGame : "";
  // The panel's parent is the container given to ShowCrossAds, so the event tells which screen
  // showed the game.
  const GameObject* host = crossAdsPrefab ? crossAdsPrefab->gameObject()->parent() : nullptr;
  EventLog::Emit("cross", {{"action", "reveal"}, {"id", input ? input->ID : 0}, {"host", host ? host->Path() : ""}});
}

void BXcrossinstall::OnVideoError() {
  // A cached file that does not play is not a video: it goes, so that the next
  // run downloads it again, and the panel stays without a picture.
  if (!input) return;
  const std::string path = CachePath(*input);
  std::error_code ec;
  // remove is true only when a file was deleted, so a repeated error for the same clip logs
  // nothing more. The record stays, but IsCached is now false: ShowCrossAds passes the game over,
  // and the next list downloads it.
  if (!path.empty() && fs::remove(path, ec))
    Log::Error("cross-promotion: " + path + " is not a playable video; removed, it will be downloaded again");
}

void BXcrossinstall::LoadLinkGame() {
  auto* runtime = services::ServiceRuntime::Current();
  // Without a runtime the system's own network check decides. Offline, the message replaces the
  // game's name until the next Reveal writes a name again.
  const bool online = runtime ? runtime->HasNetwork() : net::HasNetworkConnection();
  if (online) {
    if (input) services::LinkOpener::Open(input->GameUrl);
  } else if (Text* label = txtShowName.get()) {
    label->text = "Connect Internet!";
  }
}

// --- the screens' hook --------------------------------------------------------

void CrossAdsEvent::ShowCrossAds() {
  // Goes through the Bridge so that the container is scaled and loses its placeholder image before
  // the panel moves in. The video is revealed after half a second.
  if (Bridge::instance) Bridge::instance->ShowCrossAds(container.get(), 0.5f);
}

void CrossAdsEvent::HideCrossAds() {
  if (Bridge::instance) Bridge::instance->HideCrossAds();
}

LW_REGISTER_ACTIONS(CrossAdsPrefab, {"ClickCross", [](CrossAdsPrefab& p) { p.ClickCross(); }})
LW_REGISTER_COMPONENT(CrossAdsPrefab, Component)
LW_REGISTER_COMPONENT(BXcrossinstall, Component)
LW_REGISTER_COMPONENT(CrossAdsEvent, Component)

}  // namespace lw
