// The cross-promotion feature: a small panel on the main menu, the result
// popups and the level select that plays a short cached video of another game
// with its name; a tap opens that game's store page. The list comes from
// remote configuration ("ad_inhouse"); each entry's video is downloaded once
// into the cache folder and a record of it stays in the store ("adsInfor" +
// position, "CROSS_TOTAL"), so the panel only plays videos that are on the
// device, also offline.
//
// BXcrossinstall is the controller (one per run), CrossAdsPrefab the panel
// (made from the template "Prefabs/CrossAds"), CrossAdsEvent the hook on each
// screen that hosts the panel.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MainThreadQueue.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Tween.h"
#include "platform/ui/UIElements.h"
#include "platform/render/RenderTexture.h"
#include "services/AdsInfor.h"
#include "services/VideoPlayer.h"

namespace lw {

class VideoPlayer;

class CrossAdsPrefab : public Component {
 public:
  Ref<Text> txtShowName;
  Ref<GameObject> tv;              // the video screen (a RawImage)
  Ref<GameObject> obcrossinstall;  // shown together with the screen
  AnimationCurve curveIn;          // the screen's scale-in
  std::function<void()> OnClickCross;
  // The panel's button: runs OnClickCross if it is set.
  void ClickCross();
  static void Fields(FieldList<CrossAdsPrefab>& f) {
    f.Add("txtShowName", &CrossAdsPrefab::txtShowName).Add("tv", &CrossAdsPrefab::tv)
        .Add("obcrossinstall", &CrossAdsPrefab::obcrossinstall).Add("curveIn", &CrossAdsPrefab::curveIn);
  }
};

class BXcrossinstall : public Component {
 public:
  static BXcrossinstall* instance;
  static constexpr const char* CROSS_INFO = "adsInfor";
  static constexpr const char* kTotalKey = "CROSS_TOTAL";
  static constexpr const char* kTexture = "CrossTVVertical";
  // The video screen's picture, in pixels: videos are decoded to this size.
  static constexpr int kTextureWidth = 140;
  static constexpr int kTextureHeight = 248;
  static constexpr float kRevealSeconds = 0.35f;

  Ref<VideoPlayer> videoPlayer;
  Ref<GameObject> tv;
  Ref<GameObject> obcrossinstall;
  Ref<CanvasGroup> tvcg;
  Ref<CrossAdsPrefab> crossAdsPrefab;
  Ref<Text> txtShowName;
  std::shared_ptr<MainThreadQueue> ExecuteOnMainThread = std::make_shared<MainThreadQueue>();
  std::optional<AdsInfor> input;      // the entry of the last show; the tap target
  std::vector<AdsInfor> listCrossInfo;  // parsed from the remote value in this run

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnUpdate() override;
  void OnDestroy() override;

  // Any thread: queues the list step for the remote value of "ad_inhouse".
  void InitCrossAds(const std::string& value);
  void ShowCrossAds(GameObject* containter, float delay);
  void HideAds();
  // Opens the chosen game's page when there is a network, else says so on the label.
  void LoadLinkGame();

  static int CrossAdsTotal();
  static void SetCrossAdsTotal(int total);
  static std::optional<AdsInfor> AdsInfo_Load(int i);
  static void AdsInfor_Save(const AdsInfor& entry, int i);
  // The cache file of an entry ("" when this run has no cache folder).
  static std::string CachePath(const AdsInfor& entry);
  // A cache file that is there and not empty.
  static bool IsCached(const AdsInfor& entry);
  // The cached videos of the stored records, each file once (the house ads' clips).
  static std::vector<std::string> CachedVideos();

  // Downloads started in this run and not yet finished.
  int downloadsPending() const { return downloadsPending_; }

 private:
  void ListStep(const std::string& value);
  Routine DownloadVideo(AdsInfor entry, int i);
  void Reveal();
  void Delay(std::function<void()> onDone, float time);
  void OnVideoError();

  float delayValue_ = 0;
  int downloadsPending_ = 0;
  std::shared_ptr<RenderTexture> screenTexture_;  // the video screen's picture, made at the first frame
};

class CrossAdsEvent : public Component {
 public:
  Ref<GameObject> container;  // where on this screen the panel appears
  // When the screen shows / goes.
  void ShowCrossAds();
  void HideCrossAds();
  static void Fields(FieldList<CrossAdsEvent>& f) { f.Add("container", &CrossAdsEvent::container); }
};

}  // namespace lw
