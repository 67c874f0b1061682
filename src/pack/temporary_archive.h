// The temporary archive an update writes: made as an unnamed file in the
// archive's folder, so that a process killed while writing it leaves
// nothing behind, and named only once it is complete and on disk, just
// before it replaces the archive. File systems without unnamed files get a
// named one from the start. Its name is one that nothing in the folder has:
// kvftemp.$$$ when that is free, another kvftemp-xxxxxx.$$$ otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/partial_file.h"

namespace glimo {

// The temporary archive's usual name in the archive's folder.
inline constexpr const char* kTemporaryArchiveName = "kvftemp.$$$";

class TemporaryArchive {
 public:
  TemporaryArchive() = default;
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;
  ~TemporaryArchive();

  // Creates it in the folder open as `folder`; `shownFolder` names that
  // folder in messages.
  bool Create(int folder, const std::string& shownFolder);

  // Appends bytes, through a buffer.
  bool Write(const uint8_t* data, size_t size);
  bool Write(const std::vector<uint8_t>& data) { return Write(data.data(), data.size()); }
  // The number of bytes written so far.
  uint64_t Size() const { return flushed_ + buffer_.size(); }
  // Overwrites bytes already written, as a member header once its sizes are known.
  bool Overwrite(uint64_t offset, const std::vector<uint8_t>& data);
  // Cuts the file back to `size` bytes, so that what follows is written there.
  bool CutTo(uint64_t size);
  // Appends `size` bytes of the file open as `fd`, from `offset`.
  bool CopyFrom(int fd, uint64_t offset, uint64_t size);

  // Flushes it to disk, gives it `mode` (when not negative), names it and
  // renames it over `name` in the folder; the folder is flushed too, so that
  // the rename lasts.
  bool Replace(const std::string& name, int mode);

  // Why the last operation failed.
  const std::string& error() const { return error_; }

 private:
  bool Flush();
  bool Fail(const std::string& what);
  bool GiveName();
  bool TakeFreeName(const std::function<bool(const char*)>& take);
  void RemoveOwnName();
  std::string Shown() const;

  int folder_ = -1;
  int fd_ = -1;
  bool named_ = false;
  std::string name_;           // once it has one
  host::PartialFile partial_;  // while it has a name, a signal takes it away
  std::string shownFolder_;
  std::vector<uint8_t> buffer_;
  uint64_t flushed_ = 0;
  std::string error_;
};

}  // namespace glimo
