// Opens a web address in the system's browser or store app. Only http and
// https addresses are opened, through SDL's URL opener (never a shell); any
// other is refused with an error line. Headless runs record the address in
// the event file instead of opening anything.
#pragma once

#include <functional>
#include <string>

namespace lw::services {

class LinkOpener {
 public:
  // How an accepted address is opened; the default uses SDL_OpenURL when a
  // window exists and records it otherwise. Tests replace it.
  using Opener = std::function<bool(const std::string& url)>;
  static void SetOpener(Opener opener);
  static void UseSystemBrowser(bool enabled);
  // True when the address was handed on.
  static bool Open(const std::string& url);
};

}  // namespace lw::services
