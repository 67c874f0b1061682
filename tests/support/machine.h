// A fresh machine for each test: memory, the scratch pool and the process
// data as a newly started program would find them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/expand.h"
#include "core/memory.h"
#include "process/dos_memory.h"
#include "process/process.h"

namespace glimo::testing {

inline void ResetCoreMachine(const std::vector<std::string>& words = {},
                             std::vector<std::string> environment = {"PATH=C:\\DOS;C:\\GAMES",
                                                                     "COMSPEC=C:\\COMMAND.COM"}) {
  dos::ResetMemory();
  // As the start-up sequence does: the program keeps its own image and
  // gives the rest of memory back.
  dos::ResizeMemory(dos::ProgramSegment(), 3328);
  ResetScratchPool();
  dos::ProcessInfo info;
  info.commandTail = dos::BuildCommandTail(words);
  info.programPath = "A:\\INSTALL.EXE";
  info.environment = std::move(environment);
  dos::SetProcessInfo(info);
  ResetMasterEnvironment();
}

class CoreMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCoreMachine(); }
};

}  // namespace glimo::testing
