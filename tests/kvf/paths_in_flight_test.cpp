// Which members may be made while other files are still being written:
// anything that could meet one of those files, on any file system, waits.
#include "kvf/paths_in_flight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimo::kvf {
namespace {

// A spot where a later member would be made: its chain of folders from the root, then a file name.
struct Place {
  std::vector<std::string> folders;
  std::string file;  // empty: a folder member
};

struct MeetCase {
  const char* what;
  Place later;
  // Whether Clear should let this place go ahead while docs/Read.me and top.txt are in flight.
  bool clear;
};

// In flight: docs/Read.me and top.txt.
const MeetCase kMeets[] = {
    {"another file beside them", {{"docs"}, "other.txt"}, true},
    {"a file in another folder", {{"src"}, "read.me"}, true},
    {"the folder they are in", {{"docs"}, ""}, true},
    {"a deeper folder", {{"docs", "more"}, "x"}, true},
    {"the same name", {{"docs"}, "Read.me"}, false},
    {"the same name but for case", {{"DOCS"}, "READ.ME"}, false},
    {"the same name with a trailing dot", {{"docs"}, "read.me."}, false},
    {"the same name with a trailing space", {{}, "top.txt "}, false},
    {"a file below a file in flight", {{"top.txt"}, "below"}, false},
    {"a folder in a file's place", {{"Top.txt"}, ""}, false},
    {"a file in a folder's place", {{}, "DOCS"}, false},
    {"a name past ASCII", {{"docs"}, "\xC3\xA9t\xC3\xA9"}, false},
    {"a folder past ASCII", {{"\xE2\x84\xAA"}, "a"}, false},
    {"a temporary name", {{"docs"}, ".kvf-12-3"}, false},
};

TEST(PathsInFlight, MembersThatCouldMeetAFileInFlightWait) {
  for (const MeetCase& c : kMeets) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh set, so no case sees the Adds of another.
    PathsInFlight paths;
    paths.Add({"docs"}, "Read.me", false);
    paths.Add({}, "top.txt", false);
    EXPECT_EQ(paths.Clear(c.later.folders, c.later.file), c.clear);
  }
}

TEST(PathsInFlight, AFileThatRunsAloneLetsNothingBeside) {
  PathsInFlight paths;
  EXPECT_TRUE(paths.Clear({}, "\xC3\xA9"));  // nothing in flight
  // Add returns the keys it took, and Remove with those same keys undoes that one Add.
  const PathsInFlight::Keys past = paths.Add({}, "\xC3\xA9", false);
  // While this non-ASCII name is in flight, even an unrelated folder and file must wait.
  EXPECT_FALSE(paths.Clear({"x"}, "y"));
  paths.Remove(past);
  EXPECT_TRUE(paths.empty());
  // With the last argument true, a sibling in the same folder waits too, though its name differs
  // from the one in flight.
  const PathsInFlight::Keys shortened = paths.Add({"a"}, "longname1.txt", true);
  EXPECT_FALSE(paths.Clear({"a"}, "longname2.txt"));
  paths.Remove(shortened);
  EXPECT_TRUE(paths.Clear({"a"}, "longname2.txt"));
}

TEST(PathsInFlight, ANameIsFreeOnceEveryFileUnderItIsDone) {
  PathsInFlight paths;
  const PathsInFlight::Keys first = paths.Add({"d"}, "f", false);
  const PathsInFlight::Keys second = paths.Add({"d"}, "g", false);
  // Removing one file's keys frees its own name at once, even while another file is still in d.
  paths.Remove(first);
  EXPECT_TRUE(paths.Clear({"d"}, "f"));
  EXPECT_FALSE(paths.Clear({}, "d")) << "g is still written in d";
  paths.Remove(second);
  EXPECT_TRUE(paths.empty());
  // Only after the second file's keys are removed may d be made as a file.
  EXPECT_TRUE(paths.Clear({}, "d"));
}

}  // namespace
}  // namespace glimo::kvf
