/*
 * Translates a member's 5-byte method id into an ArchiveMethod through one table, and maps methods
 * back to names. Both "-lh0-" and "-lz4-" map to kStored, so MethodName reports either as "-lh0-".
 */
#include "archive/method_id.h"

#include <cstring>

namespace glimo {
namespace {

// Six bytes hold the 5-character literal and its NUL; only the first five are compared.
struct MethodIdEntry {
  char id[6];
  ArchiveMethod method;
};

constexpr MethodIdEntry kMethodIds[] = {
    {"-lh0-", ArchiveMethod::kStored},    {"-lz4-", ArchiveMethod::kStored},
    {"-lhd-", ArchiveMethod::kDirectory}, {"-lh1-", ArchiveMethod::kLh1},
    {"-lh4-", ArchiveMethod::kLh4},       {"-lh5-", ArchiveMethod::kLh5},
    {"-lh6-", ArchiveMethod::kLh6},       {"-lh7-", ArchiveMethod::kLh7},
    {"-lhx-", ArchiveMethod::kLhx},       {"-lzs-", ArchiveMethod::kLzs},
    {"-lz5-", ArchiveMethod::kLz5},
};

}  // namespace

ArchiveMethod MethodFromId(const char* id) {
  for (const MethodIdEntry& entry : kMethodIds) {
    // Compares exactly five bytes, so an id without a terminator works; any id not in the table,
    // such as "-lh2-", falls through to kUnsupported.
    if (std::memcmp(id, entry.id, 5) == 0) return entry.method;
  }
  return ArchiveMethod::kUnsupported;
}

const char* MethodName(ArchiveMethod method) {
  switch (method) {
    case ArchiveMethod::kUnsupported:
      return "unsupported";
    case ArchiveMethod::kStored:
      return "-lh0-";
    case ArchiveMethod::kDirectory:
      return "-lhd-";
    case ArchiveMethod::kLh1:
      return "-lh1-";
    case ArchiveMethod::kLh4:
      return "-lh4-";
    case ArchiveMethod::kLh5:
      return "-lh5-";
    case ArchiveMethod::kLh6:
      return "-lh6-";
    case ArchiveMethod::kLh7:
      return "-lh7-";
    case ArchiveMethod::kLhx:
      return "-lhx-";
    case ArchiveMethod::kLzs:
      return "-lzs-";
    case ArchiveMethod::kLz5:
      return "-lz5-";
  }
  // Reached only for a value outside the listed enumerators.
  return "unsupported";
}

// kLh1, kLzs and kLz5 are not block methods, so WindowFor gives them the reader's usual window.
bool IsBlockMethod(ArchiveMethod method) {
  return method == ArchiveMethod::kLh4 || method == ArchiveMethod::kLh5 ||
         method == ArchiveMethod::kLh6 || method == ArchiveMethod::kLh7 ||
         method == ArchiveMethod::kLhx;
}

}  // namespace glimo
