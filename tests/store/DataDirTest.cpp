/*
 * Checks how ResolveDataDir picks and creates the data folder and how WriteFileAtomically replaces
 * a file, on a real file system. Each fixture test works in a temporary folder of its own and
 * collects the error lines logged meanwhile, so it can check both what is left on disk and how
 * many failures were reported. ScopedEnv swaps environment variables for one scope, which keeps
 * the cases from affecting each other.
 */
#include "platform/store/DataDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the test's duration.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, since the pointer from getenv may not outlive the next
    // setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs this modifiable string.
    std::string templ = (fs::temp_directory_path() / "lumiwen-dir-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    token = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
  }
  void TearDown() override {
    // The listener captures this fixture, so it must be gone before the fixture is.
    Log::RemoveListener(token);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  int token = 0;
  std::vector<std::string> errors;
};

TEST_F(DataDirTest, ChoosesOverrideThenXdgThenHomeAndCreatesIt) {
  const std::string home = (root / "home").string();
  const std::string xdg = (root / "xdg").string();
  const std::string over = (root / "over" / "deep").string();
  ScopedEnv h("HOME", home.c_str());
  {
    ScopedEnv x("XDG_DATA_HOME", xdg.c_str());
    EXPECT_EQ(ResolveDataDir(over), over);
    EXPECT_TRUE(fs::is_directory(over));
    EXPECT_EQ(ResolveDataDir(""), xdg + "/lumiwen");
    EXPECT_TRUE(fs::is_directory(xdg + "/lumiwen"));
  }
  // Unset, empty and relative values all count as no value, and HOME decides. The cast gives the
  // list a single element type.
  for (const char* ignoredXdg : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    SCOPED_TRACE(ignoredXdg ? ignoredXdg : "(unset)");
    ScopedEnv x("XDG_DATA_HOME", ignoredXdg);
    EXPECT_EQ(ResolveDataDir(""), home + "/.local/share/lumiwen");
  }
  EXPECT_TRUE(fs::is_directory(home + "/.local/share/lumiwen"));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(DataDirTest, FailureLogsAndReturnsEmpty) {
  const fs::path aFile = root / "plain-file";
  std::ofstream(aFile) << "x";
  EXPECT_EQ(ResolveDataDir(aFile.string()), "");
  EXPECT_EQ(ResolveDataDir((aFile / "below").string()), "");
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(ResolveDataDir(""), "");
  }
  // One line for each of the three failed calls above.
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(ReadAll(aFile), "x");
}

TEST_F(DataDirTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  const fs::path target = root / "cache0.mp4";
  // The length is explicit because the bytes begin with a NUL, which would otherwise end the
  // string at once.
  const std::string bytes("\x00\x01video\xff\x00", 9);
  ASSERT_TRUE(WriteFileAtomically(target.string(), bytes));
  EXPECT_EQ(ReadAll(target), bytes);

  // Three bytes over nine: a write in place without truncation would leave six old ones behind.
  const std::vector<std::uint8_t> shorter = {1, 2, 3};
  ASSERT_TRUE(WriteFileAtomically(target.string(), std::span<const std::uint8_t>(shorter)));
  EXPECT_EQ(ReadAll(target), std::string("\x01\x02\x03"));

  ASSERT_TRUE(WriteFileAtomically(target.string(), ""));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(Names(), std::vector<std::string>{"cache0.mp4"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(DataDirTest, FailedAtomicWriteLeavesTheOldStateAndNoTemporary) {
  // The target is a folder: the rename fails after the bytes were written.
  const fs::path folder = root / "taken";
  fs::create_directory(folder);
  EXPECT_FALSE(WriteFileAtomically(folder.string(), "data"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});

  EXPECT_FALSE(WriteFileAtomically((root / "missing" / "f.bin").string(), "data"));
  // This path ends in a slash and so names no file.
  EXPECT_FALSE(WriteFileAtomically((root / "").string() + "/", "data"));
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
  EXPECT_EQ(errors.size(), 3u);
}

}  // namespace
}  // namespace lw
