#include "pack/archive_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archive/crc16.h"
#include "pack/lh5_encode.h"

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

// Reads exactly size bytes at offset; false on an error or at the end.
bool ReadAt(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The temporary archive is made as an unnamed file in the archive's folder,
// so that a process killed while writing it leaves nothing behind; it gets
// its name only once it is complete and on disk, just before the rename.
// File systems without unnamed files get a named one from the start.
struct TemporaryArchive {
  std::string path;
  int fd = -1;
  bool named = false;

  ~TemporaryArchive() {
    if (fd >= 0) close(fd);
    if (named) unlink(path.c_str());
  }

  bool Create(const std::string& folder, std::string& error) {
    unlink(path.c_str());  // a temporary archive left by an earlier run that was stopped
    fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return true;
    fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = SystemError("cannot create " + path);
      return false;
    }
    named = true;
    return true;
  }

  bool GiveName(std::string& error) {
    if (named) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0 &&
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = SystemError("cannot name " + path);
      return false;
    }
    named = true;
    return true;
  }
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
  return true;
}

namespace {

NewMember Finish(std::string name, std::span<const uint8_t> content, std::vector<uint8_t> packed) {
  NewMember member;
  member.name = std::move(name);
  member.unpackedSize = static_cast<uint32_t>(content.size());
  member.crc = Crc16(content.data(), content.size());
  member.data = std::move(packed);
  if (member.data.size() >= content.size()) {
    member.stored = true;
    member.data.assign(content.begin(), content.end());
  }
  return member;
}

}  // namespace

NewMember PackMember(std::string name, std::span<const uint8_t> content) {
  return Finish(std::move(name), content, EncodeLh5(content));
}

std::vector<NewMember> PackMembers(const std::vector<MemberSource>& sources) {
  std::vector<std::span<const uint8_t>> inputs;
  for (const MemberSource& s : sources) inputs.emplace_back(s.content);
  std::vector<std::vector<uint8_t>> packed = EncodeLh5All(inputs);
  std::vector<NewMember> members;
  for (size_t i = 0; i < sources.size(); ++i) {
    members.push_back(Finish(sources[i].name, sources[i].content, std::move(packed[i])));
  }
  return members;
}

std::vector<uint8_t> MemberHeaderBytes(const NewMember& member) {
  const size_t n = member.name.size();
  std::vector<uint8_t> h;
  h.push_back(static_cast<uint8_t>(n + kLevelOneFixedBytes));
  h.push_back(0);  // the checksum, filled in below
  for (const char c : std::string(member.stored ? "-lh0-" : "-lh5-")) h.push_back(c);
  PutLe(h, static_cast<uint32_t>(member.data.size()), 4);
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

bool ScanArchive(const std::string& path, std::vector<OldMember>& members, std::string& error) {
  members.clear();
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0) {
    error = SystemError("cannot open");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "is not a file";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  uint64_t at = 0;
  uint8_t header[257];
  while (at < size) {
    const std::string where = " at offset " + std::to_string(at);
    if (!ReadAt(file.get(), header, 1, at)) {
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
    if (!ReadAt(file.get(), header, h + 2, at)) {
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
    members.push_back(member);
    at += member.size;
  }
  return true;
}

bool WriteArchive(const std::string& path, const std::vector<NewMember>& fresh,
                  const std::vector<OldMember>& kept, std::string& error) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  TemporaryArchive temp;
  temp.path = (folder / kTemporaryArchiveName).string();

  struct stat oldInfo;
  const bool replacing = stat(path.c_str(), &oldInfo) == 0;
  const FileDescriptor old(kept.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!kept.empty() && old.get() < 0) {
    error = SystemError("cannot open");
    return false;
  }
  if (!temp.Create(folder.string(), error)) return false;

  auto failed = [&](const std::string& what) {
    error = SystemError(what);
    return false;
  };
  for (const NewMember& m : fresh) {
    const std::vector<uint8_t> header = MemberHeaderBytes(m);
    if (!WriteAll(temp.fd, header.data(), header.size()) ||
        !WriteAll(temp.fd, m.data.data(), m.data.size())) {
      return failed("cannot write " + temp.path);
    }
  }
  std::vector<uint8_t> buffer(size_t{1} << 16);
  errno = 0;
  for (const OldMember& m : kept) {
    for (uint64_t done = 0; done < m.size;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), m.size - done));
      if (!ReadAt(old.get(), buffer.data(), piece, m.offset + done)) {
        if (errno == 0) errno = EIO;  // the archive was cut short while it was being copied
        return failed("cannot read");
      }
      if (!WriteAll(temp.fd, buffer.data(), piece)) return failed("cannot write " + temp.path);
      done += piece;
    }
  }
  const uint8_t end = 0;
  if (!WriteAll(temp.fd, &end, 1)) return failed("cannot write " + temp.path);
  if (replacing) fchmod(temp.fd, oldInfo.st_mode & 07777);
  if (fsync(temp.fd) != 0) return failed("cannot write " + temp.path);
  if (!temp.GiveName(error)) return false;
  if (rename(temp.path.c_str(), path.c_str()) != 0) return failed("cannot replace the archive");
  temp.named = false;  // it is the archive now
  // The rename itself lasts only once the folder is on disk too.
  const FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return true;
}

}  // namespace glimo
