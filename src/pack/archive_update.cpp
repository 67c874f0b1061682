#include "pack/archive_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archive/member_header.h"

namespace glimo {
namespace {

constexpr int kLevelOneFixedBytes = 25;  // header bytes after the first two, besides the name
constexpr uint8_t kAttribute = 0x20;
constexpr uint8_t kOsId = 0x20;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Reads the archive's headers through one buffer, so that a scan of
// thousands of members takes a few reads instead of two per member.
class HeaderReader {
 public:
  HeaderReader(int fd, uint64_t size) : fd_(fd), size_(size), buffer_(size_t{1} << 16) {}

  // Copies count bytes at offset; false on a read error or short of them.
  bool Read(uint64_t offset, uint8_t* out, size_t count) {
    if (offset < start_ || offset + count > start_ + length_) {
      start_ = offset;
      length_ = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - offset));
      while (length_ < want) {
        const ssize_t got = pread(fd_, buffer_.data() + length_, want - length_,
                                  static_cast<off_t>(offset + length_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length_ += static_cast<size_t>(got);
      }
      if (count > length_) {
        if (errno == 0) errno = EIO;  // the archive was cut short while it was read
        return false;
      }
    }
    std::memcpy(out, buffer_.data() + (offset - start_), count);
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

}  // namespace

bool MemberNameForPath(const std::string& path, std::string& name, std::string& error) {
  const std::filesystem::path given(path);
  const std::filesystem::path normal = given.lexically_normal();
  bool keepFolders = given.is_relative();
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : normal) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == "/") continue;
    if (text == "..") keepFolders = false;
    parts.push_back(text);
  }
  if (!keepFolders && !parts.empty()) parts = {parts.back()};
  if (parts.empty() || parts.back() == ".." || !normal.has_filename()) {
    error = "has no file name to store";
    return false;
  }
  name.clear();
  for (const std::string& part : parts) {
    if (!name.empty()) name += '\\';
    name += part;
  }
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      error = "name holds a control character";
      return false;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name.size() > kLongestMemberName) {
    error = "name " + name + " is longer than the " + std::to_string(kLongestMemberName) +
            " characters a member header holds";
    return false;
  }
  // A host file name may hold "\", which a stored name reads as a folder
  // separator, and DOS device names are ordinary names here: the name is
  // held to the very rule extraction applies.
  if (!IsSafeMemberName(name.c_str())) {
    error = "name " + name +
            " would be refused on extraction (a DOS device name, a . or .. folder, or a drive)";
    return false;
  }
  return true;
}

std::vector<uint8_t> MemberHeaderBytes(const NewMember& member) {
  const size_t n = member.name.size();
  std::vector<uint8_t> h;
  h.push_back(static_cast<uint8_t>(n + kLevelOneFixedBytes));
  h.push_back(0);  // the checksum, filled in below
  for (const char c : std::string(member.stored ? "-lh0-" : "-lh5-")) h.push_back(c);
  PutLe(h, member.packedSize, 4);
  PutLe(h, member.unpackedSize, 4);
  PutLe(h, 0, 4);  // time stamp
  h.push_back(kAttribute);
  h.push_back(1);  // header level
  h.push_back(static_cast<uint8_t>(n));
  h.insert(h.end(), member.name.begin(), member.name.end());
  PutLe(h, member.crc, 2);
  h.push_back(kOsId);
  PutLe(h, 0, 2);  // no extended header follows
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  return h;
}

bool ScanArchive(int fd, std::vector<OldMember>& members, std::string& error) {
  members.clear();
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = SystemError("cannot read");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "is not a file";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  HeaderReader reader(fd, size);
  uint64_t at = 0;
  uint8_t header[257];
  while (at < size) {
    const std::string where = " at offset " + std::to_string(at);
    errno = 0;
    if (!reader.Read(at, header, 1)) {
      error = SystemError("cannot read");
      return false;
    }
    const unsigned h = header[0];
    if (h == 0) break;
    if (h < 22) {
      error = "damaged: member header too short" + where;
      return false;
    }
    if (at + 2 + h > size) {
      error = "damaged: member header cut short" + where;
      return false;
    }
    if (!reader.Read(at, header, h + 2)) {
      error = SystemError("cannot read");
      return false;
    }
    uint8_t sum = 0;
    for (unsigned i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + header[i]);
    const unsigned level = header[20];
    const unsigned nameLength = header[21];
    if (sum != header[1]) {
      error = "damaged: wrong header checksum" + where;
      return false;
    }
    if (level > 1) {
      error = "member header of level " + std::to_string(level) + where + " is not supported";
      return false;
    }
    if (20 + nameLength > h) {
      error = "damaged: member name does not fit its header" + where;
      return false;
    }
    const uint64_t packed = GetLe32(header + 7);
    if (at + 2 + h + packed > size) {
      error = "damaged: member data cut short" + where;
      return false;
    }
    OldMember member;
    member.name.assign(reinterpret_cast<const char*>(header + 22), nameLength);
    member.offset = at;
    member.size = 2 + h + packed;
    members.push_back(std::move(member));
    at += 2 + h + packed;
  }
  return true;
}

ArchiveUpdate::~ArchiveUpdate() {
  if (archive_ >= 0) close(archive_);
}

bool ArchiveUpdate::Open(const std::string& path, const UpdateOptions& options,
                         std::string& error) {
  std::string resolved;
  if (!ResolveArchiveLinks(path, resolved, error)) return false;
  const std::filesystem::path file(resolved);
  folder_ = file.parent_path().empty() ? "." : file.parent_path().string();
  name_ = file.filename().string();
  if (name_.empty()) {
    error = "has no file name";
    return false;
  }
  if (!lock_.Take(folder_, options.wait, options.onWait, error)) return false;
  // Taken under the lock, so that the members kept are read from the file
  // that this update replaces, and from no other.
  archive_ = openat(lock_.folder(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (archive_ < 0) {
    if (errno == ENOENT && options.mayBeMissing) return true;
    error = SystemError("cannot open");
    return false;
  }
  struct stat info;
  if (fstat(archive_, &info) == 0) mode_ = static_cast<int>(info.st_mode & 07777);
  return ScanArchive(archive_, members_, error);
}

bool ArchiveUpdate::Begin(std::string& error) {
  if (temp_.Create(lock_.folder(), folder_)) return true;
  error = temp_.error();
  return false;
}

bool ArchiveUpdate::Finish(const std::vector<OldMember>& kept, std::string& error) {
  // Members that lay one after another in the archive are copied in one go.
  for (size_t i = 0; i < kept.size();) {
    const uint64_t offset = kept[i].offset;
    uint64_t size = kept[i].size;
    for (++i; i < kept.size() && kept[i].offset == offset + size; ++i) size += kept[i].size;
    if (!temp_.CopyFrom(archive_, offset, size)) {
      error = temp_.error();
      return false;
    }
  }
  const uint8_t end = 0;
  if (!temp_.Write(&end, 1) || !temp_.Replace(name_, mode_)) {
    error = temp_.error();
    return false;
  }
  return true;
}

}  // namespace glimo
