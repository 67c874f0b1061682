#include "kvf/kvf_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pack/archive_update.h"
#include "archive/match_name.h"

namespace glimo::kvf {
namespace {

constexpr int kDone = 0;
constexpr int kFileRefused = 1;
constexpr int kArchiveRefused = 2;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool SameName(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

void Complain(const std::string& subject, const std::string& problem) {
  std::fprintf(stderr, "kvf: %s: %s\n", subject.c_str(), problem.c_str());
}

// Reads the members of the archive, or none when it does not exist yet.
bool ReadOldMembers(const std::string& archive, bool mayBeMissing, std::vector<OldMember>& old) {
  struct stat info;
  if (mayBeMissing && stat(archive.c_str(), &info) != 0 && errno == ENOENT) return true;
  std::string error;
  if (ScanArchive(archive, old, error)) return true;
  Complain(archive, error + "; archive left unchanged");
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder, not a file";
    close(fd);
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > 0xFFFFFFFFu) {
    error = "is larger than the 4 GiB a member can hold";
    close(fd);
    return false;
  }
  content.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  for (;;) {
    if (done == content.size()) content.resize(done + 65536);  // it may have grown
    const ssize_t got = read(fd, content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  content.resize(done);
  if (done > 0xFFFFFFFFu) {
    error = "is larger than the 4 GiB a member can hold";
    return false;
  }
  return true;
}

double Percent(size_t part, size_t whole) {
  return whole == 0 ? 100.0 : 100.0 * part / whole;
}

}  // namespace

// Each file's member goes in front of the members already there, so the
// last file named ends up first, and replaces any member of the same name.
// All files are read and packed before anything is written, so one file that
// cannot be added leaves the archive as it was.
int RunAdd(const std::string& archive, const std::vector<std::string>& files) {
  if (files.empty()) {
    Complain(archive, "no files to add");
    return kArchiveRefused;
  }
  std::vector<OldMember> old;
  if (!ReadOldMembers(archive, true, old)) return kArchiveRefused;

  std::vector<MemberSource> sources(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    if (!MemberNameForPath(files[i], sources[i].name, error) ||
        !ReadWholeFile(files[i], sources[i].content, error)) {
      Complain(files[i], error + "; archive left unchanged");
      return kFileRefused;
    }
  }
  std::vector<NewMember> packed = PackMembers(sources);
  sources.clear();

  std::vector<NewMember> fresh;
  for (auto m = packed.rbegin(); m != packed.rend(); ++m) {
    bool later = false;
    for (const NewMember& f : fresh) later = later || SameName(f.name, m->name);
    if (!later) fresh.push_back(std::move(*m));
  }
  std::vector<OldMember> kept;
  for (const OldMember& o : old) {
    bool replaced = false;
    for (const NewMember& f : fresh) replaced = replaced || SameName(f.name, o.name);
    if (!replaced) kept.push_back(o);
  }
  std::string error;
  if (!WriteArchive(archive, fresh, kept, error)) {
    Complain(archive, error + "; archive left unchanged");
    return kArchiveRefused;
  }
  for (auto m = fresh.rbegin(); m != fresh.rend(); ++m) {
    std::printf("added %-20s %10u -> %10zu %5.1f%% %s\n", m->name.c_str(), m->unpackedSize,
                m->data.size(), Percent(m->data.size(), m->unpackedSize),
                m->stored ? "-lh0-" : "-lh5-");
  }
  return kDone;
}

int RunDelete(const std::string& archive, const std::vector<std::string>& patterns) {
  if (patterns.empty()) {
    Complain(archive, "no member names to delete");
    return kArchiveRefused;
  }
  std::vector<OldMember> old;
  if (!ReadOldMembers(archive, false, old)) return kArchiveRefused;

  int result = kDone;
  std::vector<bool> used(patterns.size(), false);
  std::vector<OldMember> kept;
  std::vector<std::string> deleted;
  for (const OldMember& o : old) {
    bool match = false;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (MatchMemberNameNoCase(o.name.c_str(), patterns[i].c_str())) {
        used[i] = true;
        match = true;
      }
    }
    if (match) {
      deleted.push_back(o.name);
    } else {
      kept.push_back(o);
    }
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) {
      Complain(archive, "no member matches " + patterns[i]);
      result = kFileRefused;
    }
  }
  if (deleted.empty()) return result;
  std::string error;
  if (!WriteArchive(archive, {}, kept, error)) {
    Complain(archive, error + "; archive left unchanged");
    return kArchiveRefused;
  }
  for (const std::string& name : deleted) std::printf("deleted %s\n", name.c_str());
  return result;
}

}  // namespace glimo::kvf
