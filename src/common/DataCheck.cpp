#include "common/DataCheck.h"

#include "platform/core/Log.h"

namespace lw {

size_t DataCheck::Report(const std::string& className, const GameObject* where, const std::vector<std::string>& problems) {
  const std::string path = where ? where->Path() : std::string("(no object)");
  for (const auto& p : problems) Log::Error(className + " on " + path + ": " + p);
  return problems.size();
}

}  // namespace lw
