/*
 * Checks a web address, records it as a "link" event and hands it to the set opener, to SDL, or,
 * with the system browser off, only to the log. The opener and the browser switch are shared by
 * the whole process under gMutex.
 */
#include "platform/services/LinkOpener.h"

#include <SDL.h>

#include <mutex>

#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/net/Http.h"

namespace lw::services {
namespace {
std::mutex gMutex;
LinkOpener::Opener gOpener;
bool gSystemBrowser = false;
}  // namespace

void LinkOpener::SetOpener(Opener opener) {
  std::lock_guard lock(gMutex);
  gOpener = std::move(opener);
}

void LinkOpener::UseSystemBrowser(bool enabled) {
  std::lock_guard lock(gMutex);
  gSystemBrowser = enabled;
}

bool LinkOpener::Open(const std::string& url) {
  if (!net::IsWebAddress(url)) {
    Log::Error("link refused (not an http or https address): " + url);
    return false;
  }
  Opener opener;
  bool system = false;
  {
    // Copied so that the opener runs without the lock: gMutex is not recursive, and an opener that
    // calls SetOpener or Open would otherwise block itself.
    std::lock_guard lock(gMutex);
    opener = gOpener;
    system = gSystemBrowser;
  }
  EventLog::Emit("link", {{"url", url}});
  if (opener) return opener(url);
  if (!system) {
    Log::Info("link (not opened in a headless run): " + url);
    return true;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::Error("could not open " + url + ": " + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace lw::services
