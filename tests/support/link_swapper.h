// Someone who can write into a folder swaps entries in it for symbolic links
// to elsewhere and back, as fast as the kernel lets them, while a program
// works there: the attack the walk below a held folder has to withstand.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace glimo::testing {

class LinkSwapper {
 public:
  LinkSwapper() = default;
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;
  ~LinkSwapper() {
    Stop();
    for (Entry& entry : entries_) ::close(entry.folder);
  }

  // `entry` (a file or folder that exists now) will trade places with a
  // link to `target`. The entry's folder is held open, so the swap goes on
  // in the real folder even while that folder is itself swapped away.
  void Add(const std::filesystem::path& entry, const std::filesystem::path& target) {
    Entry added;
    added.folder = ::open(entry.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    added.name = entry.filename().string();
    added.link = added.name + ".swap";
    ::symlinkat(target.c_str(), added.folder, added.link.c_str());
    entries_.push_back(added);
  }

  void Start() {
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) {
        for (Entry& entry : entries_) Swap(entry);
      }
    });
  }

  // Stops and puts every entry back in its place. Gives how many swaps were
  // made, so that a test can tell that the racer did race.
  long Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    long swaps = 0;
    for (Entry& entry : entries_) {
      swaps += entry.swaps;
      if (entry.swaps % 2 != 0) Swap(entry);
    }
    return swaps;
  }

 private:
  struct Entry {
    int folder = -1;
    std::string name;
    std::string link;
    long swaps = 0;
  };

  static void Swap(Entry& entry) {
    if (::renameat2(entry.folder, entry.name.c_str(), entry.folder, entry.link.c_str(),
                    RENAME_EXCHANGE) == 0) {
      ++entry.swaps;
    }
  }

  std::vector<Entry> entries_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every entry below `folder` (links not followed) with the bytes of each
// file, to show that nothing there changed.
inline std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string content = "<other>";
    if (entry.is_symlink()) {
      content = "<link " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      content = "<folder>";
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries[fs::relative(entry.path(), folder).string()] = content;
  }
  return entries;
}

}  // namespace glimo::testing
