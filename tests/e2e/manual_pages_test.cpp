// The manual pages and the bash completions are written by hand, the options
// by the programs: these tests read the built programs' real --help and check
// that the pages describe, and the completions offer, everything it lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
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
    GTEST_SKIP() << "bash-completion is not installed (tools/deps.sh installs it)";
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
  const std::regex keyName("<([A-Za-z][A-Za-z0-9-]*)");
  int seen = 0;
  for (auto it = std::sregex_iterator(help.text.begin(), help.text.end(), keyName);
       it != std::sregex_iterator(); ++it, ++seen) {
    const std::string name = (*it)[1];
    EXPECT_NE(page.find("*<" + name), std::string::npos) << "<" << name << "> is not in the page";
  }
  EXPECT_GT(seen, 0) << "--help names no keys:\n" << help.text;
}

}  // namespace
