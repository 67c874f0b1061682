#include "kvf/kvf_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/header_search.h"
#include "archive/match_name.h"
#include "archive/member_header.h"
#include "archive/member_reader.h"
#include "kvf/extract_target.h"
#include "kvf/printable.h"

namespace glimo::kvf {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Complain(const std::string& archive, const std::string& member, const std::string& what) {
  if (member.empty()) {
    std::fprintf(stderr, "kvf: %s: %s\n", Printable(archive).c_str(), Printable(what).c_str());
  } else {
    std::fprintf(stderr, "kvf: %s: %s: %s\n", Printable(archive).c_str(), Printable(member).c_str(),
                 Printable(what).c_str());
  }
}

std::string OutcomeText(const MemberOutcome& outcome, const MemberHeader& header) {
  char text[128];
  switch (outcome.result) {
    case MemberResult::kSound:
      return "sound";
    case MemberResult::kCrcMismatch:
      std::snprintf(text, sizeof text, "CRC mismatch (stored %04X, data gives %04X)", header.crc,
                    outcome.crc);
      return text;
    case MemberResult::kDamaged:
      if (outcome.decodeError == Lh5Error::kNone) return "damaged: sizes do not agree";
      return std::string("damaged: ") + Lh5ErrorText(outcome.decodeError);
    case MemberResult::kTruncated:
      return "damaged: the archive ends inside the member's data";
    case MemberResult::kUnsupported:
      return "method " + Printable(header.method) + " is not supported";
    case MemberResult::kStopped:
      return "not written";
  }
  return "unknown result";
}

// A progress line on standard error, only when it is a terminal and only
// once the work has gone on for a second, redrawn ten times a second.
class Progress {
 public:
  explicit Progress(const std::string& archive, uint64_t total)
      : archive_(Printable(archive)),
        total_(total),
        start_(Clock::now()),
        enabled_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() { Clear(); }

  void Update(const std::string& member, uint64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    const unsigned percent = total_ == 0 ? 100 : static_cast<unsigned>(done * 100 / total_);
    std::string name = Printable(member);
    if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
    std::fprintf(stderr, "\r\033[Kkvf: %s: %s %3u%%", archive_.c_str(), name.c_str(), percent);
    std::fflush(stderr);
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  std::string archive_;
  uint64_t total_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool enabled_;
  bool shown_ = false;
};

// Opens the archive or says why not.
bool OpenArchive(ArchiveReader& reader, const std::string& archive) {
  if (reader.Open(archive)) return true;
  Complain(archive, "", "cannot open the archive for reading");
  return false;
}

bool Matches(const std::string& name, const std::vector<std::string>& patterns,
             std::vector<bool>& used) {
  if (patterns.empty()) return true;
  bool matched = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (MatchMemberNameNoCase(name.c_str(), patterns[i].c_str())) {
      used[i] = true;
      matched = true;
    }
  }
  return matched;
}

// Reports patterns that matched nothing; true when there were any.
bool ReportUnused(const std::string& archive, const std::vector<std::string>& patterns,
                  const std::vector<bool>& used) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (used[i]) continue;
    Complain(archive, "", "no member matches " + Printable(patterns[i]));
    any = true;
  }
  return any;
}

void ReportHeader(const std::string& archive, const MemberEntry& entry, HeaderProblem problem) {
  Complain(archive, "",
           std::string(HeaderProblemText(problem)) + " (member header at offset " +
               std::to_string(entry.headerOffset) + "); the archive is read no further");
}

// Says what in a member's header the installer lets pass but a check
// should show: a wrong checksum, and a header too short to hold the CRC.
// True when there was anything to say.
bool WarnAboutHeader(const std::string& archive, const MemberEntry& entry) {
  const MemberHeader& header = entry.header;
  const std::string at = " (member header at offset " + std::to_string(entry.headerOffset) + ")";
  if (!header.checksumMatches) {
    Complain(archive, header.name, "warning: member header checksum does not match" + at);
  }
  if (!header.hasCrc) {
    Complain(archive, header.name,
             "warning: the member header is too short to hold a CRC, so the data cannot be "
             "checked" +
                 at);
  }
  return !header.checksumMatches || !header.hasCrc;
}

// ---- What follows the end of the archive ----

struct ArchiveEnd {
  bool endByte = false;       // the archive ends with its 0 byte, not with the file
  uint64_t trailing = 0;      // bytes after the end byte
  bool hiddenHeader = false;  // a member header among them (or under the end byte)
  uint64_t headerAt = 0;      // and its offset
};

// Searches the bytes from `endAt` (the end byte) to the end of the file
// for a member header, a piece at a time so that memory stays bounded.
bool FindHiddenHeader(std::FILE* file, uint64_t endAt, uint64_t fileSize, uint64_t* headerAt) {
  constexpr size_t kPiece = size_t{1} << 20;
  if (fseeko(file, static_cast<off_t>(endAt), SEEK_SET) != 0) return false;
  std::vector<uint8_t> buffer;
  uint64_t bufferAt = endAt;  // the file offset of buffer[0]
  size_t from = 1;            // the end byte itself is no header's size
  for (;;) {
    const size_t kept = buffer.size();
    buffer.resize(kept + kPiece);
    buffer.resize(kept + std::fread(buffer.data() + kept, 1, kPiece, file));
    if (bufferAt == endAt && IsMemberHeaderUnderEndByte(buffer.data(), buffer.size())) {
      *headerAt = endAt;
      return true;
    }
    const bool last = bufferAt + buffer.size() >= fileSize || buffer.size() == kept;
    // Short of the end, a header may reach past what has been read: such
    // starts are looked at again with the next piece.
    const size_t scanEnd =
        last ? buffer.size()
             : (buffer.size() > kLongestHeader ? buffer.size() - kLongestHeader : 0);
    if (scanEnd > from) {
      const size_t found =
          FindMemberHeader(buffer.data() + from, buffer.size() - from, scanEnd - from);
      if (found < buffer.size() - from) {
        *headerAt = bufferAt + from + found;
        return true;
      }
    }
    if (last) return false;
    const size_t next = std::max(scanEnd, from);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(next));
    bufferAt += next;
    from = 0;
  }
}

// Where the archive ended (`endAt`, from the reader) and what lies after.
ArchiveEnd CheckArchiveEnd(const std::string& archive, uint64_t endAt, uint64_t fileSize) {
  ArchiveEnd end;
  if (endAt >= fileSize) return end;
  end.endByte = true;
  end.trailing = fileSize - endAt - 1;
  if (end.trailing == 0) return end;
  std::FILE* file = std::fopen(archive.c_str(), "rb");
  if (file == nullptr) return end;
  end.hiddenHeader = FindHiddenHeader(file, endAt, fileSize, &end.headerAt);
  std::fclose(file);
  return end;
}

// Reports what follows the archive's end; true when members may be hidden
// there.
bool ReportArchiveEnd(const std::string& archive, const ArchiveEnd& end, uint64_t endAt,
                      uint64_t fileSize) {
  if (!end.endByte) {
    // An empty file is an empty archive; a member that runs past the end
    // of the file has been reported already.
    if (endAt == fileSize && fileSize > 0) {
      Complain(archive, "",
               "warning: the archive has no end byte, so it may have been cut short after its "
               "last member");
    }
    return false;
  }
  if (end.trailing == 0) return false;
  const std::string count =
      std::to_string(end.trailing) + (end.trailing == 1 ? " byte follows" : " bytes follow");
  if (!end.hiddenHeader) {
    Complain(archive, "", "warning: " + count + " the end byte at offset " + std::to_string(endAt));
    return false;
  }
  Complain(archive, "",
           count + " the end byte at offset " + std::to_string(endAt) +
               ", and a member header starts at offset " + std::to_string(end.headerAt) +
               ": members after the end byte are hidden from the installer");
  return true;
}

// ---- Writing members below a folder ----

std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts(1);
  for (const char c : name) {
    if (c == '\\' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

int RunList(const std::string& archive) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  std::printf("  Packed  Unpacked  Ratio Method  CRC  Name\n");
  std::printf("-------- --------- ------ ------ ---- --------------------\n");
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  unsigned members = 0;
  int result = kExitSound;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    const MemberHeader& header = entry.header;
    char ratio[16] = "     -";
    if (header.unpackedSize > 0) {
      std::snprintf(ratio, sizeof ratio, "%5.1f%%",
                    100.0 * header.packedSize / static_cast<double>(header.unpackedSize));
    }
    char crc[8] = "----";  // a header too short to hold one
    if (header.hasCrc) std::snprintf(crc, sizeof crc, "%04X", header.crc);
    std::printf("%8u %9u %s %-6s %s %s\n", header.packedSize, header.unpackedSize, ratio,
                Printable(header.method).c_str(), crc, Printable(header.name).c_str());
    packed += header.packedSize;
    unpacked += header.unpackedSize;
    ++members;
    WarnAboutHeader(archive, entry);
    if (ArchiveReader::EndOf(entry) > reader.FileSize()) {
      Complain(archive, header.name, "damaged: the archive ends inside the member's data");
      result = kExitMemberFailed;
    }
  }
  char ratio[16] = "     -";
  if (unpacked > 0) {
    std::snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * packed / static_cast<double>(unpacked));
  }
  std::printf("-------- --------- ------ ------ ---- --------------------\n");
  std::printf("%8llu %9llu %s             %u member%s\n", static_cast<unsigned long long>(packed),
              static_cast<unsigned long long>(unpacked), ratio, members, members == 1 ? "" : "s");
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    result = kExitMemberFailed;
  }
  return result;
}

int RunTest(const std::string& archive) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  Progress progress(archive, reader.FileSize());
  unsigned sound = 0;
  unsigned damaged = 0;
  unsigned warned = 0;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    const std::string name = entry.header.name;
    uint64_t done = 0;
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t*, size_t size) {
      done += size;
      const uint64_t packedPart = entry.header.unpackedSize == 0
                                      ? 0
                                      : done * entry.header.packedSize / entry.header.unpackedSize;
      progress.Update(name, entry.dataOffset + packedPart);
      return true;
    });
    progress.Clear();
    if (outcome.result == MemberResult::kSound) {
      std::printf("%s %s\n", entry.header.hasCrc ? "sound   " : "unchecked",
                  Printable(name).c_str());
      ++sound;
    } else {
      std::printf("DAMAGED  %s\n", Printable(name).c_str());
      Complain(archive, name, OutcomeText(outcome, entry.header));
      ++damaged;
    }
    if (WarnAboutHeader(archive, entry)) ++warned;
  }
  bool hidden = false;
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    ++damaged;
  } else {
    const uint64_t endAt = reader.Offset();
    hidden = ReportArchiveEnd(archive, CheckArchiveEnd(archive, endAt, reader.FileSize()), endAt,
                              reader.FileSize());
  }
  std::printf("%u member%s sound, %u damaged", sound, sound == 1 ? "" : "s", damaged);
  if (warned > 0) std::printf(", %u with header warnings", warned);
  std::printf("\n");
  return damaged == 0 && warned == 0 && !hidden ? kExitSound : kExitMemberFailed;
}

int RunExtract(const std::string& archive, const std::string& directory,
               const std::vector<std::string>& patterns) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  ExtractTarget target;
  std::string why;
  if (!target.Open(directory.empty() ? "." : directory, &why)) {
    Complain(archive, "", why);
    return kExitUnusable;
  }
  Progress progress(archive, reader.FileSize());
  std::vector<bool> used(patterns.size());
  int result = kExitSound;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    std::string name = entry.header.name;
    if (!Matches(name, patterns, used)) continue;
    const bool isFolder = MethodOf(entry.header) == MemberMethod::kDirectory;
    // Folder entries name their folder with a separator at the end.
    while (isFolder && !name.empty() && (name.back() == '\\' || name.back() == '/')) {
      name.pop_back();
    }
    if (!IsSafeMemberName(name.c_str())) {
      Complain(archive, name, "refused: the name would leave the target folder");
      result = kExitMemberFailed;
      continue;
    }
    std::vector<std::string> parts = Components(name);
    const std::string fileName = isFolder ? std::string() : parts.back();
    if (!isFolder) parts.pop_back();
    const int folder = target.Folder(parts, &why);
    if (folder < 0) {
      Complain(archive, name, Printable(why));
      result = kExitMemberFailed;
      continue;
    }
    if (isFolder) continue;
    MemberFile file;
    if (!file.Create(folder, fileName, &why)) {
      Complain(archive, name, Printable(why));
      result = kExitMemberFailed;
      continue;
    }
    uint64_t done = 0;
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t* data, size_t size) {
      done += size;
      progress.Update(name, entry.dataOffset +
                                (entry.header.unpackedSize == 0
                                     ? 0
                                     : done * entry.header.packedSize / entry.header.unpackedSize));
      return file.Write(data, size);
    });
    progress.Clear();
    if (outcome.result == MemberResult::kStopped) {
      Complain(archive, name, std::string("not written: ") + std::strerror(file.error()));
      result = kExitMemberFailed;
    } else if (outcome.result != MemberResult::kSound) {
      Complain(archive, name, OutcomeText(outcome, entry.header) + "; not written");
      result = kExitMemberFailed;
    } else if (!file.Finish(MemberTime(entry.header), &why)) {
      Complain(archive, name, Printable(why));
      result = kExitMemberFailed;
    } else {
      std::printf("extracted %s\n", Printable(name).c_str());
    }
  }
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    result = kExitMemberFailed;
  }
  if (ReportUnused(archive, patterns, used)) result = kExitMemberFailed;
  return result;
}

int RunPrint(const std::string& archive, const std::vector<std::string>& patterns) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  std::vector<bool> used(patterns.size());
  int result = kExitSound;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    const std::string name = entry.header.name;
    if (!Matches(name, patterns, used)) continue;
    const MemberOutcome outcome = reader.ReadData(entry, [](const uint8_t* data, size_t size) {
      return std::fwrite(data, 1, size, stdout) == size;
    });
    if (outcome.result == MemberResult::kStopped) {
      Complain(archive, name, "cannot write to standard output");
      return kExitMemberFailed;
    }
    if (outcome.result != MemberResult::kSound) {
      Complain(archive, name, OutcomeText(outcome, entry.header));
      result = kExitMemberFailed;
    }
  }
  if (std::fflush(stdout) != 0) {
    Complain(archive, "", "cannot write to standard output");
    result = kExitMemberFailed;
  }
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    result = kExitMemberFailed;
  }
  if (ReportUnused(archive, patterns, used)) result = kExitMemberFailed;
  return result;
}

}  // namespace glimo::kvf
