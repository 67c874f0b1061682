/*
 * Builds the stored names and level-1 headers of new members, and carries one update of an archive
 * from lock to replacement. Open follows links and locks the archive, and ForEachMember rescans
 * the locked file on each call. Begin makes the temporary archive and a second scan for copying.
 * CopyMembers, called with rising member numbers, copies kept members between the new ones written
 * to output(). Finish copies the rest and renames the result over the archive.
 */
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

// These are the bytes counted by the first header byte, besides the name: method 5, two sizes and
// the stamp 4 each, attribute, level and name length 1 each, CRC 2, OS id 1, extended size 2, so
// 5+12+3+2+1+2 = 25.
constexpr int kLevelOneFixedBytes = 25;  // header bytes after the first two, besides the name
constexpr uint8_t kAttribute = 0x20;
constexpr uint8_t kOsId = 0x20;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::string> StoredPathParts(const std::string& path) {
  const std::filesystem::path given(path);
  bool keepFolders = given.is_relative();
  std::vector<std::string> parts;
  // Normalising folds "a/../b" into "b", so any ".." left over climbs above the starting folder. A
  // trailing separator leaves an empty part, which is skipped below.
  for (const std::filesystem::path& part : given.lexically_normal()) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == "/") continue;
    if (text == "..") keepFolders = false;
    parts.push_back(text);
  }
  // "../x/y" keeps only "y", and "/a/b" keeps only "b", its root having been skipped.
  if (!keepFolders && !parts.empty()) parts = {parts.back()};
  if (!parts.empty() && parts.back() == "..") parts.clear();
  return parts;
}

bool JoinMemberName(const std::vector<std::string>& parts, std::string& name, std::string& error) {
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

bool MemberNameForPath(const std::string& path, std::string& name, std::string& error) {
  const std::vector<std::string> parts = StoredPathParts(path);
  // A path ending in a separator, such as "dir/", would otherwise give a stored name although it
  // names no file.
  if (parts.empty() || !std::filesystem::path(path).lexically_normal().has_filename()) {
    error = "has no file name to store";
    return false;
  }
  return JoinMemberName(parts, name, error);
}

std::vector<uint8_t> MemberHeaderBytes(const NewMember& member) {
  const size_t n = member.name.size();
  std::vector<uint8_t> h;
  // The value is n + 25, which is 255 for a name of kLongestMemberName (230) bytes; JoinMemberName
  // keeps names within that.
  h.push_back(static_cast<uint8_t>(n + kLevelOneFixedBytes));
  h.push_back(0);  // the checksum, filled in below
  for (const char c : std::string(member.stored ? "-lh0-" : "-lh5-")) h.push_back(c);
  PutLe(h, member.packedSize, 4);
  PutLe(h, member.unpackedSize, 4);
  PutLe(h, member.dosStamp, 4);
  h.push_back(kAttribute);
  h.push_back(1);  // header level
  h.push_back(static_cast<uint8_t>(n));
  h.insert(h.end(), member.name.begin(), member.name.end());
  PutLe(h, member.crc, 2);
  h.push_back(kOsId);
  PutLe(h, 0, 2);  // no extended header follows
  uint8_t sum = 0;
  // Sums exactly the n + 25 bytes the first byte counts, modulo 256 through the byte's wrap.
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  return h;
}

bool ArchiveUpdate::Open(const std::string& path, const UpdateOptions& options,
                         std::string& error) {
  std::string resolved;
  // Resolved first, so that the lock, the temporary file and the rename all work in the folder of
  // the file a link points to.
  if (!ResolveArchiveLinks(path, resolved, error)) return false;
  const std::filesystem::path file(resolved);
  folder_ = file.parent_path().empty() ? "." : file.parent_path().string();
  name_ = file.filename().string();
  if (name_.empty()) {
    error = "has no file name";
    return false;
  }
  return lock_.Take(folder_, name_, options.mayBeMissing, options.wait, options.onWait, error);
}

bool ArchiveUpdate::IsArchive(const struct stat& info) const {
  // Compares device and inode, not names, so the archive is recognised by any path or link that
  // reaches it.
  return info.st_dev == lock_.info().st_dev && info.st_ino == lock_.info().st_ino;
}

bool ArchiveUpdate::ForEachMember(const std::function<void(const OldMember&)>& visit,
                                  std::string& error) const {
  // A new scan of the locked descriptor on each call, which is why this can be repeated without
  // disturbing the copy's scan.
  MemberScan scan(lock_.archive());
  OldMember member;
  for (;;) {
    switch (scan.Next(member, error)) {
      case MemberScan::Step::kMember:
        visit(member);
        break;
      case MemberScan::Step::kEnd:
        return true;
      case MemberScan::Step::kFailed:
        return false;
    }
  }
}

bool ArchiveUpdate::Begin(std::string& error) {
  copying_.emplace(lock_.archive());
  copied_ = 0;
  copyEnded_ = false;
  if (temp_.Create(lock_.folder(), folder_)) return true;
  error = temp_.error();
  return false;
}

bool ArchiveUpdate::CopyMembers(uint64_t end, const KeepFn& keep, std::string& error) {
  // Members that lie one after another in the archive are copied in one go.
  uint64_t runStart = 0;
  uint64_t runSize = 0;
  const auto copyRun = [&] {
    if (runSize == 0 || temp_.CopyFrom(lock_.archive(), runStart, runSize)) return true;
    error = temp_.error();
    return false;
  };
  OldMember member;
  // copied_ counts every member passed, kept or not, so `end` numbers members across calls.
  while (copied_ < end && !copyEnded_) {
    const MemberScan::Step step = copying_->Next(member, error);
    if (step == MemberScan::Step::kFailed) return false;
    if (step == MemberScan::Step::kEnd) {
      copyEnded_ = true;
      break;
    }
    ++copied_;
    if (!keep(member)) continue;
    // Members at offset 0 with size 100 and at 100 with size 50, both kept, make one run of 150
    // bytes; a dropped member between them breaks the run.
    if (runSize > 0 && member.offset == runStart + runSize) {
      runSize += member.size;
      continue;
    }
    if (!copyRun()) return false;
    runStart = member.offset;
    runSize = member.size;
  }
  // The last run is written before returning, so new members written next come after it.
  return copyRun();
}

bool ArchiveUpdate::Finish(const KeepFn& keep, std::string& error) {
  if (!CopyMembers(UINT64_MAX, keep, error)) return false;
  const uint8_t end = 0;
  const int mode = static_cast<int>(lock_.info().st_mode & 07777);
  if (!temp_.Write(&end, 1) || !temp_.Replace(name_, mode)) {
    error = temp_.error();
    return false;
  }
  // After the rename the name belongs to the new archive, so the lock no longer removes the empty
  // archive it may have created.
  lock_.Replaced();
  return true;
}

}  // namespace glimo
