// A fresh PC for every screen test: memory, scratch pool, adapter, screen
// state and the layer's globals as at load, video started, direct mode.
#pragma once

#include <gtest/gtest.h>

#include "core/expand.h"
#include "core/memory.h"
#include "key_queue.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "process/dos_memory.h"
#include "process/process.h"
#include "screen/input.h"
#include "screen/markup.h"
#include "screen/screen_state.h"
#include "screen/windows.h"
#include "support/machine.h"
#include "support/screen_dump.h"

namespace glimo::test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetCoreMachine();
    dos::ResetKeyboard();
    dos::SetKeySource(&keys);
    StartPc(false);
  }
  void TearDown() override {
    dos::SetKeySource(nullptr);
    ExpectScratchBuffersReturned();
  }

  // Power on with a colour (mode 3) or monochrome (mode 7) adapter; a
  // plain colour card makes every buffer access wait for blanking.
  void StartPc(bool monochrome, bool plainColour = false) {
    bios::ResetVideo(monochrome);
    bios::SetPlainColourAdapter(plainColour);
    ResetScreenState();
    ResetMarkupState();
    ResetWindowState();
    ResetInputState();
    InitVideo();
    UseDirectOutput();
  }

  // Every operation gives back the scratch buffers it took.
  static void ExpectScratchBuffersReturned() {
    for (int i = 0; i < kPoolEntries; ++i) {
      EXPECT_NE(PoolTableEntry(i).state, kEntryInUse) << "scratch buffer " << i << " kept";
    }
  }

  static ScreenState& S() { return Screen(); }

  KeyQueue keys;
};

}  // namespace glimo::test
