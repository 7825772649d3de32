// A local stand-in for the game's outside services, for people trying the
// game: it serves a remote configuration that promotes two games, their
// videos, and an analytics endpoint that prints what it receives. It listens
// on 127.0.0.1 only. scripts/serve-services starts it.
//
//   lumiwen-services --port 8089 --videos DIR
//
//   GET  /config           the remote configuration (JSON object of texts)
//   GET  /videos/<n>.mp4   a promotion video from DIR
//   POST /collect          analytics batches; answers {"accepted": n}
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsVideoName(const std::string& name) {
  // Digits then ".mp4": nothing else is ever served from the folder.
  if (name.size() < 5 || name.substr(name.size() - 4) != ".mp4") return false;
  for (size_t i = 0; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8089;
  std::string videos = "videos";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 1 || v > 65535) {
        std::cerr << "lumiwen-services: --port takes a number from 1 to 65535\n";
        return 2;
      }
      port = static_cast<int>(v);
    } else if (a == "--videos" && i + 1 < argc) {
      videos = argv[++i];
    } else {
      std::cerr << "usage: lumiwen-services [--port N] [--videos DIR]\n";
      return 2;
    }
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Fields are separated by '-' and entries by ';', so no address or name may hold either.
  const std::string adInhouse = "1-" + base + "/videos/1.mp4-https://store.example/store/apps/details?id=com.example.skyhop-Sky Hop;" +
                                "2-" + base + "/videos/2.mp4-https://store.example/store/apps/details?id=com.example.tidepool-Tide Pool";

  httplib::Server server;
  std::mutex seenMutex;
  std::set<std::string> seen;  // event ids already taken: a resent batch is counted once
  server.Get("/config", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json{{"ad_inhouse", adInhouse}}.dump(), "application/json");
    std::cout << "config served" << std::endl;
  });
  server.Get(R"(/videos/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const auto path = std::filesystem::path(videos) / name;
    if (!IsVideoName(name) || !std::filesystem::is_regular_file(path)) {
      res.status = 404;
      return;
    }
    res.set_content(ReadFile(path), "video/mp4");
    std::cout << "video served: " << name << std::endl;
  });
  server.Post("/collect", [&](const httplib::Request& req, httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
      res.status = 400;
      res.set_content(R"({"error":"expected {\"events\": [...]}"})", "application/json");
      return;
    }
    int fresh = 0;
    for (const auto& e : body["events"]) {
      const std::string id = e.value("id", "");
      std::lock_guard lock(seenMutex);
      if (!id.empty() && !seen.insert(id).second) continue;
      ++fresh;
      std::cout << "analytics: " << e.dump() << std::endl;
    }
    res.set_content(nlohmann::json{{"accepted", fresh}}.dump(), "application/json");
  });
  std::cout << "lumiwen-services on " << base << " (videos from " << videos << ")" << std::endl;
  if (!server.listen("127.0.0.1", port)) {
    std::cerr << "lumiwen-services: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  return 0;
}
