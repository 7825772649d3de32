// A small HTTP server on 127.0.0.1 for tests of the network clients. Each
// route answers with bytes written as they are (so a test can send a broken
// response: a truncated body, a wrong length, a dropped connection, a stall).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lw::test {

// Listens on a loopback port and answers each connection on a thread of its own. One thread
// accepts; each connection thread reads a single request, records it, finds the handler by path
// and closes the socket when the handler returns. Routes, hit counts and recorded requests are
// shared between these threads and the test under one mutex, and an atomic flag ends the loops.
// The destructor raises that flag and joins every thread, so a handler has to return soon after it
// sees the flag.
class LoopbackServer {
 public:
  // Writes the response on the connection; `stop` turns true when the server closes.
  using Handler = std::function<void(int fd, const std::string& request, const std::atomic<bool>& stop)>;

  LoopbackServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for Url.
    addr.sin_port = 0;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listen_, 16);
    // Started in the body, since Accept uses mutex_ and connections_, which are declared after
    // thread_ and so are built later than it.
    thread_ = std::thread([this] { Accept(); });
  }
  ~LoopbackServer() {
    // Set before the shutdown, so that when accept4 fails Accept finds the flag up and returns.
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    // The accepting thread goes first: after it no one can add to connections_, which is then
    // walked without the lock.
    thread_.join();
    for (auto& t : connections_) t.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

  void Route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }
  // A complete response with a correct length.
  void Respond(const std::string& path, int status, const std::string& body,
               const std::string& extraHeaders = "") {
    // Captures copies, because the handler runs later on a connection thread. Each extra header
    // must bring its own line end, as only the blank line follows.
    Route(path, [=](int fd, const std::string&, const std::atomic<bool>&) {
      Send(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    });
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static void Send(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
      // hung up into an error here, not a SIGPIPE that ends the test process.
      const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Sleeps in small steps; returns early when the server stops.
  static void Stall(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
    const auto end = std::chrono::steady_clock::now() + total;
    while (!stop && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  void Accept() {
    while (!stop_) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string request;
    char buf[4096];
    // Headers, then the body by Content-Length.
    size_t headerEnd = std::string::npos;
    size_t want = 0;
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      // Waits at most 100 ms at a time, so a silent client cannot keep the thread from seeing
      // stop_.
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
      if (headerEnd == std::string::npos) {
        headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          const auto cl = request.find("Content-Length: ");
          if (cl != std::string::npos && cl < headerEnd) want = std::stoul(request.substr(cl + 16));
        }
      }
      // The 4 is the blank line's "\r\n\r\n": headers ending at 50 with a body of 10 need 64
      // bytes.
      if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + want) break;
    }
    const auto sp1 = request.find(' ');
    const auto sp2 = request.find(' ', sp1 + 1);
    const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      ++hits_[path];
      requests_.push_back(request);
      auto it = routes_.find(path);
      // Copied, so the handler runs without the lock and a stalling one does not hold up other
      // requests or hits().
      if (it != routes_.end()) handler = it->second;
    }
    if (handler) handler(fd, request, stop_);
    else Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, int> hits_;
  std::vector<std::string> requests_;
};

}  // namespace lw::test
