// What `kvf add` is given on its command line, turned into the files to
// add: a file stands for itself, a folder for every regular file below it.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/pack_files.h"

namespace glimo {

// Told of what a folder walk leaves out: a symbolic link, a device, a pipe.
using AddNoteFn = std::function<void(const std::string& path, const std::string& text)>;
// True for the archive being updated, which is never added to itself.
using IsArchiveFn = std::function<bool(const struct stat& info)>;

// Lists the files the paths stand for, in order, with their stored names.
// A path is followed if it is a symbolic link (as tar -h does). A folder
// gives the regular files below it, each folder's entries in the order of
// their names (byte by byte), stored as FOLDER\SUB\NAME; symbolic links and
// anything else that is not a regular file or a folder are left out with a
// note, and so is the archive itself. Gives false and the failure when a
// path cannot be read, is the archive itself, or gives a name that cannot
// be stored.
bool ListFilesToAdd(const std::vector<std::string>& paths, const IsArchiveFn& isArchive,
                    const AddNoteFn& note, std::vector<FileToAdd>& files, PackFailure& failure);

}  // namespace glimo
