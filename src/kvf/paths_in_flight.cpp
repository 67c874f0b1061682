#include "kvf/paths_in_flight.h"

#include <cstring>

namespace glimo::kvf {
namespace {

// What MemberFile and MakeLink call their temporary files: a member of
// that name could meet one of another thread's.
constexpr const char kTemporaryPrefix[] = ".kvf-";

// Whether the name is compared well by Fold.
bool Vouched(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return name.compare(0, std::strlen(kTemporaryPrefix), kTemporaryPrefix) != 0;
}

// Appends the name as a file system that ignores case sees it.
void Fold(const std::string& name, std::string& key) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  for (size_t i = 0; i < end; ++i) {
    const char c = name[i];
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// The keys of the folders and of the file, in `keys`; false when a name
// cannot be vouched for.
bool MakeKeys(const std::vector<std::string>& folders, const std::string& file,
              PathsInFlight::Keys& keys) {
  bool vouched = file.empty() || Vouched(file);
  std::string path;
  for (const std::string& folder : folders) {
    vouched = vouched && Vouched(folder);
    if (!path.empty()) path += '/';
    Fold(folder, path);
    keys.folders.push_back(path);
  }
  if (!file.empty()) {
    if (!path.empty()) path += '/';
    Fold(file, path);
    keys.file = std::move(path);
  }
  return vouched;
}

void Count(std::unordered_map<std::string, unsigned>& map, const std::string& key, bool add) {
  if (add) {
    ++map[key];
    return;
  }
  const auto found = map.find(key);
  if (found != map.end() && --found->second == 0) map.erase(found);
}

}  // namespace

bool PathsInFlight::Clear(const std::vector<std::string>& folders, const std::string& file) const {
  if (files_.empty()) return true;
  if (alone_ > 0) return false;
  Keys keys;
  if (!MakeKeys(folders, file, keys)) return false;
  for (const std::string& folder : keys.folders) {
    if (files_.count(folder) != 0) return false;
  }
  return keys.file.empty() || (files_.count(keys.file) == 0 && folders_.count(keys.file) == 0);
}

PathsInFlight::Keys PathsInFlight::Add(const std::vector<std::string>& folders,
                                       const std::string& file, bool alone) {
  Keys keys;
  keys.alone = !MakeKeys(folders, file, keys) || alone;
  for (const std::string& folder : keys.folders) Count(folders_, folder, true);
  Count(files_, keys.file, true);
  if (keys.alone) ++alone_;
  return keys;
}

void PathsInFlight::Remove(const Keys& keys) {
  for (const std::string& folder : keys.folders) Count(folders_, folder, false);
  Count(files_, keys.file, false);
  if (keys.alone) --alone_;
}

}  // namespace glimo::kvf
