#include "pack/temporary_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glimo {
namespace {

// Writes leave in pieces this large; the buffer never grows beyond it.
constexpr size_t kBufferBytes = size_t{1} << 20;

bool WriteAllAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t put = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

// Reads exactly size bytes at offset; a file that ends first is an I/O error:
// it was cut short while it was being copied.
bool ReadAllAt(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    buffer += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

TemporaryArchive::~TemporaryArchive() {
  if (fd_ >= 0) close(fd_);
  if (named_) unlinkat(folder_, kTemporaryArchiveName, 0);
}

bool TemporaryArchive::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool TemporaryArchive::Create(int folder, const std::string& shownFolder) {
  folder_ = folder;
  shownPath_ = shownFolder + "/" + kTemporaryArchiveName;
  // One left by an earlier run that was stopped between naming and renaming;
  // the folder's lock keeps out any update that could still be using it.
  unlinkat(folder_, kTemporaryArchiveName, 0);
  fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    fd_ = openat(folder_, kTemporaryArchiveName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) return Fail("cannot create " + shownPath_);
    named_ = true;
    partial_.Mark(folder_, kTemporaryArchiveName, fd_);
  }
  buffer_.reserve(kBufferBytes);
  return true;
}

bool TemporaryArchive::Flush() {
  if (buffer_.empty()) return true;
  if (!WriteAllAt(fd_, buffer_.data(), buffer_.size(), flushed_)) {
    return Fail("cannot write " + shownPath_);
  }
  flushed_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool TemporaryArchive::Write(const uint8_t* data, size_t size) {
  if (buffer_.size() + size > kBufferBytes && !Flush()) return false;
  if (size >= kBufferBytes) {
    if (!WriteAllAt(fd_, data, size, flushed_)) return Fail("cannot write " + shownPath_);
    flushed_ += size;
    return true;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool TemporaryArchive::Overwrite(uint64_t offset, const std::vector<uint8_t>& data) {
  if (offset >= flushed_) {
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<long>(offset - flushed_));
    return true;
  }
  if (!Flush()) return false;
  if (!WriteAllAt(fd_, data.data(), data.size(), offset)) {
    return Fail("cannot write " + shownPath_);
  }
  return true;
}

bool TemporaryArchive::CutTo(uint64_t size) {
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
    return true;
  }
  buffer_.clear();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail("cannot write " + shownPath_);
  flushed_ = size;
  return true;
}

// The kernel copies without the data passing through the process where it
// can (and shares the blocks where the file system allows); elsewhere the
// bytes go through a buffer.
bool TemporaryArchive::CopyFrom(int fd, uint64_t offset, uint64_t size) {
  if (!Flush()) return false;
  loff_t in = static_cast<loff_t>(offset);
  loff_t out = static_cast<loff_t>(flushed_);
  uint64_t left = size;
  errno = 0;
  while (left > 0) {
    const ssize_t moved = copy_file_range(fd, &in, fd_, &out, left, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) break;
    left -= static_cast<uint64_t>(moved);
  }
  flushed_ += size - left;
  if (left == 0) return true;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
      errno != EBADF && errno != ETXTBSY && errno != 0) {
    return Fail(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? "cannot write " + shownPath_
                                                                     : "cannot read");
  }
  std::vector<uint8_t> piece(std::min<uint64_t>(left, kBufferBytes));
  for (uint64_t at = static_cast<uint64_t>(in); left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    errno = 0;
    if (!ReadAllAt(fd, piece.data(), n, at)) return Fail("cannot read");
    if (!WriteAllAt(fd_, piece.data(), n, flushed_)) return Fail("cannot write " + shownPath_);
    at += n;
    flushed_ += n;
    left -= n;
  }
  return true;
}

bool TemporaryArchive::GiveName() {
  if (named_) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(fd_, "", folder_, kTemporaryArchiveName, AT_EMPTY_PATH) != 0 &&
      linkat(AT_FDCWD, self.c_str(), folder_, kTemporaryArchiveName, AT_SYMLINK_FOLLOW) != 0) {
    return Fail("cannot name " + shownPath_);
  }
  named_ = true;
  partial_.Mark(folder_, kTemporaryArchiveName, fd_);
  return true;
}

bool TemporaryArchive::Replace(const std::string& name, int mode) {
  if (!Flush()) return false;
  if (mode >= 0) fchmod(fd_, static_cast<mode_t>(mode));
  if (fsync(fd_) != 0) return Fail("cannot write " + shownPath_);
  if (!GiveName()) return false;
  if (renameat(folder_, kTemporaryArchiveName, folder_, name.c_str()) != 0) {
    return Fail("cannot replace the archive");
  }
  named_ = false;  // it is the archive now
  partial_.Keep();
  fsync(folder_);
  return true;
}

}  // namespace glimo
