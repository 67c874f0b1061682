#include "kvf/kvf_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/match_name.h"
#include "kvf/printable.h"
#include "pack/archive_update.h"
#include "pack/files_to_add.h"
#include "pack/pack_files.h"

namespace glimo::kvf {
namespace {

constexpr int kDone = 0;
constexpr int kFileRefused = 1;
constexpr int kArchiveRefused = 2;

constexpr const char* kUnchanged = "; archive left unchanged";

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Names in messages come from archives and from file names, either of which
// may hold control bytes.
void Complain(const std::string& subject, const std::string& problem) {
  std::fprintf(stderr, "kvf: %s: %s\n", Printable(subject).c_str(), Printable(problem).c_str());
}

// Finds and locks the archive, or says why not.
bool OpenArchive(ArchiveUpdate& update, const std::string& archive, bool mayBeMissing,
                 const UpdateSettings& settings) {
  UpdateOptions options;
  options.mayBeMissing = mayBeMissing;
  options.wait = settings.wait;
  options.onWait = [&] { Complain(archive, "waiting for another update of it to end"); };
  std::string error;
  if (update.Open(archive, options, error)) return true;
  Complain(archive, error + kUnchanged);
  return false;
}

// The files in the order their members take. A file whose stored name is
// already in the archive takes the place of that member; the others follow
// the members already there, in the order named. A name given twice makes
// one member, in the place of its first naming, of the file named last.
// `replaces` gives, for each planned member, the number of the member it
// replaces, or kAppended.
constexpr uint64_t kAppended = UINT64_MAX;

bool PlanMembers(const ArchiveUpdate& update, std::vector<FileToAdd>& files,
                 std::vector<uint64_t>& replaces, std::string& error) {
  std::unordered_map<std::string, size_t> byName;
  std::vector<FileToAdd> unique;
  for (FileToAdd& file : files) {
    const auto [at, isNew] = byName.emplace(file.name, unique.size());
    if (isNew) {
      unique.push_back(std::move(file));
    } else {
      unique[at->second] = std::move(file);
    }
  }
  std::vector<uint64_t> replaced(unique.size(), kAppended);
  if (!update.ForEachMember(
          [&](const OldMember& old) {
            const auto found = byName.find(Upper(old.name));
            if (found != byName.end() && replaced[found->second] == kAppended) {
              replaced[found->second] = old.number;
            }
          },
          error)) {
    return false;
  }
  std::vector<size_t> order(unique.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return replaced[a] < replaced[b]; });
  files.clear();
  replaces.clear();
  for (const size_t i : order) {
    files.push_back(std::move(unique[i]));
    replaces.push_back(replaced[i]);
  }
  return true;
}

double Percent(size_t part, size_t whole) {
  return whole == 0 ? 100.0 : 100.0 * part / whole;
}

}  // namespace

// One file that cannot be added leaves the archive as it was: the members
// go into the temporary archive, which replaces the archive only at the end.
int RunAdd(const std::string& archive, const std::vector<std::string>& paths,
           const UpdateSettings& settings) {
  if (paths.empty()) {
    Complain(archive, "no files to add");
    return kArchiveRefused;
  }
  ArchiveUpdate update;
  if (!OpenArchive(update, archive, true, settings)) return kArchiveRefused;
  std::vector<FileToAdd> files;
  PackFailure failure;
  const auto isArchive = [&](const struct stat& info) { return update.IsArchive(info); };
  if (!ListFilesToAdd(paths, isArchive, Complain, files, failure)) {
    Complain(failure.file, failure.text + kUnchanged);
    return kFileRefused;
  }
  if (files.empty()) {
    Complain(archive, "no files to add" + std::string(kUnchanged));
    return kFileRefused;
  }
  std::vector<uint64_t> replaces;
  std::string error;
  if (!PlanMembers(update, files, replaces, error) || !update.Begin(error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  std::unordered_set<std::string> replaced;
  for (const FileToAdd& f : files) replaced.insert(f.name);
  const auto keep = [&](const OldMember& old) { return !replaced.contains(Upper(old.name)); };
  // Before each new member go the kept members that lie before the one it
  // replaces; before the first appended one, all the rest.
  const auto before = [&](size_t member, std::string& copyError) {
    return update.CopyMembers(replaces[member], keep, copyError);
  };
  std::vector<NewMember> added;
  if (!PackFiles(files, update.output(), added, failure, settings.jobs, settings.effort, before)) {
    if (failure.file.empty()) {
      Complain(archive, failure.text + kUnchanged);
      return kArchiveRefused;
    }
    Complain(failure.file, failure.text + kUnchanged);
    return kFileRefused;
  }
  if (!update.Finish(keep, error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  for (const NewMember& m : added) {
    std::printf("added %-20s %10u -> %10u %5.1f%% %s\n", Printable(m.name).c_str(), m.unpackedSize,
                m.packedSize, Percent(m.packedSize, m.unpackedSize), m.stored ? "-lh0-" : "-lh5-");
  }
  return kDone;
}

// The members are matched three times, a header at a time, so that the
// archive's size never decides the memory taken: to see what is deleted,
// to copy the rest, and to say what was deleted once it is done.
int RunDelete(const std::string& archive, const std::vector<std::string>& patterns,
              const UpdateSettings& settings) {
  if (patterns.empty()) {
    Complain(archive, "no member names to delete");
    return kArchiveRefused;
  }
  ArchiveUpdate update;
  if (!OpenArchive(update, archive, false, settings)) return kArchiveRefused;

  std::vector<bool> used(patterns.size(), false);
  const auto matches = [&](const OldMember& old) {
    bool match = false;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (MatchMemberNameNoCase(old.name.c_str(), patterns[i].c_str())) {
        used[i] = true;
        match = true;
      }
    }
    return match;
  };
  uint64_t deleted = 0;
  std::string error;
  if (!update.ForEachMember([&](const OldMember& old) { deleted += matches(old) ? 1 : 0; },
                            error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  int result = kDone;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) {
      Complain(archive, "no member matches " + patterns[i]);
      result = kFileRefused;
    }
  }
  if (deleted == 0) return result;
  const auto keep = [&](const OldMember& old) { return !matches(old); };
  if (!update.Begin(error) || !update.Finish(keep, error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  // The archive that was replaced is still open: its members say what went.
  update.ForEachMember(
      [&](const OldMember& old) {
        if (matches(old)) std::printf("deleted %s\n", Printable(old.name).c_str());
      },
      error);
  return result;
}

}  // namespace glimo::kvf
