// Opening below a held folder: plain names open, a link anywhere on the
// way or at the end does not, and names that would climb out are refused,
// by openat2 and by the component walk alike.
#include "host/host_beneath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace glimo::host {
namespace {

namespace fs = std::filesystem;

// One open below top_: the names to walk, one per component, the open flags, and whether a
// descriptor should come back.
struct BeneathCase {
  const char* name;
  std::vector<std::string> components;
  int flags;
  bool opens;
};

class HostBeneathTest : public ::testing::TestWithParam<BeneathMode> {
 protected:
  // Sets the walk under test, then builds away as an absolute link out of top, near as a relative
  // link to sub, and sub/alias as a link to file; top_ holds top as an O_PATH descriptor.
  void SetUp() override {
    SetBeneathMode(GetParam());
    std::string pattern = (fs::temp_directory_path() / "glimo-beneath-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "top" / "sub");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "top" / "sub" / "file") << "in";
    std::ofstream(base_ / "outside" / "file") << "out";
    fs::create_directory_symlink(base_ / "outside", base_ / "top" / "away");
    fs::create_directory_symlink("sub", base_ / "top" / "near");
    fs::create_symlink("file", base_ / "top" / "sub" / "alias");
    top_.Reset(open((base_ / "top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(top_.valid());
  }
  void TearDown() override {
    // Puts kAuto back so a later test does not inherit the component walk.
    SetBeneathMode(BeneathMode::kAuto);
    fs::remove_all(base_);
  }

  fs::path base_;
  UniqueFd top_;
};

TEST_P(HostBeneathTest, OpensOnlyWhatLiesBelowWithoutLinks) {
  // Any link refuses the open, even near, which stays inside top; .. and a name containing a slash
  // are refused as well, so each component must be one plain name.
  const BeneathCase cases[] = {
      {"plain file", {"sub", "file"}, O_RDONLY, true},
      {"the top itself", {}, O_PATH | O_DIRECTORY, true},
      {"a new file", {"sub", "new"}, O_WRONLY | O_CREAT | O_EXCL, true},
      {"link out on the way", {"away", "file"}, O_RDONLY, false},
      {"link within on the way", {"near", "file"}, O_RDONLY, false},
      {"link at the end", {"sub", "alias"}, O_RDONLY, false},
      {"create through a link", {"away", "made"}, O_WRONLY | O_CREAT, false},
      {"dot dot", {"..", "outside", "file"}, O_RDONLY, false},
      {"a slash in a name", {"sub/file"}, O_RDONLY, false},
  };
  for (const BeneathCase& c : cases) {
    const UniqueFd fd(OpenBeneath(top_.get(), c.components, c.flags, 0600));
    EXPECT_EQ(fd.valid(), c.opens) << c.name;
  }
  // The create through away must not have made a file in outside.
  EXPECT_FALSE(fs::exists(base_ / "outside" / "made"));
}

TEST_P(HostBeneathTest, ListsAFolderHeldByDescriptor) {
  const UniqueFd sub(OpenBeneath(top_.get(), {"sub"}, O_PATH | O_DIRECTORY));
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolder(sub.get(), names));
  // Sorted because the listing order is not fixed; the expected list has no . or .. entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alias", "file"}));
}

INSTANTIATE_TEST_SUITE_P(Walks, HostBeneathTest,
                         ::testing::Values(BeneathMode::kAuto, BeneathMode::kComponentWalk),
                         [](const auto& info) {
                           return info.param == BeneathMode::kAuto ? "Openat2" : "ComponentWalk";
                         });

}  // namespace
}  // namespace glimo::host
