// Running the built installer as a user would, headless: a workspace of
// host folders that stand for the drives, distribution disks packed at test
// time by our archiver or by an independent one, and the screen log read
// back cell by cell.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/screen_dump.h"

namespace glimo::e2e {

namespace fs = std::filesystem;
using test::ReadScreenLog;
using test::Repeat;
using test::Same;
using test::Snapshot;
using testing::Execute;
using testing::HaveTool;

// The game's files in the order the installer extracts them.
inline const std::vector<std::string> kGameFiles = {
    "GLIMO.EXE",  "GLIMO.RSC",  "GMANUAL.DOC", "BRIDGE.GLM", "DESERT.GLM",
    "FOREST.GLM", "GARDEN.GLM", "MEADOW.GLM",  "TEMPLE.GLM",
};

inline fs::path DemoDiskSource() {
  return fs::path(GLIMO_SOURCE_DIR) / "demo" / "disk";
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// ---- the workspace ----

enum class Archiver { kKvf, kJlha };

inline const char* ArchiverName(Archiver archiver) {
  return archiver == Archiver::kKvf ? "kvf" : "jlha";
}
inline void PrintTo(Archiver archiver, std::ostream* out) {
  *out << ArchiverName(archiver);
}

// What one run of the installer left: exit code, the two output streams and
// the screens it logged.
struct InstallRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<Snapshot> screens;

  const Snapshot& Screen(size_t number) const {
    static const Snapshot kMissing = [] {
      Snapshot s;
      s.glyphs.assign(25, std::vector<std::string>(80, "?"));
      s.attributes.assign(25, std::vector<uint8_t>(80, 0));
      return s;
    }();
    if (number < 1 || number > screens.size()) {
      ADD_FAILURE() << "no screen " << number << " in the log";
      return kMissing;
    }
    return screens[number - 1];
  }
  // The first snapshot that shows `text` somewhere (every key read is a
  // key wait, so typing adds snapshots); the `nth` such one.
  const Snapshot& Showing(const std::string& text, int nth = 1) const {
    for (const Snapshot& s : screens) {
      for (int row = 1; row <= 25; ++row) {
        if (s.Text(row).find(text) != std::string::npos) {
          if (--nth == 0) return s;
          break;
        }
      }
    }
    ADD_FAILURE() << "no screen shows " << text;
    return Screen(0);
  }
  const Snapshot& Final() const { return screens.empty() ? Screen(0) : screens.back(); }
  // The last snapshot taken at a key wait.
  const Snapshot& LastKeyScreen() const {
    for (size_t i = screens.size(); i > 0; --i) {
      if (screens[i - 1].reason == "key") return screens[i - 1];
    }
    return Screen(0);
  }
  std::string Describe() const {
    std::string text =
        "exit code " + std::to_string(exitCode) + "\nstdout: " + out + "\nstderr: " + err + "\n";
    for (const Snapshot& s : screens) {
      text += "screen " + std::to_string(s.number) + " (" + s.reason + ")\n" + s.Dump();
    }
    return text;
  }
};

// A temporary folder with the distribution disk (disk/), the target drive
// (c/) and the installer's files (log, outputs); removed afterwards.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "glimo-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    base_ = pattern;
    fs::create_directories(Disk());
    fs::create_directories(Target());
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const fs::path& Base() const { return base_; }
  fs::path Disk() const { return base_ / "disk"; }
  fs::path Target() const { return base_ / "c"; }
  fs::path Bin() const { return base_ / "bin"; }

  // Writes the files into a staging folder and packs them, in the given
  // order, into the disk's ZUZURI.KVF with the archiver; GREADME.1ST goes
  // on the disk beside it when `readme` is given.
  void MakeDisk(Archiver archiver, const std::map<std::string, std::string>& files,
                const std::vector<std::string>& order, const std::string* readme) {
    const fs::path staging = base_ / "staging";
    fs::create_directories(staging);
    for (const auto& [name, bytes] : files) WriteBytes(staging / name, bytes);
    std::vector<std::string> argv;
    if (archiver == Archiver::kKvf) {
      argv = {KVF_EXE, "add", (Disk() / "ZUZURI.KVF").string()};
    } else {
      // c: create, 1: level-1 headers, o5: the lh5 method.
      argv = {"jlha", "c1o5", (Disk() / "ZUZURI.KVF").string()};
    }
    argv.insert(argv.end(), order.begin(), order.end());
    const int code = Execute(argv, {staging, base_ / "pack.out", base_ / "pack.err"});
    ASSERT_EQ(code, 0) << ArchiverName(archiver) << " failed: " << ReadBytes(base_ / "pack.err")
                       << ReadBytes(base_ / "pack.out");
    const std::string archive = ReadBytes(Disk() / "ZUZURI.KVF");
    // The independent archiver's header level depends on how its flags
    // were read: the installer reads levels 0 and 1.
    ASSERT_GT(archive.size(), 21u);
    ASSERT_EQ(archive[20], '\x01') << ArchiverName(archiver) << " did not write level-1 headers";
    if (readme != nullptr) WriteBytes(Disk() / "GREADME.1ST", *readme);
    fs::remove_all(staging);
  }

  // Runs glimo-install with --drive A=disk and C=c, the screen log, the key
  // script and the extra arguments (options, then the DOS parameters).
  // The installer's PATH is the workspace's bin/ alone, so that only the
  // DOS emulators a test puts there are found.
  InstallRun Install(const std::string& keys, const std::vector<std::string>& extra = {},
                     const std::vector<std::string>& drives = {}) const {
    const fs::path log = base_ / "screen.log";
    fs::remove(log);
    std::vector<std::string> argv = {
        GLIMO_INSTALL_EXE, "--drive", "A=" + Disk().string(), "--drive",   "C=" + Target().string(),
        "--keys",          keys,      "--screen-log",         log.string()};
    for (const std::string& drive : drives) {
      argv.push_back("--drive");
      argv.push_back(drive);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    InstallRun run;
    // No default C: outside the workspace, whatever a test maps.
    run.exitCode =
        Execute(argv, {base_,
                       base_ / "install.out",
                       base_ / "install.err",
                       {"XDG_DATA_HOME=" + (base_ / "xdg").string(), "PATH=" + Bin().string()}});
    run.out = ReadBytes(base_ / "install.out");
    run.err = ReadBytes(base_ / "install.err");
    run.screens = ReadScreenLog(log);
    return run;
  }

 private:
  fs::path base_;
};

// Small game files with contents of their own, for runs where only the
// flow matters: some text, so that lh5 finds matches, and some bytes of
// every value.
inline std::map<std::string, std::string> SmallGameFiles() {
  std::map<std::string, std::string> files;
  int salt = 0;
  for (const std::string& name : kGameFiles) {
    std::string bytes = "Glimo file " + name + "\r\n";
    for (int line = 0; line < 40; ++line)
      bytes += "level " + std::to_string(line * ++salt) + "\r\n";
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 37 + salt) & 0xFF);
    files[name] = bytes;
  }
  return files;
}

inline std::map<std::string, std::string> DemoGameFiles() {
  std::map<std::string, std::string> files;
  for (const std::string& name : kGameFiles) files[name] = ReadBytes(DemoDiskSource() / name);
  return files;
}

}  // namespace glimo::e2e
