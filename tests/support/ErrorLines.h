// Collects the error lines logged while it lives, with standard error quiet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Log.h"

namespace lw::testing {

class ErrorLines {
 public:
  ErrorLines() {
    Log::SetEchoToStderr(false);
    token_ = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) lines.emplace_back(text);
    });
  }
  ~ErrorLines() {
    Log::RemoveListener(token_);
    Log::SetEchoToStderr(true);
  }
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  std::vector<std::string> lines;

 private:
  int token_ = 0;
};

}  // namespace lw::testing
