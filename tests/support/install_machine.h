// A freshly started PC for running the install procedure in-process: DOS
// memory and process data, the adapter and the screen layer's state, the
// keyboard fed from a queue, drives A: and C: on new temporary folders, and
// the installer's own state; the run ends by the program's exit, caught.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/expand.h"
#include "core/memory.h"
#include "dos/dos_files.h"
#include "files/streams.h"
#include "install/install_flow.h"
#include "install/install_state.h"
#include "pc/host_events.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "process/dos_memory.h"
#include "process/exit.h"
#include "process/process.h"
#include "screen/input.h"
#include "screen/key_queue.h"
#include "screen/markup.h"
#include "screen/screen_state.h"
#include "screen/windows.h"
#include "support/archive_builder.h"
#include "support/screen_dump.h"

namespace glimo::testing {

namespace fs = std::filesystem;

// The nine game files of the standard install list, in its order.
inline const std::vector<std::string> kInstallMembers = {
    "GLIMO.EXE",  "GLIMO.RSC",  "GMANUAL.DOC", "BRIDGE.GLM", "DESERT.GLM",
    "FOREST.GLM", "GARDEN.GLM", "MEADOW.GLM",  "TEMPLE.GLM",
};

// A key queue that can run a test's action when the first key is awaited:
// by then start-up is over and the banner is up, so the action may change
// what the procedure set up (its install list, say).
class InstallKeys : public test::KeyQueue {
 public:
  dos::KeyWord NextKey() override {
    if (beforeFirstKey) {
      auto action = std::move(beforeFirstKey);
      beforeFirstKey = nullptr;
      action();
    }
    return KeyQueue::NextKey();
  }
  std::function<void()> beforeFirstKey;
};

class InstallMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    driveA_ = base_ / "a";
    driveC_ = base_ / "c";
    fs::create_directories(driveA_);
    fs::create_directories(driveC_);
    PowerOn({});
  }
  void TearDown() override {
    dos::SetKeySource(nullptr);
    dos::ResetDrives();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Everything as a newly loaded installer finds it, started with `words`
  // as its parameters; A: and C: mapped to the test's folders.
  void PowerOn(const std::vector<std::string>& words, bool monochrome = false) {
    dos::ResetMemory();
    dos::ProcessInfo info;
    info.commandTail = dos::BuildCommandTail(words);
    info.programPath = "A:\\INSTALL.EXE";
    info.environment = {"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"};
    dos::SetProcessInfo(info);
    ResetScratchPool();
    ResetMasterEnvironment();
    bios::ResetVideo(monochrome);
    ResetScreenState();
    ResetMarkupState();
    ResetWindowState();
    ResetInputState();
    dos::ResetKeyboard();
    dos::SetKeySource(&keys);
    dos::ResetDrives();
    ResetStreamTable();
    ResetInstallState();
    dos::MapDrive('A', driveA_);
    dos::MapDrive('C', driveC_);
  }

  // The distribution disk: GREADME.1ST and an archive of stored members
  // with the given names, each holding text of its own.
  void MakeDisk(const std::vector<std::string>& members = kInstallMembers) {
    std::vector<MemberSpec> stored;
    for (const std::string& name : members) stored.push_back(StoredMember(name, Content(name)));
    WriteFile(driveA_ / "ZUZURI.KVF", ArchiveBytes(stored));
    WriteFile(driveA_ / "GREADME.1ST", ToBytes("Read me first.\r\n"));
  }
  static Bytes Content(const std::string& name) {
    return ToBytes("This is " + name + ", a file of the game.\r\n");
  }
  bool Installed(const fs::path& folder, const std::string& name) const {
    return fs::exists(folder / name) && ReadFile(folder / name) == Content(name);
  }

  // Runs the installer from its entry to its exit; gives the exit code.
  int RunInstaller() {
    try {
      InstallProcedure();
    } catch (const dos::ProgramExit& exit) {
      return exit.code;
    }
  }

  // Replaces the install list once start-up has written it.
  void UseInstallList(const std::vector<std::string>& entries) {
    keys.beforeFirstKey = [entries] {
      for (size_t i = 0; i < entries.size(); ++i) {
        char* entry = InstallEntry(static_cast<int>(i) + 1);
        std::memset(entry, 0, kInstallEntryBytes);
        std::strncpy(entry, entries[i].c_str(), kInstallEntryBytes - 1);
      }
    };
  }

  // Keys for a whole run with both defaults accepted: source, target, the
  // insert-disk prompt and the completion box (or the error box).
  void AcceptDefaults() { keys.Push({dos::kKeyEnter, dos::kKeyEnter, 0x3920, dos::kKeyEnter}); }

  InstallKeys keys;
  fs::path base_, driveA_, driveC_;
};

// Counts what the platform reports while the installer runs.
class RecordingObserver : public host::HostObserver {
 public:
  RecordingObserver() { host::AddObserver(this); }
  ~RecordingObserver() override { host::RemoveObserver(this); }
  RecordingObserver(const RecordingObserver&) = delete;
  RecordingObserver& operator=(const RecordingObserver&) = delete;

  void Bell() override { ++bells; }
  void Busy() override {
    if (onBusy) onBusy();
  }

  int bells = 0;
  std::function<void()> onBusy;
};

}  // namespace glimo::testing
