// kvf: lists, tests, extracts, prints and updates KVF archives (LHA-format
// archives of stored and lh5-packed members), for the people who build and
// check distribution disks.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/termination.h"
#include "kvf/kvf_read.h"
#include "kvf/kvf_update.h"
#include "kvf/printable.h"
#include "pack/pack_files.h"
#include "pc/host_text.h"
#include "read_ahead/job_count.h"

namespace {

constexpr const char* kVersion = "kvf " GLIMO_VERSION;

struct Arguments {
  std::string archive;
  std::string directory;
  std::vector<std::string> names;  // patterns or files
  unsigned jobs = 0;               // decoding threads; 0: one for each processor
  glimo::kvf::UpdateSettings update;
};

void AddNoWait(CLI::App* command, Arguments& arguments) {
  command->add_flag_callback(
      "--no-wait", [&arguments] { arguments.update.wait = false; },
      "Fail at once (exit 2) when another update of the archive runs, instead of waiting for "
      "it");
}

void AddJobs(CLI::App* command, unsigned& jobs, const std::string& what) {
  command->add_option("-j,--jobs", jobs, what)
      ->type_name("N")
      ->check(CLI::Range(1u, glimo::kMostJobs));
}

void AddJobs(CLI::App* command, Arguments& arguments) {
  AddJobs(command, arguments.jobs,
          "Decode members on N threads (default: one for each processor; at most " +
              std::to_string(glimo::kMostDecodingThreads) +
              " run); output and files are the same for any N");
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* alias, const char* what,
                     Arguments& arguments) {
  CLI::App* command = app.add_subcommand(name, what);
  command->alias(alias);
  command->add_option("archive", arguments.archive, "The archive")->required();
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvf: lists, tests, extracts and updates KVF archives (LHA lh5 format)"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  Arguments arguments;

  CLI::App* list =
      AddCommand(app, "list", "l", "List the members: sizes, ratio, method, CRC", arguments);
  CLI::App* test = AddCommand(app, "test", "t", "Decode every member and check its CRC", arguments);
  AddJobs(test, arguments);
  CLI::App* extract = AddCommand(app, "extract", "x", "Write members below a folder", arguments);
  extract->add_option("-C,--directory", arguments.directory,
                      "Folder to write into (default: the current folder)");
  extract->add_option("patterns", arguments.names,
                      "Member names, with * and ? (default: every member)");
  AddJobs(extract, arguments);
  CLI::App* print =
      AddCommand(app, "print", "p", "Write members' data to standard output", arguments);
  print->add_option("patterns", arguments.names,
                    "Member names, with * and ? (default: every member)");
  AddJobs(print, arguments);
  CLI::App* add =
      AddCommand(app, "add", "a",
                 "Add files and folders to the archive, creating it if there is none", arguments);
  add->add_option("files", arguments.names, "Files, and folders for every regular file below them")
      ->required();
  add->add_flag_callback(
      "--best", [&arguments] { arguments.update.effort = glimo::Lh5Effort::kBest; },
      "Pack harder: an optimal parse of each block by the cost of its codes; 1.4 to 1.9% "
      "smaller on text, code and small files, 5 to 10 times slower");
  AddJobs(add, arguments.update.jobs,
          "Pack on N threads (default: one for each processor; at most " +
              std::to_string(glimo::kMostPackThreads) + " run, " +
              std::to_string(glimo::kMostBestPackThreads) +
              " with --best); the archive is the same for any N");
  AddNoWait(add, arguments);
  CLI::App* remove =
      AddCommand(app, "delete", "d", "Delete the members matching the patterns", arguments);
  remove->add_option("patterns", arguments.names, "Member names, with * and ?")->required();
  AddNoWait(remove, arguments);

  // A word that CLI11 refuses is shown in its message as typed.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return glimo::host::EscapeControlsInLines(CLI::FailureMessage::simple(failed, error));
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : glimo::kvf::kExitUnusable;
  }
  // With TZ unset, the C library looks at /etc/localtime again on every
  // conversion of a member's local time, one system call for each file
  // extracted; naming that same file once lets it read the rules once.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  // A signal that ends kvf leaves no temporary file behind.
  glimo::host::InstallTerminationHandlers();
  // The archive is read through a mapping; another program that shortens
  // it meanwhile makes the data under the mapping vanish.
  glimo::host::InstallMappedInputFaultHandler(
      "kvf: " + glimo::kvf::Printable(arguments.archive) +
          ": the archive was cut short by another program while it was read\n",
      glimo::kvf::kExitUnusable);
  if (list->parsed()) return glimo::kvf::RunList(arguments.archive);
  if (test->parsed()) return glimo::kvf::RunTest(arguments.archive, arguments.jobs);
  if (extract->parsed()) {
    return glimo::kvf::RunExtract(arguments.archive, arguments.directory, arguments.names,
                                  arguments.jobs);
  }
  if (print->parsed()) {
    return glimo::kvf::RunPrint(arguments.archive, arguments.names, arguments.jobs);
  }
  if (add->parsed())
    return glimo::kvf::RunAdd(arguments.archive, arguments.names, arguments.update);
  if (remove->parsed())
    return glimo::kvf::RunDelete(arguments.archive, arguments.names, arguments.update);
  return glimo::kvf::kExitUnusable;
}
