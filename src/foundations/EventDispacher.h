// A process-wide table of named events. Any part subscribes a handler under an
// event name and later fires the name, which calls every handler subscribed to
// it, in the order of subscription. Three variants, each with its own table:
//   EventDispacher<>      handlers Callback<>
//   EventDispacher<T>     handlers Callback<T>      (one table per T)
//   EventDispacher<T, U>  handlers Callback<T, U>   (one table per T, U)
// so a handler subscribed through one variant is never reached by another
// variant's Dispatch, even under the same name.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Callback.h"

namespace lw {

template <class... Args>
class EventDispacher {
  static_assert(sizeof...(Args) <= 2, "events carry at most two arguments");

 public:
  using Handler = Callback<Args...>;

  // Appends the handler to the name's list (the same handler may be listed
  // more than once). An empty callback subscribes nothing.
  static void AddListener(std::string_view eventType, const Handler& handler) {
    if (!handler) return;
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(eventType);
    if (it == t.events.end()) it = t.events.emplace(std::string(eventType), HandlerList{}).first;
    it->second.push_back(handler);
  }

  // Removes the last occurrence of the handler under the name; an unknown name
  // or handler changes nothing. A name whose list becomes empty leaves the table.
  static void RemoveListener(std::string_view eventType, const Handler& handler) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(eventType);
    if (it == t.events.end()) return;
    HandlerList& list = it->second;
    for (auto h = list.rbegin(); h != list.rend(); ++h) {
      if (*h == handler) {
        list.erase(std::next(h).base());
        break;
      }
    }
    if (list.empty()) t.events.erase(it);
  }

  // Calls every handler listed under the name, on the calling thread. Firing a
  // name nobody listens to does nothing.
  //
  // The list is copied (under the lock, which is held only for the copy) and
  // the handlers are called from the copy with no lock held: a handler may add
  // or remove listeners, even its own, without invalidating this iteration or
  // deadlocking, and a change made during the dispatch takes effect from the
  // next one. Reading the table unlocked would race with a subscription made
  // on another thread.
  static void Dispatch(std::string_view eventType, Args... args) {
    HandlerList snapshot;
    {
      Table& t = GetTable();
      std::lock_guard lock(t.mutex);
      auto it = t.events.find(eventType);
      if (it == t.events.end() || it->second.empty()) return;
      snapshot = it->second;
    }
    for (const Handler& h : snapshot) h(args...);
  }

  // True while at least one handler is listed under the name.
  static bool HasEvent(std::string_view eventType) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    return t.events.find(eventType) != t.events.end();
  }

 private:
  using HandlerList = std::vector<Handler>;

  struct Table {
    std::mutex mutex;
    std::map<std::string, HandlerList, std::less<>> events;
  };

  // Built on first use, so it is ready however early a listener subscribes.
  static Table& GetTable() {
    static Table table;
    return table;
  }
};

}  // namespace lw
