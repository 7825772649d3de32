// The check of one component's level data: what it cannot act without. A
// component that finds a problem reports each on its own error line (the
// object and the field named) when it is created, and does what it can
// without the missing piece: the level still loads and plays.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace lw {

struct DataCheck {
  std::vector<std::string> problems;

  template <class T>
  void Set(const Ref<T>& ref, const char* field) {
    if (!ref) problems.push_back(std::string(field) + ": not set");
  }
  template <class T>
  void AllSet(const std::vector<Ref<T>>& refs, const char* field) {
    for (size_t i = 0; i < refs.size(); ++i) {
      if (!refs[i]) problems.push_back(std::string(field) + "[" + std::to_string(i) + "]: not set");
    }
  }
  // The object (or, with inChildren, a child) carries a component of type T.
  template <class T>
  void Has(const GameObject* g, const char* what, bool inChildren = false) {
    if (!g) return;
    const bool found = inChildren ? g->GetComponentInChildren<T>(true) != nullptr : g->GetComponent<T>() != nullptr;
    if (!found) problems.push_back(std::string("needs ") + what + (inChildren ? " on its object or a child" : " on its object"));
  }
  void NotEmpty(size_t count, const char* field) {
    if (count == 0) problems.push_back(std::string(field) + ": empty");
  }
  void Positive(float value, const char* field);
  void NotNegative(float value, const char* field);
  void AtLeast(size_t count, size_t least, const char* field);
  void Fail(const std::string& problem) { problems.push_back(problem); }

  // One error line per problem: "<class> on <object path>: <problem>". The
  // number of lines written.
  static size_t Report(const std::string& className, const GameObject* where, const std::vector<std::string>& problems);
};

// A component that checks its level data when it is created. The level
// mechanisms and the props derive from it; they differ only in what they do
// with a problem (OnDataProblems).
class CheckedComponent : public Component {
 public:
  void OnCreate() override;

  // False once the check at creation found a problem.
  bool dataOk() const { return dataOk_; }
  // "field: what is wrong" for every problem of this component's data.
  std::vector<std::string> DataProblems() const;
  // The name of its class, for error lines.
  std::string ClassName() const;

 protected:
  virtual void CheckData(DataCheck& /*check*/) const {}
  // Called at creation when the check found problems (never with none). By
  // default one error line each, "<class> on <object path>: <problem>", and
  // the component does what it can without the missing piece.
  virtual void OnDataProblems(const std::vector<std::string>& problems);

 private:
  bool dataOk_ = true;
};

}  // namespace lw
