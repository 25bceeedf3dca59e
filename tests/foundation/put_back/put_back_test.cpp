// A commit whose undoing fails too. Nothing a single process does between its
// own moves can stop a file going back where it just came from, so this
// program is linked with rename and remove wrapped (-Wl,--wrap): a test names
// the one call that fails, and every other call goes through unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files.h"
#include "foundation/foundation_fixtures.h"
#include "foundation/temp_folder.h"

namespace {
// The call that is to fail: (from, to) for rename, (path, "") for remove.
std::function<bool(std::string_view, std::string_view)> failing;
}  // namespace

extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_remove(const char* path);

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (failing && failing(from, to)) {
    errno = EACCES;
    return -1;
  }
  return __real_rename(from, to);
}

extern "C" int __wrap_remove(const char* path) {
  if (failing && failing(path, "")) {
    errno = EACCES;
    return -1;
  }
  return __real_remove(path);
}

namespace stormreach {
namespace {

using foundation_test::ScreenOutput;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

std::vector<std::string> HiddenNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().string();
    if (entry.path().filename().string().front() == '.') names.push_back(name);
  }
  return names;
}

// A raster's set (body and header replaced, the projection removed, a new
// index added) whose last move fails, and one step of undoing it that fails
// too. The failed step is reported with its target and, for an earlier file,
// the hidden name that holds it; every other step is undone as before.
TEST(StagedFilesPutBack, AFailedPutBackIsReportedWithTheHiddenName) {
  struct Case {
    const char* name;
    const char* target;  // whose undoing fails
    bool earlier;        // an earlier file to put back (else a new file to take out)
  };
  const Case cases[] = {
      {"replaced body", "a.flt", true},
      {"removed projection", "a.prj", true},
      {"new index", "a.idx", false},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    for (const char* old : {"a.flt", "a.hdr", "a.prj"}) WriteFile(dir / old, std::string("old ") + old);
    const std::string target = dir / c.target;
    std::string failed;
    int error = 0;
    const std::string out = ScreenOutput([&] {
      StagedFiles staged;
      for (const char* name : {"a.flt", "a.hdr", "a.idx"}) {
        WriteFile(staged.Stage(dir / name), std::string("new ") + name);
      }
      ASSERT_EQ(staged.StageRemoval(dir / "a.prj"), 0);
      staged.Stage(dir / "a.shx");  // never written: its move fails
      failing = [&](std::string_view from, std::string_view to) {
        return c.earlier ? to == target && from.find(".kept") != std::string_view::npos
                         : from == target && to.empty();
      };
      error = staged.Commit(&failed);
      failing = nullptr;
    });
    EXPECT_EQ(error, ENOENT) << c.name;
    EXPECT_EQ(failed, dir / "a.shx") << c.name;
    const std::vector<std::string> hidden = HiddenNamesIn(dir.path());
    if (c.earlier) {
      ASSERT_EQ(hidden.size(), 1u) << c.name << "\n" << out;
      EXPECT_EQ(ReadFile(hidden[0]), std::string("old ") + c.target) << c.name;
      EXPECT_EQ(out, " ERROR: Commit in Utilities\n FILE: " + target +
                         "\n The earlier file could not be put back (Permission denied); it is kept as\n " +
                         hidden[0] + "\n")
          << c.name;
    } else {
      EXPECT_TRUE(hidden.empty()) << c.name;
      EXPECT_EQ(ReadFile(target), std::string("new ") + c.target) << c.name;
      EXPECT_EQ(out, " ERROR: Commit in Utilities\n FILE: " + target +
                         "\n The new file could not be taken back out (Permission denied); it stays in place\n")
          << c.name;
    }
    // Every other step was undone.
    for (const char* old : {"a.flt", "a.hdr", "a.prj"}) {
      if (std::string(old) == c.target) continue;
      EXPECT_EQ(ReadFile(dir / old), std::string("old ") + old) << c.name << ": " << old;
    }
    if (std::string(c.target) != "a.idx") {
      EXPECT_FALSE(test_support::FileExists(dir / "a.idx")) << c.name;
    }
  }
}

// Every new file of a set is in place, but an earlier file kept aside while
// the commit ran cannot be removed: the commit has succeeded (0), and the
// leftover is reported by its target and the hidden name that holds it, as
// a failed put-back is, so that no one is left to find it by chance.
TEST(StagedFilesPutBack, AKeptFileThatCannotBeRemovedIsReportedWithTheHiddenName) {
  struct Case {
    const char* name;
    const char* target;  // whose kept copy cannot be removed
  };
  const Case cases[] = {
      {"replaced body", "a.flt"},
      {"replaced header", "a.hdr"},
      {"removed projection", "a.prj"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    for (const char* old : {"a.flt", "a.hdr", "a.prj"}) WriteFile(dir / old, std::string("old ") + old);
    int error = -1;
    const std::string out = ScreenOutput([&] {
      StagedFiles staged;
      for (const char* name : {"a.flt", "a.hdr"}) WriteFile(staged.Stage(dir / name), std::string("new ") + name);
      ASSERT_EQ(staged.StageRemoval(dir / "a.prj"), 0);
      const std::string hiddenPrefix = dir / (std::string(".") + c.target);
      failing = [&](std::string_view path, std::string_view to) {
        return to.empty() && path.starts_with(hiddenPrefix) && path.ends_with(".kept");
      };
      error = staged.Commit();
      failing = nullptr;
    });
    EXPECT_EQ(error, 0) << c.name;
    for (const char* name : {"a.flt", "a.hdr"}) {
      EXPECT_EQ(ReadFile(dir / name), std::string("new ") + name) << c.name << ": " << name;
    }
    EXPECT_FALSE(test_support::FileExists(dir / "a.prj")) << c.name;
    const std::vector<std::string> hidden = HiddenNamesIn(dir.path());
    ASSERT_EQ(hidden.size(), 1u) << c.name << "\n" << out;
    EXPECT_EQ(ReadFile(hidden[0]), std::string("old ") + c.target) << c.name;
    EXPECT_EQ(out, " ERROR: Commit in Utilities\n FILE: " + (dir / c.target) +
                       "\n The earlier file could not be removed (Permission denied); it is kept as\n " +
                       hidden[0] + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace stormreach
