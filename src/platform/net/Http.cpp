#include "platform/net/Http.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cctype>
#include <mutex>

namespace lw::net {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const BodySink* sink = nullptr;
  std::string* body = nullptr;
  std::int64_t maxBytes = 0;
  std::int64_t bytes = 0;
  std::int64_t announced = -1;
  std::map<std::string, std::string> headers;
  std::string abortReason;
  bool excess = false;  // the server sent more than it announced
};

// libcurl stops reading at the announced length and only mentions the rest in
// its informational text; that is where a body longer than announced shows.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_TEXT && std::string_view(data, size).find("Excess found") != std::string_view::npos)
    static_cast<Transfer*>(user)->excess = true;
  return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->bytes += static_cast<std::int64_t>(n);
  if (t->bytes > t->maxBytes) {
    t->abortReason = "body larger than the limit of " + std::to_string(t->maxBytes) + " bytes";
    return 0;
  }
  if (t->announced >= 0 && t->bytes > t->announced) {
    t->abortReason = "body longer than the announced " + std::to_string(t->announced) + " bytes";
    return 0;
  }
  if (t->sink) {
    if (!(*t->sink)(data, n)) {
      t->abortReason = "the receiver refused the body";
      return 0;
    }
  } else {
    t->body->append(data, n);
  }
  return n;
}

// Notes each response's announced length (a redirect's own headers are reset
// by the next status line).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    t->announced = -1;
    t->headers.clear();
    return n;
  }
  if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    t->headers[name] = std::string(value);
  }
  constexpr std::string_view kName = "content-length:";
  if (line.size() > kName.size()) {
    bool match = true;
    for (size_t i = 0; i < kName.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) { match = false; break; }
    if (match) {
      std::int64_t v = 0;
      bool digits = false;
      for (size_t i = kName.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
          digits = true;
          if (v > (INT64_MAX - 9) / 10) { v = INT64_MAX; break; }
          v = v * 10 + (c - '0');
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
          digits = false;
          break;
        }
      }
      if (digits) t->announced = v;
    }
  }
  return n;
}

}  // namespace

bool HasNetworkConnection() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
    const unsigned flags = a->ifa_flags;
    found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return found;
}

bool IsWebAddress(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  std::string_view rest;
  if (starts("https://")) rest = url.substr(8);
  else if (starts("http://")) rest = url.substr(7);
  else return false;
  if (rest.empty() || rest[0] == '/' || rest[0] == ':' || rest[0] == '?' || rest[0] == '#') return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

HttpResponse Perform(const HttpRequest& request) { return Perform(request, BodySink{}); }

HttpResponse Perform(const HttpRequest& request, const BodySink& sink) {
  HttpResponse out;
  if (!IsWebAddress(request.url)) {
    out.error = "not an http or https address";
    return out;
  }
  if (request.method != "GET" && request.method != "POST") {
    out.error = "unsupported method " + request.method;
    return out;
  }
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    out.error = "could not start a transfer";
    return out;
  }
  Transfer t;
  t.sink = sink ? &sink : nullptr;
  t.body = &out.body;
  t.maxBytes = request.limits.maxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {0};
  const HttpLimits& lim = request.limits;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, lim.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, lim.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, lim.totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lim.lowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lim.lowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(lim.maxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "lumiwen");
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  out.bytes = t.bytes;
  out.announcedLength = t.announced;
  out.headers = std::move(t.headers);
  if (headers) curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (!t.abortReason.empty()) {
    out.error = t.abortReason;
  } else if (code == CURLE_FILESIZE_EXCEEDED) {
    out.error = "body larger than the limit of " + std::to_string(t.maxBytes) + " bytes";
  } else if (code != CURLE_OK) {
    out.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
  } else if (out.status < 200 || out.status > 299) {
    out.error = "HTTP status " + std::to_string(out.status);
  } else if (t.excess) {
    out.error = "body longer than the announced " + std::to_string(t.announced) + " bytes";
  } else if (t.announced >= 0 && t.bytes != t.announced) {
    out.error = "body of " + std::to_string(t.bytes) + " bytes, announced " + std::to_string(t.announced);
  } else {
    out.ok = true;
  }
  if (!out.ok && !sink) out.body.clear();
  return out;
}

HttpWorker::HttpWorker() : thread_([this] { Run(); }) {}

HttpWorker::~HttpWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void HttpWorker::Post(Job job) {
  if (!job) return;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void HttpWorker::Submit(HttpRequest request, std::function<void(HttpResponse)> done) {
  Post([request = std::move(request), done = std::move(done)] {
    HttpResponse r = Perform(request);
    if (done) done(std::move(r));
  });
}

size_t HttpWorker::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_;
}

void HttpWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void HttpWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    job();
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_.notify_all();
  }
  running_ = 0;
  idle_.notify_all();
}

}  // namespace lw::net
