#include "kvf/kvf_update.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "archive/match_name.h"
#include "kvf/printable.h"
#include "pack/archive_update.h"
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

// Finds, locks and reads the archive, or says why not.
bool OpenArchive(ArchiveUpdate& update, const std::string& archive, bool mayBeMissing,
                 const UpdateSettings& settings) {
  UpdateOptions options;
  options.mayBeMissing = mayBeMissing;
  options.wait = settings.wait;
  options.onWait = [&] { Complain(archive, "waiting for another update in its folder to end"); };
  std::string error;
  if (update.Open(archive, options, error)) {
    if (update.unlocked()) {
      Complain(archive, "its file system has no locks: an update at the same time could be lost");
    }
    return true;
  }
  Complain(archive, error + kUnchanged);
  return false;
}

// The files in the order their members take: each goes in front of the
// members already there, so the last file named comes first; a file named
// again replaces its earlier naming. Gives false when a name cannot be
// stored.
bool PlanMembers(const std::vector<std::string>& files, std::vector<FileToAdd>& plan) {
  std::vector<std::string> names(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    if (!MemberNameForPath(files[i], names[i], error)) {
      Complain(files[i], error + kUnchanged);
      return false;
    }
  }
  std::unordered_set<std::string> seen;
  for (size_t i = files.size(); i-- > 0;) {
    if (seen.insert(names[i]).second) plan.push_back({files[i], std::move(names[i])});
  }
  return true;
}

double Percent(size_t part, size_t whole) {
  return whole == 0 ? 100.0 : 100.0 * part / whole;
}

}  // namespace

// One file that cannot be added leaves the archive as it was: the members
// go into the temporary archive, which replaces the archive only at the end.
int RunAdd(const std::string& archive, const std::vector<std::string>& files,
           const UpdateSettings& settings) {
  if (files.empty()) {
    Complain(archive, "no files to add");
    return kArchiveRefused;
  }
  std::vector<FileToAdd> plan;
  if (!PlanMembers(files, plan)) return kFileRefused;
  ArchiveUpdate update;
  std::string error;
  if (!OpenArchive(update, archive, true, settings)) return kArchiveRefused;
  if (!update.Begin(error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  std::vector<NewMember> added;
  PackFailure failure;
  if (!PackFiles(plan, update.output(), added, failure, 0, settings.effort)) {
    if (failure.file.empty()) {
      Complain(archive, failure.text + kUnchanged);
      return kArchiveRefused;
    }
    Complain(failure.file, failure.text + kUnchanged);
    return kFileRefused;
  }
  std::unordered_set<std::string> replaced;
  for (const FileToAdd& f : plan) replaced.insert(f.name);
  std::vector<OldMember> kept;
  for (const OldMember& old : update.members()) {
    if (!replaced.contains(Upper(old.name))) kept.push_back(old);
  }
  if (!update.Finish(kept, error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  for (auto m = added.rbegin(); m != added.rend(); ++m) {
    std::printf("added %-20s %10u -> %10u %5.1f%% %s\n", Printable(m->name).c_str(),
                m->unpackedSize, m->packedSize, Percent(m->packedSize, m->unpackedSize),
                m->stored ? "-lh0-" : "-lh5-");
  }
  return kDone;
}

int RunDelete(const std::string& archive, const std::vector<std::string>& patterns,
              const UpdateSettings& settings) {
  if (patterns.empty()) {
    Complain(archive, "no member names to delete");
    return kArchiveRefused;
  }
  ArchiveUpdate update;
  if (!OpenArchive(update, archive, false, settings)) return kArchiveRefused;

  int result = kDone;
  std::vector<bool> used(patterns.size(), false);
  std::vector<OldMember> kept;
  std::vector<std::string> deleted;
  for (const OldMember& o : update.members()) {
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
  if (!update.Begin(error) || !update.Finish(kept, error)) {
    Complain(archive, error + kUnchanged);
    return kArchiveRefused;
  }
  for (const std::string& name : deleted) std::printf("deleted %s\n", Printable(name).c_str());
  return result;
}

}  // namespace glimo::kvf
