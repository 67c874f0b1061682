// What the pieces of the host's disk services share among themselves and
// nobody else needs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "host/host_beneath.h"

namespace glimo::dos::detail {

// Back to a fresh machine: no handle open, no disk transfer area.
void CloseAllHandles();
void ForgetDiskTransferArea();

// Keeps `error` as the last host errno of a failed create or write.
void NoteHostErrno(int error);

// The DOS error code closest to a host errno.
uint16_t ErrorFromErrno(int error);

// ASCII case folding, as DOS folds names (code page characters are kept).
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
std::string UpperName(std::string_view name);
bool SameNameNoCase(std::string_view a, std::string_view b);

// Every service reaches its entry from a descriptor of the drive's root,
// walking the resolved path's `physical` names without following a link.
// Each gives an invalid descriptor (or false) with errno set on failure.
host::UniqueFd OpenDriveRoot(char drive);
// The folder holding `path`'s entry, and the folder holding its own name.
host::UniqueFd OpenEntryFolder(int root, const ResolvedPath& path);
host::UniqueFd OpenNameFolder(int root, const ResolvedPath& path);
// The entry itself as a folder, to list or to stand in.
host::UniqueFd OpenFolder(int root, const ResolvedPath& path, int flags);
// The entry's status, links not followed (the root's when `physical` is empty).
bool StatEntry(int root, const ResolvedPath& path, struct stat& info);

}  // namespace glimo::dos::detail
