#include "kvf/member_path.h"

#include "lha_reader/method_id.h"

namespace glimo::kvf {
namespace {

constexpr char kLinkSeparator = '|';
// The Unix file type bits of a symbolic link.
constexpr uint16_t kTypeMask = 0xF000;
constexpr uint16_t kTypeLink = 0xA000;

bool IsSeparator(char c) {
  return c == '\\' || c == '/' || static_cast<unsigned char>(c) == 0xFF;
}

// A link is a member without data whose Unix mode says so, or one that
// LHA for Unix wrote with the link's target after a bar.
bool IsLinkMember(const MemberHeader& header, const std::string& name) {
  if (name.find(kLinkSeparator) == std::string::npos || header.unpackedSize != 0) return false;
  if (header.hasUnixMode) return (header.unixMode & kTypeMask) == kTypeLink;
  return header.osId == 'U';
}

// Takes a drive ("C:") and leading separators off `name`; gives what was
// taken, with / for any separator.
std::string RemovePrefix(std::string& name) {
  std::string removed;
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') {
    removed = name.substr(0, 2);
    name.erase(0, 2);
  }
  size_t separators = 0;
  while (separators < name.size() && IsSeparator(name[separators])) ++separators;
  if (separators > 0) removed += '/';
  name.erase(0, separators);
  return removed;
}

}  // namespace

std::string SlashedName(const std::string& name) {
  std::string slashed = name;
  for (char& c : slashed) {
    if (IsSeparator(c)) c = '/';
  }
  return slashed;
}

bool SplitMemberPath(const MemberHeader& header, MemberPath* path, std::string* why) {
  *path = MemberPath{};
  std::string name = header.name;
  if (IsLinkMember(header, name)) {
    const size_t bar = name.find(kLinkSeparator);
    path->isLink = true;
    path->linkTarget = name.substr(bar + 1);
    name.erase(bar);
  }
  path->isFolder = !path->isLink && MethodFromId(header.method) == ArchiveMethod::kDirectory;
  path->removedPrefix = RemovePrefix(name);
  // The parts between separators; empty ones (doubled or trailing
  // separators) and "." say nothing.
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) {
      part += name[i];
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  for (const std::string& each : parts) {
    path->shown += (path->shown.empty() ? "" : "/") + each;
  }
  if (parts.empty()) {
    *why = "refused: the member has no name";
    return false;
  }
  if (!IsSafeMemberName(path->shown.c_str()) ||
      (path->isLink && path->linkTarget.find('\0') != std::string::npos)) {
    *why = "refused: the name would leave the target folder";
    return false;
  }
  if (!path->isFolder) {
    path->file = parts.back();
    parts.pop_back();
  }
  path->folders = std::move(parts);
  return true;
}

}  // namespace glimo::kvf
