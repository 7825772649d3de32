/*
 * Passes requests from gameplay and screens to the ads, analytics, link and cross-promotion
 * services. Work that must wait for the main thread, such as a reward grant or an analytics event,
 * goes into one of two queues that OnUpdate drains. Links take a shorter way: an address is built
 * from the service settings and opened at once. One Bridge is reachable through `instance`, and
 * callers must expect it to be null.
 */
#include "services/Bridge.h"

#include <cstdio>
#include <memory>

#include "platform/core/Analytics.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/services/LinkOpener.h"
#include "platform/services/Runtime.h"
#include "platform/ui/SceneActions.h"
#include "platform/ui/UIElements.h"
#include "services/CrossAds.h"
#include "services/ServiceObject.h"
#include "services/ShowAds.h"

namespace lw {

Bridge* Bridge::instance = nullptr;

namespace {
// Bridges whose object is already waiting to be destroyed do not count, so they cannot make a live
// one give way in OnCreate.
int CountBridges() {
  int n = 0;
  if (Engine* e = Engine::Current())
    for (auto& root : e->roots())
      for (Bridge* b : root->GetComponentsInChildren<Bridge>(true)) n += b->gameObject()->destroyPending() ? 0 : 1;
  return n;
}

// Null while no service runtime exists; the link methods then pass on an empty address, which
// OpenLink only logs.
const services::ServiceSettings* Settings() {
  auto* runtime = services::ServiceRuntime::Current();
  return runtime ? &runtime->settings() : nullptr;
}
}  // namespace

void Bridge::OnCreate() {
  ExecuteOnMainThread.DrainedBy(this);
  QueueAnalyticsEvent.DrainedBy(this);
  // One bridge lives for the whole game: a later one (another scene's) goes.
  if (!instance && CountBridges() > 1) {
    Engine::Get().Destroy(gameObject());
    return;
  }
  BecomeTheOne(instance, this);
}

// A surplus bridge also ends up here, and must not clear the pointer to the one that stays.
void Bridge::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void Bridge::OnUpdate() {
  // Grants run before analytics events. The test for sleep comes after both drains, because an
  // action that runs here may itself push to a queue.
  ExecuteOnMainThread.Drain();
  QueueAnalyticsEvent.Drain();
  // Asleep until the next push to either queue.
  if (ExecuteOnMainThread.empty() && QueueAnalyticsEvent.empty()) SleepUpdates();
}

// Level 7 gives "07" and level 120 gives "120". The longest int takes 11 characters and the end
// mark, so 16 bytes are enough.
std::string Bridge::LevelText(int level) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", level);
  return buf;
}

void Bridge::ShowReward(Callback<> action) {
  // The hand-off is made once for this call; if the grant fires again it is
  // queued again, and runs the same action.
  auto handOff = std::make_shared<std::function<void()>>([action] { action(); });
  auto event = std::make_shared<BindableEvent>();
  event->AddListener([handOff] {
    // Looks the bridge up when the grant fires, not when the video was asked for. If there is none
    // by then, the grant is dropped; otherwise the action runs in OnUpdate.
    if (Bridge::instance) Bridge::instance->ExecuteOnMainThread.Enqueue(*handOff);
  });
  if (ShowAds* ads = ShowAds::Instance()) {
    ads->ShowAd(event);
  } else {
    Log::Info("rewarded video: there is no ad controller in the scene");
  }
}


void Bridge::SendEventLoadLevel(int level) {
  const std::string text = LevelText(level);
  Log::Info("Load Level " + text);
  // The text is captured by value because the action runs in a later drain, after this call has
  // returned. Level 3 is sent as "LevelLoaded_03".
  QueueAnalyticsEvent.Enqueue([text] {
    Analytics::LogEvent("LevelLoaded_" + text);
    Log::Info("Done SendEventLoadLevel " + text);
  });
}

void Bridge::SendEventCompleteLevel(int level) { Log::Info("Complete " + LevelText(level)); }
void Bridge::SendEventFailLevel(int level) { Log::Info("Fail " + LevelText(level)); }
void Bridge::SendEventWatchHintLevel(int level) { Log::Info("Watch Hint " + LevelText(level)); }

void Bridge::OpenLink(const std::string& url, const char* what) {
  if (url.empty()) {
    Log::Info(std::string("link: no address is set for ") + what + " (services.json)");
    return;
  }
  services::LinkOpener::Open(url);
}

std::string Bridge::StorePageUrl() {
  const auto* s = Settings();
  if (!s || s->storeHost.empty()) return "";
  // The path is appended as it stands, so storeHost has to bring the scheme and no slash at its
  // end.
  return s->storeHost + "/store/apps/details?id=" + kAppId;
}

void Bridge::OpenRate() { OpenLink(StorePageUrl(), "the app store"); }
void Bridge::OpenInstagram() { OpenLink(Settings() ? Settings()->instagram : "", "instagram"); }
void Bridge::Facebook() { OpenLink(Settings() ? Settings()->facebook : "", "facebook"); }
void Bridge::Youtube() { OpenLink(Settings() ? Settings()->youtube : "", "youtube"); }
void Bridge::Twitter() { OpenLink(Settings() ? Settings()->twitter : "", "twitter"); }
void Bridge::MoreGame() {
  const auto* s = Settings();
  OpenLink(s && !s->makerSite.empty() ? s->makerSite + "/policy" : "", "the maker's site");
}

float Bridge::CrossAdsScale(const GameObject* container) {
  const CanvasScaler* scaler = container ? container->GetComponentInParent<CanvasScaler>() : nullptr;
  if (!scaler || scaler->uiScaleMode != ScaleMode::ScaleWithScreenSize) return 1;
  const float w = scaler->referenceResolution.x, h = scaler->referenceResolution.y;
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes, before the
  // division. A 1920x1080 reference gives 1920 / 1280 = 1.5 and 1080x1920 gives 1080 / 720 = 1.5;
  // a square one counts as portrait.
  if (!(w > 0) || !(h > 0)) return 1;
  return w / h > 1 ? w / 1280.0f : w / 720.0f;
}

void Bridge::ShowCrossAds(GameObject* container, float delayShow) {
  Log::Info("ShowCrossAds");
  if (!container) return;
  const float k = CrossAdsScale(container);
  // Set on every call from the reference resolution, not multiplied in, so showing the panel twice
  // does not scale it twice. The panel becomes a child of the container.
  container->SetLocalScale({k, k, k});
  // The container's own picture (a placeholder of the layout) goes at once:
  // hidden now, destroyed at the end of the frame.
  if (auto* image = container->GetComponent<Image>()) {
    image->SetEnabled(false);
    Engine::Get().Destroy(image);
  }
  if (auto* cross = BXcrossinstall::instance) cross->ShowCrossAds(container, delayShow);
}

void Bridge::HideCrossAds() {
  if (auto* cross = BXcrossinstall::instance) cross->HideAds();
}

// These strings are the action names, separate from the C++ names: renaming a method leaves the
// action's name as it was.
LW_REGISTER_ACTIONS(Bridge, {"OpenRate", [](Bridge& b) { b.OpenRate(); }},
                    {"OpenInstagram", [](Bridge& b) { b.OpenInstagram(); }},
                    {"Facebook", [](Bridge& b) { b.Facebook(); }}, {"Youtube", [](Bridge& b) { b.Youtube(); }},
                    {"Twitter", [](Bridge& b) { b.Twitter(); }}, {"MoreGame", [](Bridge& b) { b.MoreGame(); }})
LW_REGISTER_COMPONENT(Bridge, Component)

}  // namespace lw
