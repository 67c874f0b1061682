#include "install/drive_picker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/memory.h"
#include "dos/dos_files.h"
#include "files/drives.h"
#include "pc/cp437.h"
#include "screen/menu.h"

namespace glimo {
namespace {

constexpr uint8_t kScanF2 = 0x3C;
constexpr uint16_t kFieldRow = 18;
constexpr uint16_t kScreenColumns = 80;
constexpr uint16_t kMenuWidth = 42;
// Below the field, rows 19 to 24 hold a window of four items and row 25
// its shadow; above it, rows 1 to 17 hold fifteen.
constexpr int kItemsBelow = 4;
constexpr int kItemsAbove = 15;
constexpr uint16_t kSourceFieldColumn = 39;
constexpr uint16_t kTargetFieldColumn = 22;
constexpr char kArchiveMark = '\xFB';  // √
constexpr const char* kArchiveName = "ZUZURI.KVF";

// What a drive stands for on the host, when the letter is a drive.
std::optional<std::string> DriveHostName(char letter) {
  if (const auto folder = dos::DriveFolder(letter)) return folder->string();
  if (const auto image = dos::DriveImage(letter)) return image->string();
  return std::nullopt;
}

// The archive is looked for through DOS, in the drive's current directory,
// as the install will look for it. A folder that is not there holds
// nothing; asking DOS would make the default target folder, which is made
// only when something is installed.
bool HoldsArchive(char letter) {
  const auto folder = dos::DriveFolder(letter);
  std::error_code ignored;
  if (folder && !std::filesystem::is_directory(*folder, ignored)) return false;
  const std::string name = std::string(1, letter) + ":" + kArchiveName;
  return FileExists(name.c_str()) == 1;
}

struct DriveList {
  std::vector<std::string> texts;
  std::vector<MenuItem> items;
  std::string letters;
};

// "C: ~/games/c" with the mark in the last column: one item a drive, in
// letter order.
DriveList ListDrives(bool markArchive) {
  const char* home = std::getenv("HOME");
  const size_t inner = kMenuWidth - 4;
  const size_t pathWidth = inner - 5;  // "C: " before, " √" after
  DriveList list;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> host = DriveHostName(letter);
    if (!host) continue;
    std::string text = std::string(1, letter) + ": " +
                       ShownHostPath(*host, home != nullptr ? home : "", pathWidth);
    text.resize(inner - 1, ' ');
    text += markArchive && HoldsArchive(letter) ? kArchiveMark : ' ';
    list.texts.push_back(text);
    list.letters += letter;
  }
  for (size_t i = 0; i < list.texts.size(); ++i) {
    list.items.push_back({list.texts[i].c_str(), list.letters[i]});
  }
  return list;
}

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The drive the user picks, or 0. The bar starts on the drive the field
// names, the menu opens just below the field when the list fits there and
// else just above it, and its text column lines up with the field.
char PickDrive(const char* fieldText, uint16_t fieldColumn, bool markArchive) {
  const DriveList list = ListDrives(markArchive);
  const int count = static_cast<int>(list.items.size());
  if (count == 0) return 0;
  const char named =
      std::strlen(fieldText) >= 2 && fieldText[1] == ':' ? UpperLetter(fieldText[0]) : 0;
  const size_t at = list.letters.find(named);
  const auto start = static_cast<int16_t>(at == std::string::npos ? 1 : at + 1);
  const int shown = std::min(count, count <= kItemsBelow ? kItemsBelow : kItemsAbove);
  const auto top =
      static_cast<uint16_t>(count <= kItemsBelow ? kFieldRow + 1 : kFieldRow - 2 - shown);
  const auto column = std::min<uint16_t>(fieldColumn - 2, kScreenColumns - kMenuWidth - 1);
  const char* title = markArchive ? " Drives (\xFB holds ZUZURI.KVF) " : " Drives ";
  const int16_t chosen = PopUpMenu(list.items.data(), static_cast<int16_t>(count), start, title,
                                   static_cast<uint16_t>(shown), kMenuWidth, column, top);
  return chosen == 0 ? 0 : list.letters[static_cast<size_t>(chosen - 1)];
}

void Store(const std::string& text, char* replacement) {
  const size_t length = std::min(text.size(), kTextBufSize - 1);
  std::memcpy(replacement, text.data(), length);
  replacement[length] = '\0';
}

}  // namespace

std::string ShownHostPath(std::string_view hostPath, std::string_view home, size_t width) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  std::string path(hostPath);
  const bool homeAbove = !home.empty() && home != "/" && hostPath.substr(0, home.size()) == home &&
                         (hostPath.size() == home.size() || hostPath[home.size()] == '/');
  if (homeAbove) path = "~" + path.substr(home.size());
  std::string shown = host::Cp437FromUtf8(path);
  if (shown.size() <= width) return shown;
  if (width <= 3) return shown.substr(0, width);
  // The end of a path tells most about it, so it keeps the larger share.
  const size_t head = (width - 3) / 3;
  const size_t tail = width - 3 - head;
  return shown.substr(0, head) + "..." + shown.substr(shown.size() - tail);
}

std::string WithDrive(std::string_view text, char letter) {
  const std::string drive = std::string(1, letter) + ":";
  if (text.size() >= 2 && text[1] == ':') return drive + std::string(text.substr(2));
  return drive + std::string(text);
}

bool SourceFieldKey(uint8_t scanCode, const char* text, char* replacement) {
  if (scanCode != kScanF2) return false;
  const char letter = PickDrive(text, kSourceFieldColumn, true);
  if (letter == 0) return false;
  Store(std::string(1, letter) + ":", replacement);
  return true;
}

bool TargetFieldKey(uint8_t scanCode, const char* text, char* replacement) {
  if (scanCode != kScanF2) return false;
  const char letter = PickDrive(text, kTargetFieldColumn, false);
  if (letter == 0) return false;
  Store(WithDrive(text, letter), replacement);
  return true;
}

}  // namespace glimo
