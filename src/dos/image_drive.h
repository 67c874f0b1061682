// Drives mapped to a disk image or a block device: the DOS services of such
// a drive, read-only, over the FAT reader. The disk services dispatch here
// for a drive letter that names an image; nothing else calls these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "dos/dos_files.h"

namespace glimo::dos::detail {

// The table of image drives, by drive index (0 = A).
void MapImageDrive(int index, const std::filesystem::path& image);
void UnmapImageDrive(int index);
void UnmapAllImageDrives();
bool IsImageDrive(int index);
// The index of the image drive a DOS path names (its drive prefix, else the
// current drive), or -1 when that drive is no image.
int ImageDriveOfPath(std::string_view dosPath);

// A write on an image drive: the critical error DOS raises for a
// write-protected disk (or for a drive without a readable disk), and the
// error code the failing call reports.
uint16_t RefuseImageWrite(int index);

DiskFreeSpace ImageFreeSpace(int index);
bool ImageSetCurrentDirectory(std::string_view path);
bool ImageFindFirst(std::string_view pattern, uint8_t attributeMask);

// An open file of an image drive, held by a DOS handle.
struct ImageFile;
DosResult<std::shared_ptr<ImageFile>> OpenImageFile(std::string_view path);
DosResult<uint16_t> ReadImageFile(ImageFile& file, void* buffer, uint16_t count);
DosResult<uint32_t> MoveImageFilePointer(ImageFile& file, int32_t offset, uint8_t method);
FileStamp ImageFileStamp(const ImageFile& file);

// Shared with the host folders' search (dos_search.cpp).
bool SearchMaskAllows(uint8_t attributes, uint8_t mask);
void FillSearchRecord(uint8_t attributes, FileStamp stamp, uint32_t size, std::string_view name);

}  // namespace glimo::dos::detail
