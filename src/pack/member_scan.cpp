/*
 * Walks an archive's member headers in order through one 64 KiB buffer that Read refills with
 * pread only when a wanted range lies outside it. Next learns the file size once with fstat, reads
 * a header's length byte, then the whole header, checks its sum, level and name, and moves `at_`
 * past the header and the packed data. Callers call Next until it gives kEnd or kFailed.
 */
#include "pack/member_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glimo {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 16;
// At 22, header[20] (the level) and header[21] (the name length) both lie inside the h + 2 bytes
// read.
constexpr unsigned kShortestHeader = 22;  // H up to the name length byte

uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

MemberScan::MemberScan(int fd) : fd_(fd), buffer_(kBufferBytes) {}

// Copies count bytes at offset; false on a read error or short of them.
bool MemberScan::Read(uint64_t offset, uint8_t* out, size_t count) {
  // On a miss the buffer restarts at `offset` and holds up to 65536 bytes, never past the end of
  // the file; a header of at most 257 bytes always fits.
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

MemberScan::Step MemberScan::Next(OldMember& member, std::string& error) {
  if (!sizeKnown_) {
    struct stat info;
    if (fstat(fd_, &info) != 0) {
      error = SystemError("cannot read");
      return Step::kFailed;
    }
    if (!S_ISREG(info.st_mode)) {
      error = "is not a file";
      return Step::kFailed;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    sizeKnown_ = true;
  }
  if (at_ >= size_) return Step::kEnd;
  const auto damaged = [&](const std::string& what) {
    error = what + " at offset " + std::to_string(at_);
    return Step::kFailed;
  };
  uint8_t header[257];
  // Cleared so that Read can tell a file cut short, where errno stays 0, from a failed pread.
  errno = 0;
  if (!Read(at_, header, 1)) {
    error = SystemError("cannot read");
    return Step::kFailed;
  }
  const unsigned h = header[0];
  if (h == 0) return Step::kEnd;
  if (h < kShortestHeader) return damaged("damaged: member header too short");
  if (at_ + 2 + h > size_) return damaged("damaged: member header cut short");
  if (!Read(at_, header, h + 2)) {
    error = SystemError("cannot read");
    return Step::kFailed;
  }
  uint8_t sum = 0;
  // The sum covers the h bytes after the length and checksum bytes, wrapping modulo 256.
  for (unsigned i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + header[i]);
  const unsigned level = header[20];
  const unsigned nameLength = header[21];
  if (sum != header[1]) return damaged("damaged: wrong header checksum");
  if (level > 1) {
    return damaged("member header of level " + std::to_string(level) + " is not supported");
  }
  // The name starts at byte 22, so it must end by byte h + 2; for h = 22 a name of 2 bytes fits
  // exactly.
  if (20 + nameLength > h) return damaged("damaged: member name does not fit its header");
  const uint64_t packed = GetLe32(header + 7);
  if (at_ + 2 + h + packed > size_) return damaged("damaged: member data cut short");
  member.number = number_++;
  member.name.assign(reinterpret_cast<const char*>(header + 22), nameLength);
  member.offset = at_;
  // For h = 30 and a packed size of 100, the member spans 132 bytes and the next header starts
  // there.
  member.size = 2 + h + packed;
  at_ += member.size;
  return Step::kMember;
}

}  // namespace glimo
