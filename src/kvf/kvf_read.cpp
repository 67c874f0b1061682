#include "kvf/kvf_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/match_name.h"
#include "archive/member_header.h"
#include "kvf/extract_target.h"
#include "kvf/macbinary.h"
#include "kvf/member_path.h"
#include "kvf/paths_in_flight.h"
#include "kvf/printable.h"
#include "lha_reader/header_search.h"
#include "lha_reader/member_reader.h"
#include "lha_reader/method_id.h"
#include "read_ahead/decode_ahead.h"
#include "read_ahead/job_count.h"
#include "read_ahead/member_jobs.h"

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

std::string UnsupportedText(const MemberHeader& header) {
  return "method " + Printable(header.method) + " is not supported";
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
      return UnsupportedText(header);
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
  OpenProblem problem;
  if (reader.Open(archive, &problem)) return true;
  Complain(archive, "", OpenProblemText(problem));
  return false;
}

// Patterns match names with either separator, and without regard to case.
// `used` (when given) notes the patterns that matched.
bool Matches(const std::string& name, const std::vector<std::string>& patterns,
             std::vector<bool>* used) {
  if (patterns.empty()) return true;
  bool matched = false;
  const std::string slashed = SlashedName(name);
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (MatchMemberNameNoCase(name.c_str(), patterns[i].c_str()) ||
        MatchMemberNameNoCase(slashed.c_str(), SlashedName(patterns[i]).c_str())) {
      if (used == nullptr) return true;
      (*used)[i] = true;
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
  if (!header.headerCrcMatches) {
    Complain(archive, header.name, "warning: member header CRC does not match" + at);
  }
  if (!header.hasCrc) {
    Complain(archive, header.name,
             "warning: the member header is too short to hold a CRC, so the data cannot be "
             "checked" +
                 at);
  }
  return !header.checksumMatches || !header.headerCrcMatches || !header.hasCrc;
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

// ---- Members, their metadata, and what the commands count ----

bool IsUnsupported(const MemberHeader& header) {
  return MethodFromId(header.method) == ArchiveMethod::kUnsupported;
}

bool HasNoData(const MemberHeader& header) {
  return MethodFromId(header.method) == ArchiveMethod::kDirectory;
}

// The member's time as a list shows it: local date and time to the minute.
std::string DateText(const MemberHeader& header) {
  const std::optional<std::time_t> stamp = MemberTime(header);
  if (!stamp) return "                ";
  std::tm local{};
  char text[32];
  if (localtime_r(&*stamp, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) {
    return "                ";
  }
  return text;
}

// Feeds a member's data to `sink`, through the MacBinary filter for
// members made on the Mac. `Reader` is an ArchiveReader or a DecodeAhead.
template <typename Reader>
MemberOutcome ReadMember(Reader& reader, const MemberEntry& entry, const DataSink& sink) {
  if (entry.header.osId != kOsMac) return reader.ReadData(entry, sink);
  MacBinaryFilter filter(entry.header.unpackedSize, sink);
  MemberOutcome outcome = reader.ReadData(
      entry, [&filter](const uint8_t* data, size_t size) { return filter.Put(data, size); });
  if (outcome.result == MemberResult::kSound && !filter.Finish()) {
    outcome.result = MemberResult::kStopped;
  }
  return outcome;
}

// What the summary counts, and the exit code it gives.
struct Tally {
  unsigned sound = 0;
  unsigned damaged = 0;
  unsigned unsupported = 0;
  unsigned warned = 0;

  void Print(const char* done = "sound", const char* failed = "damaged") const {
    std::printf("%u member%s %s, %u %s", sound, sound == 1 ? "" : "s", done, damaged, failed);
    if (unsupported > 0) std::printf(", %u of an unsupported method", unsupported);
    if (warned > 0) std::printf(", %u with header warnings", warned);
    std::printf("\n");
  }
  int Exit(bool failed) const {
    if (failed || damaged > 0 || warned > 0) return kExitMemberFailed;
    return unsupported > 0 ? kExitUnsupported : kExitSound;
  }
};

// A failed write to standard output (a full disk, a closed pipe) fails
// the command, whatever it said before.
int FinishOutput(const std::string& archive, int result) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Complain(archive, "", "cannot write to standard output");
    return kExitMemberFailed;
  }
  return result;
}

// A member's data to standard output. Whole windows go straight to the
// descriptor once the stream's buffer is flushed: through the buffer each
// took two system calls, the buffer's room and then the rest.
constexpr size_t kLeastDirectWrite = 16384;

bool PrintData(const uint8_t* data, size_t size) {
  if (size < kLeastDirectWrite) return std::fwrite(data, 1, size, stdout) == size;
  if (std::fflush(stdout) != 0) return false;
  while (size > 0) {
    const ssize_t wrote = ::write(STDOUT_FILENO, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

int RunList(const std::string& archive) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  std::printf("  Packed  Unpacked  Ratio Method  CRC  Date             Name\n");
  std::printf("-------- --------- ------ ------ ---- ---------------- --------------------\n");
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
                    100.0 * static_cast<double>(header.packedSize) /
                        static_cast<double>(header.unpackedSize));
    }
    char crc[8] = "----";  // a header too short to hold one, or a folder
    if (header.hasCrc && !HasNoData(header)) std::snprintf(crc, sizeof crc, "%04X", header.crc);
    std::printf("%8llu %9llu %s %-6s %s %s %s\n",
                static_cast<unsigned long long>(header.packedSize),
                static_cast<unsigned long long>(header.unpackedSize), ratio,
                Printable(header.method).c_str(), crc, DateText(header).c_str(),
                Printable(header.name).c_str());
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
    std::snprintf(ratio, sizeof ratio, "%5.1f%%",
                  100.0 * static_cast<double>(packed) / static_cast<double>(unpacked));
  }
  std::printf("-------- --------- ------ ------ ---- ---------------- --------------------\n");
  std::printf("%8llu %9llu %s                              %u member%s\n",
              static_cast<unsigned long long>(packed), static_cast<unsigned long long>(unpacked),
              ratio, members, members == 1 ? "" : "s");
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    result = kExitMemberFailed;
  }
  return FinishOutput(archive, result);
}

int RunTest(const std::string& archive, unsigned jobs) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  // A test needs only each member's outcome, not its data.
  DecodeAhead ahead(
      reader, DecodingThreads(jobs),
      [](const MemberEntry& entry) {
        return !IsUnsupported(entry.header) && !HasNoData(entry.header);
      },
      AheadData::kSizesOnly);
  Progress progress(archive, reader.FileSize());
  Tally tally;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    const std::string name = entry.header.name;
    if (WarnAboutHeader(archive, entry)) ++tally.warned;
    if (IsUnsupported(entry.header)) {
      std::printf("skipped  %s\n", Printable(name).c_str());
      Complain(archive, name, UnsupportedText(entry.header));
      ++tally.unsupported;
      continue;
    }
    uint64_t done = 0;
    const MemberOutcome outcome = ahead.ReadData(entry, [&](const uint8_t*, size_t size) {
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
      ++tally.sound;
    } else if (outcome.result == MemberResult::kUnsupported) {
      std::printf("skipped  %s\n", Printable(name).c_str());
      Complain(archive, name, OutcomeText(outcome, entry.header));
      ++tally.unsupported;
    } else {
      std::printf("DAMAGED  %s\n", Printable(name).c_str());
      Complain(archive, name, OutcomeText(outcome, entry.header));
      ++tally.damaged;
    }
  }
  bool hidden = false;
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    ++tally.damaged;
  } else {
    const uint64_t endAt = reader.Offset();
    hidden = ReportArchiveEnd(archive, CheckArchiveEnd(archive, endAt, reader.FileSize()), endAt,
                              reader.FileSize());
  }
  tally.Print();
  return FinishOutput(archive, tally.Exit(hidden));
}

namespace {

// What extracting a member says and counts. On one thread it is said at
// once; on several, it is held until the members before it have been given
// out, so that standard output and standard error come out as on one
// thread, line by line.
class MemberReport {
 public:
  MemberReport(const std::string& archive, bool held) : archive_(archive), held_(held) {}

  void Say(const std::string& line) { Put(stdout, line + "\n"); }
  void Complain(const std::string& member, const std::string& what) {
    const std::string place = member.empty() ? "" : Printable(member) + ": ";
    Put(stderr, "kvf: " + Printable(archive_) + ": " + place + Printable(what) + "\n");
  }
  void Failed(const std::string& member, const std::string& what) {
    Complain(member, what);
    ++counts.damaged;
  }
  bool empty() const { return lines_.empty(); }
  // Says what was held and adds the counts to `tally`.
  void GiveOut(Tally& tally) const {
    for (const Line& line : lines_) std::fputs(line.text.c_str(), line.stream);
    tally.sound += counts.sound;
    tally.damaged += counts.damaged;
    tally.unsupported += counts.unsupported;
  }

  Tally counts;

 private:
  struct Line {
    std::FILE* stream;
    std::string text;
  };
  void Put(std::FILE* stream, std::string text) {
    if (held_) {
      lines_.push_back({stream, std::move(text)});
    } else {
      std::fputs(text.c_str(), stream);
    }
  }

  const std::string& archive_;
  bool held_;
  std::vector<Line> lines_;
};

// Notes, once per archive, each kind of prefix taken off member names.
class PrefixNotes {
 public:
  void Note(MemberReport& report, const std::string& prefix) {
    if (prefix.empty() || std::find(said_.begin(), said_.end(), prefix) != said_.end()) return;
    said_.push_back(prefix);
    report.Complain("", "removing leading '" + prefix + "' from member names");
  }

 private:
  std::vector<std::string> said_;
};

// A plain file member: all that writing its file needs, settled on the
// command's thread.
struct FileWork {
  MemberEntry entry;
  std::string name;                  // what messages call it
  std::vector<std::string> folders;  // the folders it is in
  std::string file;                  // its name in the last
  int folder = -1;
  // Keeps `folder` open while another thread writes there.
  std::shared_ptr<const host::UniqueFd> heldFolder;
  std::optional<std::time_t> stamp;
  std::optional<mode_t> mode;
};

// Makes the member's file, writes its data and puts it in place, on
// whichever thread; the progress line only on the command's.
void WriteFile(ArchiveReader& reader, const FileWork& work, MemberReport& report,
               Progress* progress) {
  const MemberEntry& entry = work.entry;
  const MemberHeader& header = entry.header;
  const std::string& name = work.name;
  std::string why;
  MemberFile file;
  if (!file.Create(work.folder, work.file, &why)) {
    report.Failed(name, Printable(why));
    return;
  }
  uint64_t done = 0;
  const MemberOutcome outcome = ReadMember(reader, entry, [&](const uint8_t* data, size_t size) {
    if (progress != nullptr) {
      done += size;
      progress->Update(
          name,
          entry.dataOffset +
              (header.unpackedSize == 0 ? 0 : done * header.packedSize / header.unpackedSize));
    }
    return file.Write(data, size);
  });
  if (progress != nullptr) progress->Clear();
  if (outcome.result == MemberResult::kStopped) {
    report.Failed(name, std::string("not written: ") + std::strerror(file.error()));
  } else if (outcome.result == MemberResult::kUnsupported) {
    report.Complain(name, OutcomeText(outcome, header) + "; not written");
    ++report.counts.unsupported;
  } else if (outcome.result != MemberResult::kSound) {
    report.Failed(name, OutcomeText(outcome, header) + "; not written");
  } else if (!file.Finish(work.stamp, work.mode, &why)) {
    report.Failed(name, Printable(why));
  } else {
    report.Say("extracted " + Printable(name));
    ++report.counts.sound;
  }
}

// A member extracted on several threads: its file's work, if any, and what
// it says.
class FileJob : public MemberJob {
 public:
  FileJob(const std::string& archive, Progress& progress)
      : report(archive, true), progress_(progress) {}
  void Run(ArchiveReader& reader, bool commandThread) override {
    WriteFile(reader, work, report, commandThread ? &progress_ : nullptr);
  }

  FileWork work;
  MemberReport report;
  PathsInFlight::Keys keys;  // when the file is in flight

 private:
  Progress& progress_;
};

// Writes the members below the target, saying what one thread would say.
// On several threads plain files are written by jobs, while this thread
// goes on with the members after them.
class Extraction {
 public:
  Extraction(const std::string& archive, ArchiveReader& reader, ExtractTarget& target,
             Progress& progress, Tally& tally, unsigned threads)
      : archive_(archive),
        reader_(reader),
        target_(target),
        progress_(progress),
        tally_(tally),
        umask_(CurrentUmask()) {
    if (threads >= 2) jobs_ = std::make_unique<MemberJobs>(reader, threads);
  }

  void Member(const MemberEntry& entry);
  // Every member is done and has been given out.
  void Finish() { Drain(); }

 private:
  bool Prepare(const MemberEntry& entry, MemberReport& report, FileWork& work);
  void MakeWay(const MemberPath& path);
  void GiveOut(std::unique_ptr<MemberJob> job);
  void Drain() {
    if (!jobs_) return;
    while (std::unique_ptr<MemberJob> job = jobs_->TakeDone(true)) GiveOut(std::move(job));
  }

  const std::string& archive_;
  ArchiveReader& reader_;
  ExtractTarget& target_;
  Progress& progress_;
  Tally& tally_;
  mode_t umask_;
  PrefixNotes notes_;
  std::unique_ptr<MemberJobs> jobs_;  // none on one thread
  PathsInFlight inFlight_;
};

// Settles what the member becomes, making its folders (or it, a folder or
// a link); true when a file is to be written, as `work` says.
bool Extraction::Prepare(const MemberEntry& entry, MemberReport& report, FileWork& work) {
  const MemberHeader& header = entry.header;
  MemberPath path;
  std::string why;
  if (!SplitMemberPath(header, &path, &why)) {
    report.Failed(header.name, why);
    return false;
  }
  notes_.Note(report, path.removedPrefix);
  // Messages name the member as the archive does; a link by its own name.
  const std::string name = path.isLink ? std::string(header.name, std::strcspn(header.name, "|"))
                                       : std::string(header.name);
  if (!path.isLink && !path.isFolder && IsUnsupported(header)) {
    report.Complain(name, UnsupportedText(header) + "; not written");
    ++report.counts.unsupported;
    return false;
  }
  MakeWay(path);
  const int folder = target_.Folder(path.folders, &why);
  if (folder < 0) {
    report.Failed(name, Printable(why));
    return false;
  }
  if (path.isFolder) {
    ++report.counts.sound;
    return false;
  }
  if (path.isLink) {
    if (!MakeLink(folder, path.file, path.linkTarget, &why)) {
      report.Failed(name, Printable(why));
      return false;
    }
    report.Say("linked " + Printable(name) + " -> " + Printable(path.linkTarget));
    ++report.counts.sound;
    return false;
  }
  work.entry = entry;
  work.name = name;
  work.folders = std::move(path.folders);
  work.file = path.file;
  work.folder = folder;
  work.stamp = MemberTime(header);
  work.mode = MemberMode(header, umask_);
  return true;
}

// Before a member's folders, link or file are made: waits for the files in
// flight that it could meet, so that it finds the tree as one thread would.
void Extraction::MakeWay(const MemberPath& path) {
  if (!jobs_ || inFlight_.empty()) return;
  if (!path.isLink && inFlight_.Clear(path.folders, path.isFolder ? "" : path.file)) return;
  Drain();
}

void Extraction::GiveOut(std::unique_ptr<MemberJob> job) {
  const FileJob& done = static_cast<const FileJob&>(*job);
  if (!done.keys.file.empty()) inFlight_.Remove(done.keys);
  if (!done.report.empty()) progress_.Clear();
  done.report.GiveOut(tally_);
}

void Extraction::Member(const MemberEntry& entry) {
  if (!jobs_) {
    MemberReport report(archive_, false);
    FileWork work;
    if (Prepare(entry, report, work)) WriteFile(reader_, work, report, &progress_);
    report.GiveOut(tally_);
    return;
  }
  auto job = std::make_unique<FileJob>(archive_, progress_);
  const bool write = Prepare(entry, job->report, job->work);
  if (write) {
    job->work.heldFolder = target_.LastFolder();
    job->keys = inFlight_.Add(job->work.folders, job->work.file, target_.LastFolderShortensNames());
    progress_.Update(job->work.name, entry.dataOffset);
  }
  jobs_->Add(std::move(job), write);
  if (jobs_->given() >= jobs_->most()) GiveOut(jobs_->TakeDone(true));
  while (std::unique_ptr<MemberJob> done = jobs_->TakeDone(false)) GiveOut(std::move(done));
}

}  // namespace

int RunExtract(const std::string& archive, const std::string& directory,
               const std::vector<std::string>& patterns, unsigned jobs) {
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
  // Headers, folders and links are read and made here in archive order, as
  // one thread would; on several threads the files are written by jobs.
  // Making files keeps the kernel busy: threads past one a processor only
  // take turns and wait for each other's hold on a folder.
  const unsigned threads = std::min(DecodingThreads(jobs), std::max(2u, AvailableProcessors()));
  Tally tally;
  Extraction extraction(archive, reader, target, progress, tally, threads);
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    if (!Matches(entry.header.name, patterns, &used)) continue;
    extraction.Member(entry);
  }
  extraction.Finish();
  bool failed = false;
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    failed = true;
  }
  if (ReportUnused(archive, patterns, used)) failed = true;
  tally.Print("extracted", "failed");
  return FinishOutput(archive, tally.Exit(failed));
}

int RunPrint(const std::string& archive, const std::vector<std::string>& patterns, unsigned jobs) {
  ArchiveReader reader;
  if (!OpenArchive(reader, archive)) return kExitUnusable;
  DecodeAhead ahead(reader, DecodingThreads(jobs), [&patterns](const MemberEntry& entry) {
    return Matches(entry.header.name, patterns, nullptr) && !HasNoData(entry.header) &&
           !IsUnsupported(entry.header);
  });
  std::vector<bool> used(patterns.size());
  Tally tally;
  MemberEntry entry;
  HeaderProblem problem;
  HeaderStatus status;
  while ((status = reader.Next(entry, &problem)) == HeaderStatus::kRead) {
    const std::string name = entry.header.name;
    if (!Matches(name, patterns, &used) || HasNoData(entry.header)) continue;
    if (IsUnsupported(entry.header)) {
      Complain(archive, name, UnsupportedText(entry.header));
      ++tally.unsupported;
      continue;
    }
    const MemberOutcome outcome = ReadMember(ahead, entry, PrintData);
    if (outcome.result == MemberResult::kStopped) {
      Complain(archive, name, "cannot write to standard output");
      return kExitMemberFailed;
    }
    if (outcome.result == MemberResult::kUnsupported) {
      Complain(archive, name, OutcomeText(outcome, entry.header));
      ++tally.unsupported;
    } else if (outcome.result != MemberResult::kSound) {
      Complain(archive, name, OutcomeText(outcome, entry.header));
      ++tally.damaged;
    }
  }
  bool failed = false;
  if (status == HeaderStatus::kDamaged) {
    ReportHeader(archive, entry, problem);
    failed = true;
  }
  if (ReportUnused(archive, patterns, used)) failed = true;
  return FinishOutput(archive, tally.Exit(failed));
}

}  // namespace glimo::kvf
