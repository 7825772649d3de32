/*
 * Collects the faults in a component's level data as text and logs them when the component is
 * created. OnCreate runs the component's own CheckData through DataProblems, and if anything was
 * found it clears dataOk_ and passes the list to OnDataProblems, which by default logs one line
 * per problem.
 */
#include "common/DataCheck.h"

#include <cstdio>

#include "platform/core/Log.h"

namespace lw {
namespace {
std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
}  // namespace

void DataCheck::Positive(float value, const char* field) {
  // Negated rather than written as value <= 0, so that NaN, which fails every ordered comparison,
  // is reported too.
  if (!(value > 0)) problems.push_back(std::string(field) + ": must be more than 0, found " + Number(value));
}

void DataCheck::NotNegative(float value, const char* field) {
  if (!(value >= 0)) problems.push_back(std::string(field) + ": must not be negative, found " + Number(value));
}

void DataCheck::AtLeast(size_t count, size_t least, const char* field) {
  if (count < least) {
    problems.push_back(std::string(field) + ": needs at least " + std::to_string(least) + " entries, found " +
                       std::to_string(count));
  }
}

size_t DataCheck::Report(const std::string& className, const GameObject* where, const std::vector<std::string>& problems) {
  const std::string path = where ? where->Path() : std::string("(no object)");
  for (const auto& p : problems) Log::Error(className + " on " + path + ": " + p);
  return problems.size();
}

void CheckedComponent::OnCreate() {
  const auto problems = DataProblems();
  if (problems.empty()) return;
  // Cleared before the hook runs, so an override already sees dataOk() as false.
  dataOk_ = false;
  OnDataProblems(problems);
}

// Starts from an empty check each time and leaves dataOk_ alone, so it can be called again later.
std::vector<std::string> CheckedComponent::DataProblems() const {
  DataCheck check;
  CheckData(check);
  return check.problems;
}

std::string CheckedComponent::ClassName() const { return type() ? type()->name : std::string("component"); }

void CheckedComponent::OnDataProblems(const std::vector<std::string>& problems) {
  DataCheck::Report(ClassName(), gameObject(), problems);
}

}  // namespace lw
