// The command that starts an installed DOS program in a DOS emulator on
// this machine, for the line the installer prints after a completed install.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimo::host {

// The emulators looked for, in this order: each mounts the folder of a
// program named on its command line as its drive C: and runs it.
inline constexpr const char* kDosEmulators[] = {"dosbox", "dosbox-x", "dosbox-staging"};

// The first emulator found in the folders of `searchPath` (a PATH value),
// as "dosbox /home/me/GLIMO/GLIMO.EXE", the program quoted for the shell
// where it needs it; nothing when no emulator is there.
std::optional<std::string> PlayCommand(const std::filesystem::path& program,
                                       std::string_view searchPath);

// `text` as one word of a POSIX shell: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
std::string ShellWord(std::string_view text);

}  // namespace glimo::host
