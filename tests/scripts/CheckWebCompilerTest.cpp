// scripts/check-web-compiler: the textual pass finds the constructs the web
// build's compiler does not take and nothing else, and the compile pass carries
// each command's flags, reports the first error of each failing file and names
// a third-party header that fails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(LUMIWEN_TEST_FIXTURES) / "web-compiler";
// The fixtures path ends in tests/fixtures, so two steps up give the source root; a trailing slash
// in the macro would use up one of the two steps.
const fs::path kSource = fs::path(LUMIWEN_TEST_FIXTURES).parent_path().parent_path();

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ScriptRun {
  int exit = -1;
  std::string out;
};

// Runs the script from the source root, so relative paths in args and in its reports start there,
// and returns its exit code with stdout and stderr merged. The output file is named by process id,
// so test processes running side by side do not overwrite each other's.
ScriptRun Check(const std::string& args) {
  const fs::path out = fs::temp_directory_path() / ("lumiwen-webcheck-" + std::to_string(::getpid()) + ".out");
  const std::string cmd =
      "cd " + kSource.string() + " && python3 scripts/check-web-compiler " + args + " >" + out.string() + " 2>&1";
  const int rc = std::system(cmd.c_str());
  // std::system gives a wait status, not an exit code: an exit with 1 arrives as 256 and has to be
  // decoded. A shell that did not exit normally gives -1, which no expectation here accepts.
  ScriptRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Read(out)};
  fs::remove(out);
  return r;
}

TEST(CheckWebCompiler, LintFlagsEveryMarkedLineAndNoOther) {
  const std::string fixture = "tests/fixtures/web-compiler/lint-cases.cc";
  std::set<int> marked;
  std::istringstream lines(Read(kSource / fixture));
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    // The marker is ten characters long and must end the line. Without the length test, size() -
    // 10 would wrap round on a shorter line and compare would throw.
    if (line.size() >= 10 && line.compare(line.size() - 10, 10, "// FLAGGED") == 0) marked.insert(n);
  }
  // An empty set of markers would match an empty report, so a fixture that lost its markers must
  // stop the test here.
  ASSERT_GE(marked.size(), 4u);

  const ScriptRun r = Check("--lint-only " + fixture);
  EXPECT_EQ(r.exit, 1) << r.out;
  std::set<int> flagged;
  const std::regex report("^" + fixture + ":(\\d+): ");
  std::istringstream out(r.out);
  while (std::getline(out, line)) {
    std::smatch m;
    if (std::regex_search(line, m, report)) flagged.insert(std::stoi(m[1]));
  }
  EXPECT_EQ(flagged, marked) << r.out;
}

TEST(CheckWebCompiler, LintFindsNothingInTheProject) {
  const ScriptRun r = Check("--lint-only");
  EXPECT_EQ(r.exit, 0) << r.out;
}

// A compile database of three fixtures, written the way the host build writes
// it (GCC's own flags among them), and a header outside the source tree.
class CheckWebCompilerBuild : public ::testing::Test {
 protected:
  // The folder is wiped first because a killed run with the same process id may have left one. It
  // lasts for the whole test, so both rounds of a repeated check see the same database and header.
  void SetUp() override {
    build_ = fs::temp_directory_path() / ("lumiwen-webcheck-" + std::to_string(::getpid()));
    fs::remove_all(build_);
    fs::create_directories(build_ / "vendor");
    std::ofstream(build_ / "vendor" / "vendor.h") << "#include <ranges>\n#include <vector>\n"
                                                      "inline int Evens() {\n"
                                                      "  std::vector<int> v{1, 2, 3, 4};\n"
                                                      "  int n = 0;\n"
                                                      "  for (int x : v | std::views::filter([](int i) { return i % 2 == 0; })) n += x;\n"
                                                      "  return n;\n"
                                                      "}\n";
    std::ofstream db(build_ / "compile_commands.json");
    db << "[";
    const char* files[] = {"carries-flags.cc", "uses-format.cc", "uses-vendor.cc"};
    for (const char* f : files) {
      // Comparing pointers is enough here, as f is copied from the array: the first entry gets no
      // comma and the others one in front, since JSON allows none at the end.
      db << (f == files[0] ? "" : ",") << "\n{\"directory\": \"" << build_.string() << "\", \"command\": "
         << "\"/usr/bin/c++ -Wshadow=local -fconcepts-diagnostics-depth=3 -O3 -DWEB_CHECK_VALUE=7 -I"
         << (kFixtures / "include").string() << " -isystem " << (build_ / "vendor").string()
         << " -std=gnu++20 -o " << f << ".o -c " << (kFixtures / f).string() << "\", \"file\": \""
         << (kFixtures / f).string() << "\"}";
    }
    db << "\n]\n";
  }
  void TearDown() override { fs::remove_all(build_); }

  ScriptRun CheckFixtures() {
    std::string args = "--build " + build_.string();
    for (const char* f : {"carries-flags.cc", "uses-format.cc", "uses-vendor.cc"}) {
      args += ' ';
      args += (kFixtures / f).string();
    }
    return Check(args);
  }

  fs::path build_;
};

TEST_F(CheckWebCompilerBuild, ReportsEachFailingFileWithItsFirstError) {
  // Twice: the second run may skip what passed, never what failed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ScriptRun r = CheckFixtures();
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_EQ(r.out.find("FAILED tests/fixtures/web-compiler/carries-flags.cc"), std::string::npos) << r.out;
    // The two lines must be adjacent, and :5: is the line of the error in the fixture, so adding a
    // line above it there breaks this check.
    EXPECT_NE(r.out.find("FAILED tests/fixtures/web-compiler/uses-format.cc\n"
                         "  tests/fixtures/web-compiler/uses-format.cc:5:"),
              std::string::npos)
        << r.out;
    // This is Clang's wording; GCC phrases the same error differently, so a run that fell back to
    // the host compiler would fail here.
    EXPECT_NE(r.out.find("error: no member named 'format' in namespace 'std'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAILED tests/fixtures/web-compiler/uses-vendor.cc\n  third-party header " +
                         (build_ / "vendor" / "vendor.h").string() +
                         " fails under libc++ (included from tests/fixtures/web-compiler/uses-vendor.cc)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(round == 0 ? "3 files, 2 failed" : "3 files (1 unchanged since they passed), 2 failed"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(CheckWebCompilerBuild, AFileTheDatabaseDoesNotKnowFailsTheCheck) {
  const ScriptRun r = Check("--build " + build_.string() + " src/app/main.cpp");
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_NE(r.out.find("src/app/main.cpp: not in "), std::string::npos) << r.out;
}

}  // namespace
