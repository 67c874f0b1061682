/*
 * Builds the shell line that starts an installed DOS program under an emulator. PlayCommand tries
 * each name of kDosEmulators in order and, for each, every folder of the colon-separated search
 * path. It takes the first folder holding an executable regular file of that name. Because
 * emulators form the outer loop, an earlier emulator anywhere in the path wins over a later one in
 * an earlier folder. The program path is added as one word made by ShellWord.
 */
#include "app/dos_emulator.h"

#include <unistd.h>

#include <algorithm>

namespace glimo::host {
namespace fs = std::filesystem;

namespace {

bool IsPlainWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
}

bool IsProgram(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::string ShellWord(std::string_view text) {
  // Empty text is quoted, giving '', so it still stands as one word.
  if (!text.empty() && std::all_of(text.begin(), text.end(), IsPlainWordCharacter)) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::optional<std::string> PlayCommand(const fs::path& program, std::string_view searchPath) {
  for (const char* emulator : kDosEmulators) {
    for (size_t start = 0; start <= searchPath.size();) {
      size_t end = searchPath.find(':', start);
      if (end == std::string_view::npos) end = searchPath.size();
      const std::string_view folder = searchPath.substr(start, end - start);
      start = end + 1;
      // An empty entry is the current folder, which no one means here.
      if (folder.empty()) continue;
      if (IsProgram(fs::path(folder) / emulator)) {
        return std::string(emulator) + " " + ShellWord(program.string());
      }
    }
  }
  return std::nullopt;
}

}  // namespace glimo::host
