// Which host folders (or disk images) stand for which DOS drives: the
// --drive X=DIR and X=IMAGE option,
// the default mapping and its description for --help.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glimo::host {

struct DriveMapping {
  char letter = 'A';              // 'A' to 'Z'
  std::filesystem::path folder;   // absolute
  bool createWhenNeeded = false;  // made on first use (the default C:, a new folder)
  bool image = false;             // `folder` is a disk image or block device, read-only
};

// Parses one --drive value, "X=DIR" with X a letter in either case and DIR
// a folder (made absolute; one that does not exist yet is made, with its
// parents, when the drive is first used), or "X=IMAGE" with IMAGE a regular
// file holding a FAT file system or a block device (whose disk may be put
// in later); a missing name that looks like an image (.img, .ima, .vfd,
// .flp, .dsk, or below /dev/) is refused as no such file. Returns "" and
// fills `mapping`, or returns the message to show the user (a usage error).
std::string ParseDriveOption(std::string_view value, DriveMapping& mapping);
// The same check without the result, in the form CLI11's check() takes.
std::string CheckDriveOption(const std::string& value);

// Where the default C: lives: ${XDG_DATA_HOME:-~/.local/share}/glimo-install/C.
std::filesystem::path DefaultTargetFolder();

// The mapping in force, by letter: A: is the current working directory
// (the user starts the installer from the distribution folder, as from the
// floppy) and C: the default target folder, each replaced by a --drive
// option for its letter; options for other letters add drives, and a later
// option for a letter wins over an earlier one.
std::vector<DriveMapping> DriveMappings(const std::vector<DriveMapping>& options);

// A fresh drive table (dos::ResetDrives) with these drives, A: current.
void ApplyDriveMappings(const std::vector<DriveMapping>& mappings);

// Lines for --help, one a drive, such as
//   "  A:  /home/me/glimo-disk\n"
//   "  C:  /home/me/.local/share/glimo-install/C (made when first needed)\n"
std::string DescribeDriveMappings(const std::vector<DriveMapping>& mappings);

}  // namespace glimo::host

namespace glimo::dos {

// All of --drive for main: parses every value and, when all are good,
// installs the mapping in force (DriveMappings, ApplyDriveMappings). On a
// usage error returns false with the message in `error` and leaves the
// drive table as it was.
bool ApplyDriveOptions(const std::vector<std::string>& values, std::string& error);
// For the --help footer: a heading and DescribeDriveMappings of the drives
// these values would give (values that do not parse are left out).
std::string DescribeDrives(const std::vector<std::string>& values);
std::string DescribeDefaultDrives();  // without options

}  // namespace glimo::dos
