// A cheap counter for timing short stretches of a frame (the physics step,
// for the bench): the processor's time-stamp counter where there is one, the
// steady clock elsewhere. Ticks are compared with ticks; TicksPerSecond
// gives their rate when seconds are wanted.
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace lw {

inline uint64_t Ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Worked out once, against the steady clock over some 20 ms.
inline double TicksPerSecond() {
  static const double rate = [] {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const uint64_t k0 = Ticks();
    auto t1 = t0;
    while (t1 - t0 < std::chrono::milliseconds(20)) t1 = Clock::now();
    const uint64_t k1 = Ticks();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    return s > 0 && k1 > k0 ? static_cast<double>(k1 - k0) / s : 1e9;
  }();
  return rate;
}

}  // namespace lw
