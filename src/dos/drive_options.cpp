/*
 * Turns --drive values into DriveMapping records and installs them as the DOS drive table.
 * ParseDriveOption is the one check every entry point shares: CheckDriveOption discards its
 * mapping, ApplyDriveOptions stops at its first message, and DescribeDrives skips values it
 * refuses. DriveMappings lays the options over the defaults, A: as the current directory and C: as
 * the default target folder. ApplyDriveMappings then resets the table and maps each drive to a
 * folder or an image.
 */
#include "dos/drive_options.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "dos/dos_files.h"
#include "fat/fat_volume.h"
#include "pc/host_text.h"

namespace glimo::host {
namespace fs = std::filesystem;

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

fs::path HomeFolder() {
  // HOME is used only when set and non-empty, then the password entry's home directory, then the
  // current directory as a last resort.
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return fs::current_path();
}

// A regular file is taken for a disk image only when it holds a FAT file
// system, so that a wrong file is a usage error rather than a drive that is
// never ready.
bool HoldsFatVolume(const fs::path& file) {
  // The descriptor is closed before returning, whatever OpenFatVolume found, so nothing stays open
  // after a probe.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool found = fat::OpenFatVolume(fd).has_value();
  close(fd);
  return found;
}

// A name that can only mean a disk image or a device, never a folder to
// make: a missing one is a mistyped name.
bool LooksLikeImage(const fs::path& path) {
  // rfind at position 0 is a prefix test: "/dev/sdb" matches, "/home/dev/x" does not.
  if (path.native().rfind("/dev/", 0) == 0) return true;
  // The extension is lower-cased first, so "DISK.IMG" counts as an image like "disk.img".
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : {".img", ".ima", ".vfd", ".flp", ".dsk"}) {
    if (extension == known) return true;
  }
  return false;
}

}  // namespace

std::string ParseDriveOption(std::string_view value, DriveMapping& mapping) {
  // At least one character must follow "X=": "C=" and "C:/dos" are refused here.
  if (value.size() < 3 || value[1] != '=') {
    return "--drive expects LETTER=FOLDER or LETTER=IMAGE, such as C=/home/me/dos, not " +
           Quoted(value);
  }
  const char letter = value[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter) {
    return "--drive " + Quoted(value) + ": " + Quoted(value.substr(0, 1)) +
           " is not a drive letter (A to Z)";
  }
  std::error_code ec;
  // A relative folder is made absolute against the current directory, and lexically_normal folds
  // "." and ".." without touching the disk.
  fs::path folder = fs::absolute(fs::path(value.substr(2)), ec).lexically_normal();
  // A trailing separator leaves an empty file name ("/home/me/dos/" normalizes that way); it is
  // dropped so the stored folder reads "/home/me/dos", while "/" has no relative path and stays as
  // it is.
  if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    if (LooksLikeImage(folder))
      return "--drive " + Quoted(value) + ": no such file " + folder.string();
    // A folder yet to come is made, with its parents, when the drive is
    // first used, as the default C: is.
    mapping.letter = static_cast<char>(letter & ~0x20);
    mapping.folder = folder;
    mapping.createWhenNeeded = true;
    mapping.image = false;
    return "";
  }
  // A block device counts as an image without probing, since its disk may not be there yet; a
  // regular file must hold a FAT volume.
  const bool image =
      fs::is_block_file(status) || (fs::is_regular_file(status) && HoldsFatVolume(folder));
  if (!fs::is_directory(status) && !image) {
    return "--drive " + Quoted(value) + ": " + folder.string() +
           " is not a folder, nor a disk image with a FAT file system";
  }
  mapping.letter = static_cast<char>(letter & ~0x20);
  mapping.folder = folder;
  mapping.createWhenNeeded = false;
  mapping.image = image;
  return "";
}

std::string CheckDriveOption(const std::string& value) {
  DriveMapping ignored;
  return ParseDriveOption(value, ignored);
}

fs::path DefaultTargetFolder() {
  // XDG says a relative XDG_DATA_HOME is to be ignored.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const fs::path base = (dataHome != nullptr && *dataHome == '/')
                            ? fs::path(dataHome)
                            : HomeFolder() / ".local" / "share";
  return base / "glimo-install" / "C";
}

std::vector<DriveMapping> DriveMappings(const std::vector<DriveMapping>& options) {
  std::map<char, DriveMapping> byLetter;
  std::error_code ec;
  // image is left at its default, false, for both defaults.
  byLetter['A'] = {'A', fs::current_path(ec), false};
  byLetter['C'] = {'C', DefaultTargetFolder(), true};
  // Assigning by letter lets an option replace a default or an earlier option; iterating the
  // std::map then yields the drives in order from A to Z.
  for (const DriveMapping& option : options) byLetter[option.letter] = option;
  std::vector<DriveMapping> mappings;
  for (const auto& [letter, mapping] : byLetter) mappings.push_back(mapping);
  return mappings;
}

void ApplyDriveMappings(const std::vector<DriveMapping>& mappings) {
  // The reset comes first, so only these drives exist afterwards and A: is current.
  dos::ResetDrives();
  for (const DriveMapping& mapping : mappings) {
    if (mapping.image) {
      dos::MapDriveImage(mapping.letter, mapping.folder);
    } else {
      dos::MapDrive(mapping.letter, mapping.folder, mapping.createWhenNeeded);
    }
  }
}

std::string DescribeDriveMappings(const std::vector<DriveMapping>& mappings) {
  std::string text;
  for (const DriveMapping& mapping : mappings) {
    text += "  ";
    text += mapping.letter;
    text += ":  " + EscapeControls(mapping.folder.string());
    if (mapping.createWhenNeeded) text += " (made when first needed)";
    if (mapping.image) text += " (disk image, read-only)";
    text += '\n';
  }
  return text;
}

}  // namespace glimo::host

namespace glimo::dos {

bool ApplyDriveOptions(const std::vector<std::string>& values, std::string& error) {
  std::vector<host::DriveMapping> options;
  for (const std::string& value : values) {
    host::DriveMapping mapping;
    error = host::ParseDriveOption(value, mapping);
    // Returning at the first bad value, before anything is applied, leaves the drive table
    // untouched.
    if (!error.empty()) return false;
    options.push_back(mapping);
  }
  host::ApplyDriveMappings(host::DriveMappings(options));
  return true;
}

std::string DescribeDrives(const std::vector<std::string>& values) {
  std::vector<host::DriveMapping> options;
  for (const std::string& value : values) {
    host::DriveMapping mapping;
    // A value that does not parse is left out silently; ApplyDriveOptions is the place that
    // reports it.
    if (host::ParseDriveOption(value, mapping).empty()) options.push_back(mapping);
  }
  return "Drives (change with --drive X=DIR or X=IMAGE):\n" +
         host::DescribeDriveMappings(host::DriveMappings(options));
}

std::string DescribeDefaultDrives() {
  // With no options the description lists only the defaults, A: and C:.
  return DescribeDrives({});
}

}  // namespace glimo::dos
