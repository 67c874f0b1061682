// The manual pages and the bash completions are written by hand, the options
// by the programs: these tests read the built programs' real --help and check
// that the pages describe, and the completions offer, everything it lists,
// and run every example of the pages and the README as a reader would.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

namespace fs = std::filesystem;
using glimo::testing::Quote;
using glimo::testing::RunTool;
using glimo::testing::Slurp;

struct Help {
  std::vector<std::string> options;      // "-h", "--help", ...
  std::vector<std::string> subcommands;  // names and aliases
  std::string text;
};

// The lines of one section of CLI11's help ("Options:", "Subcommands:"),
// up to the blank line that ends it.
std::vector<std::string> SectionLines(const std::string& help, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == title) {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The comma-separated names an entry starts with: "  -C,--directory TEXT  ..."
// gives -C and --directory, "  list, l  ..." gives list and l. Lines that
// go on with the description of the entry above start with more blanks.
std::vector<std::string> EntryNames(const std::string& line) {
  std::vector<std::string> names;
  if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') return names;
  std::string names_part = line.substr(2, line.find("  ", 2) - 2);
  if (const size_t space = names_part.find(' ');
      space != std::string::npos && names_part[space - 1] != ',') {
    names_part.resize(space);  // the value's type name follows an option
  }
  std::istringstream in(names_part);
  std::string name;
  while (std::getline(in, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

Help ReadHelp(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  words.push_back("--help");
  const glimo::testing::ToolRun run = RunTool(words);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Help help;
  help.text = run.out;
  for (const std::string& line : SectionLines(run.out, "Options:")) {
    for (const std::string& name : EntryNames(line)) help.options.push_back(name);
  }
  for (const std::string& line : SectionLines(run.out, "Subcommands:")) {
    for (const std::string& name : EntryNames(line)) help.subcommands.push_back(name);
  }
  return help;
}

std::string ManualPage(const std::string& program) {
  return Slurp(fs::path(GLIMO_SOURCE_DIR) / "docs" / "man" / (program + ".1.scd"));
}

struct Program {
  std::string name;
  std::string exe;
};

std::ostream& operator<<(std::ostream& out, const Program& program) {
  return out << program.name;
}

// The program's own help and that of every subcommand it lists, so that a
// new subcommand is checked too. Aliases are left out: they share the help.
std::vector<std::vector<std::string>> Commands(const Program& program) {
  std::vector<std::vector<std::string>> commands = {{program.exe}};
  for (const std::string& name : ReadHelp({program.exe}).subcommands) {
    if (name.size() > 1) commands.push_back({program.exe, name});
  }
  return commands;
}

std::string Shown(const std::vector<std::string>& command) {
  std::string text = fs::path(command[0]).filename().string();
  for (size_t i = 1; i < command.size(); ++i) text += " " + command[i];
  return text;
}

class HelpAgainstDocs : public ::testing::TestWithParam<Program> {};

TEST_P(HelpAgainstDocs, TheManualPageNamesEveryOptionAndCommandInBold) {
  const std::string page = ManualPage(GetParam().name);
  for (const std::vector<std::string>& command : Commands(GetParam())) {
    SCOPED_TRACE(Shown(command) + " --help");
    const Help help = ReadHelp(command);
    ASSERT_FALSE(help.options.empty()) << help.text;
    for (const std::string& option : help.options) {
      EXPECT_NE(page.find("*" + option + "*"), std::string::npos)
          << option << " is missing from " << GetParam().name << "(1)";
    }
    for (const std::string& subcommand : help.subcommands) {
      EXPECT_NE(page.find("*" + subcommand + "*"), std::string::npos)
          << "the command " << subcommand << " is missing from " << GetParam().name << "(1)";
    }
  }
}

// The completion function, called as bash calls it with the cursor at the
// end of `line`; gives what it offers.
std::set<std::string> Completions(const std::string& program, const std::string& line) {
  const std::string function = program == "kvf" ? "_kvf" : "_glimo_install";
  const fs::path script = fs::path(GLIMO_SOURCE_DIR) / "completions" / program;
  const std::string code = "source /usr/share/bash-completion/bash_completion; source " +
                           Quote(script.string()) + "; COMP_LINE=" + Quote(line) +
                           "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<" + Quote(line) +
                           "; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); " +
                           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " + function +
                           " 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const glimo::testing::ToolRun run = RunTool({"bash", "-c", code});
  std::set<std::string> offered;
  std::istringstream in(run.out);
  std::string word;
  while (std::getline(in, word)) {
    if (!word.empty()) offered.insert(word);
  }
  return offered;
}

TEST_P(HelpAgainstDocs, TheCompletionOffersEveryOptionAndCommand) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
    GTEST_SKIP() << "bash-completion is not installed (tools/deps.sh --dev installs it)";
  }
  for (const std::vector<std::string>& command : Commands(GetParam())) {
    const std::string line = Shown(command) + " ";
    SCOPED_TRACE("after \"" + line + "\"");
    const Help help = ReadHelp(command);
    const std::set<std::string> options = Completions(GetParam().name, line + "-");
    for (const std::string& option : help.options) {
      EXPECT_TRUE(options.count(option)) << option << " is not offered";
    }
    if (help.subcommands.empty()) continue;
    const std::set<std::string> commands = Completions(GetParam().name, line);
    for (const std::string& subcommand : help.subcommands) {
      // A command is offered by its name; its one-letter alias is not.
      if (subcommand.size() > 1) {
        EXPECT_TRUE(commands.count(subcommand)) << subcommand << " is not offered";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HelpAgainstDocs,
                         ::testing::Values(Program{"glimo-install", GLIMO_INSTALL_EXE},
                                           Program{"kvf", KVF_EXE}),
                         [](const auto& info) { return info.index == 0 ? "Installer" : "Kvf"; });

// The key names that --keys describes are the ones the page's table lists.
TEST(ManualPages, TheInstallerPageListsEveryKeyNameTheHelpNames) {
  const Help help = ReadHelp({GLIMO_INSTALL_EXE});
  const std::string page = ManualPage("glimo-install");
  // Every "<" followed by a letter starts a key name: letters, digits, "-".
  const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const auto inName = [&](char c) { return isLetter(c) || std::isdigit(c) != 0 || c == '-'; };
  int seen = 0;
  for (size_t at = help.text.find('<'); at != std::string::npos; at = help.text.find('<', at + 1)) {
    size_t end = at + 1;
    if (end >= help.text.size() || !isLetter(help.text[end])) continue;
    while (end < help.text.size() && inName(help.text[end])) ++end;
    const std::string name = help.text.substr(at + 1, end - at - 1);
    ++seen;
    EXPECT_NE(page.find("*<" + name), std::string::npos) << "<" << name << "> is not in the page";
  }
  EXPECT_GT(seen, 0) << "--help names no keys:\n" << help.text;
}

// ---- every example runs ----

// The code blocks a reader would type: in the README those marked sh, in a
// manual page those of its EXAMPLES section (with scdoc's \\ read as \).
std::vector<std::string> ExampleBlocks(const fs::path& document) {
  const bool manualPage = document.extension() == ".scd";
  std::vector<std::string> blocks;
  std::istringstream in(Slurp(document));
  std::string line;
  bool inExamples = !manualPage;
  bool inBlock = false;
  bool wanted = false;
  std::string block;
  while (std::getline(in, line)) {
    if (manualPage && line.rfind("# ", 0) == 0) inExamples = line == "# EXAMPLES";
    if (line.rfind("```", 0) == 0) {
      if (inBlock && wanted) blocks.push_back(block);
      wanted = !inBlock && inExamples && (manualPage || line == "```sh");
      inBlock = !inBlock;
      block.clear();
      continue;
    }
    if (!inBlock) continue;
    if (manualPage) {
      for (size_t at = 0; (at = line.find("\\\\", at)) != std::string::npos; ++at) {
        line.erase(at, 1);
      }
    }
    block += line + "\n";
  }
  return blocks;
}

// Blocks that only a whole machine can run, and who runs them instead.
std::string RunElsewhere(const std::string& block) {
  if (block.find("apt ") != std::string::npos) {
    return "tools/check_package.sh builds, installs, runs and removes the package";
  }
  if (block.find("tools/demo.sh") != std::string::npos ||
      block.find("tools/test.sh") != std::string::npos) {
    return "CI runs tools/test.sh; tools/demo.sh needs a person at a terminal";
  }
  return "";
}

// A block as the test runs it: the build steps are the build under test;
// the system's folders, /tmp and the floppy device are the sandbox's.
std::string Sandboxed(const std::string& block) {
  const std::vector<std::pair<std::string, std::string>> places = {
      {"/usr/share/glimo-install/demo", "$SANDBOX/demo"},
      {"/tmp/", "$SANDBOX/tmp/"},
      {"/dev/sdb", "$SANDBOX/sdb.img"},
      {"build/programs/glimo-install", "glimo-install"},
      {"build/programs", "$GLIMO_BUILD"},
  };
  std::string script;
  std::istringstream in(block);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tools/deps.sh", 0) == 0 || line.rfind("cmake --preset", 0) == 0 ||
        line.rfind("cmake --build", 0) == 0) {
      continue;
    }
    for (const auto& [from, to] : places) {
      for (size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size()) {
        line.replace(at, from.size(), to);
      }
    }
    script += line + "\n";
  }
  return script;
}

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  fs::permissions(path, fs::perms::owner_all);
}

// A FAT floppy image holding the demo disk.
bool MakeImage(const fs::path& image, const fs::path& disk) {
  const glimo::testing::ToolRun run =
      RunTool({"bash", "-c",
               "PATH=$PATH:/usr/sbin:/sbin; mkfs.fat -C " + Quote(image.string()) +
                   " 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image.string()) +
                   " " + Quote((disk / "ZUZURI.KVF").string()) + " " +
                   Quote((disk / "GREADME.1ST").string()) + " ::/"});
  return run.exitCode == 0;
}

std::string UserName() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "root";
}

class DocumentExamples : public ::testing::TestWithParam<std::string> {};

// Each document's examples run in one shell, in order, each from the same
// work folder, as a reader would type them: a home, a /tmp and a floppy of
// the test's own, the demo disk where the package puts it, the built
// programs on PATH (the installer given keys that accept both prompts when
// an example gives none).
TEST_P(DocumentExamples, EveryExampleRunsAsWritten) {
  if (!glimo::testing::HaveTool("mcopy")) GTEST_SKIP() << "mtools missing (tools/deps.sh --dev)";
  char pattern[] = "/tmp/glimo-examples-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path sandbox = pattern;
  const fs::path demo = fs::path(GLIMO_BINARY_DIR) / "demo-disk";
  const fs::path work = sandbox / "work";
  const fs::path home = sandbox / "home";
  for (const fs::path& disk : {sandbox / "demo", work, home / "disks" / "glimo"}) {
    fs::create_directories(disk);
    for (const char* name : {"ZUZURI.KVF", "GREADME.1ST"}) fs::copy_file(demo / name, disk / name);
  }
  // The game's files in a folder of their own and beside the disk, for the
  // examples that start in the game's folder.
  fs::create_directories(work / "game");
  for (const auto& file : fs::directory_iterator(fs::path(GLIMO_SOURCE_DIR) / "demo" / "disk")) {
    fs::copy_file(file.path(), work / "game" / file.path().filename());
    fs::copy_file(file.path(), work / file.path().filename(), fs::copy_options::skip_existing);
  }
  ASSERT_TRUE(MakeImage(sandbox / "sdb.img", demo));
  ASSERT_TRUE(MakeImage(work / "glimo-disk1.img", demo));
  ASSERT_TRUE(MakeImage(work / "glimo.img", demo));  // the reader's own image
  const fs::path bin = sandbox / "bin";
  fs::create_directories(bin);
  WriteScript(bin / "glimo-install", "case \" $* \" in *\" --keys \"*) exec " +
                                         Quote(GLIMO_INSTALL_EXE) + " \"$@\";; esac\nexec " +
                                         Quote(GLIMO_INSTALL_EXE) +
                                         " --keys '<Enter><Enter> <Enter>' \"$@\"\n");
  WriteScript(bin / "kvf", "exec " + Quote(KVF_EXE) + " \"$@\"\n");
  WriteScript(bin / "sudo", "exec \"$@\"\n");
  WriteScript(bin / "lsblk", "echo 'sdb   1.4M USB floppy drive'\n");

  std::string script = "set -euo pipefail\n";
  int installs = 0;
  for (const std::string& block : ExampleBlocks(fs::path(GLIMO_SOURCE_DIR) / GetParam())) {
    const std::string elsewhere = RunElsewhere(block);
    if (!elsewhere.empty()) {
      std::cout << "[ example  ] run elsewhere (" << elsewhere << "):\n" << block;
      continue;
    }
    if (block.find("lhasa") != std::string::npos && !glimo::testing::HaveTool("lhasa")) continue;
    const std::string sandboxed = Sandboxed(block);
    std::istringstream lines(sandboxed);
    std::string command;
    while (lines >> command) {
      if (command == "glimo-install") ++installs;
      std::getline(lines, command);
    }
    // Each example starts afresh in the work folder; what it makes stays.
    script += "echo " + Quote("== " + block.substr(0, block.find('\n'))) + " >&2\n(\ncd " +
              Quote(work.string()) + "\n" + sandboxed + ")\n";
  }
  std::ofstream(sandbox / "examples.sh") << script;
  const glimo::testing::ToolRun run =
      RunTool({"env", "-u", "XDG_DATA_HOME", "HOME=" + home.string(), "SANDBOX=" + sandbox.string(),
               "GLIMO_BUILD=" + std::string(GLIMO_BINARY_DIR), "USER=" + UserName(),
               "PATH=" + bin.string() + ":/usr/bin:/bin:/usr/sbin:/sbin", "bash",
               (sandbox / "examples.sh").string()});
  EXPECT_EQ(run.exitCode, 0) << script << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
  size_t installed = 0;
  for (size_t at = 0; (at = run.out.find("GlimoVGA is installed in", at)) != std::string::npos;
       ++at) {
    ++installed;
  }
  EXPECT_EQ(installed, static_cast<size_t>(installs)) << run.out << run.err;
  std::error_code ignored;
  fs::remove_all(sandbox, ignored);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentExamples,
                         ::testing::Values("README.md", "docs/man/glimo-install.1.scd",
                                           "docs/man/kvf.1.scd"),
                         [](const auto& info) {
                           return std::string(info.index == 0   ? "Readme"
                                              : info.index == 1 ? "InstallerPage"
                                                                : "KvfPage");
                         });

}  // namespace
