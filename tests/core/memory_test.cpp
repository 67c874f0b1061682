/*
 * Tests the scratch-buffer pool and the simulated DOS memory beneath it. ScratchBuffer(0) takes a
 * 128-byte buffer, and passing an existing handle gives that buffer back. The first take allocates
 * one 704-byte block split into five buffers 8 paragraphs apart. A sixth take gets its own
 * 8-paragraph block, and a freed buffer is handed out again without being cleared. The
 * CoreMachineTest fixture starts each test from a reset machine.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "process/exit.h"
#include "support/machine.h"

namespace glimo {
namespace {

using testing::CoreMachineTest;

TEST_F(CoreMachineTest, FirstTakeCreatesPoolWithFiveBuffers) {
  const uint16_t first = ScratchBuffer(0);
  EXPECT_EQ(PoolTableEntry(0).state, kEntryInUse);
  EXPECT_EQ(PoolTableEntry(0).handle, first);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(PoolTableEntry(i).state, kEntryFree) << i;
    EXPECT_EQ(PoolTableEntry(i).handle, first + i * 8) << i;  // 128 bytes = 8 paragraphs apart
  }
  EXPECT_EQ(PoolTableEntry(5).state, kEntryUnused);
  // 704 bytes is 44 paragraphs of 16 bytes.
  EXPECT_EQ(dos::BlockParagraphs(ThePool().block), 704 / 16);
}

// A buffer given back is the first one taken next, and its old text is still there.
TEST_F(CoreMachineTest, GivenBackBufferIsReusedFirstAndNotCleared) {
  const uint16_t a = ScratchBuffer(0);
  const uint16_t b = ScratchBuffer(0);
  std::strcpy(ScratchText(a), "left behind");
  ScratchBuffer(a);
  EXPECT_EQ(ScratchBuffer(0), a);
  EXPECT_STREQ(ScratchText(a), "left behind");
  EXPECT_NE(a, b);
}

TEST_F(CoreMachineTest, SixthBufferIsNewZeroedBlockThenReusedUncleared) {
  uint16_t handles[5];
  for (uint16_t& handle : handles) handle = ScratchBuffer(0);
  const uint16_t sixth = ScratchBuffer(0);
  EXPECT_EQ(PoolTableEntry(5).state, kEntryInUse);
  EXPECT_EQ(PoolTableEntry(5).handle, sixth);
  EXPECT_EQ(dos::BlockParagraphs(sixth), 8);
  // A new block for the sixth buffer is zero-filled across all kTextBufSize bytes. Reusing it
  // later keeps whatever it held.
  for (size_t i = 0; i < kTextBufSize; ++i) ASSERT_EQ(ScratchText(sixth)[i], 0);
  std::strcpy(ScratchText(sixth), "x");
  ScratchBuffer(sixth);
  EXPECT_EQ(ScratchBuffer(0), sixth);
  EXPECT_STREQ(ScratchText(sixth), "x");
}

TEST_F(CoreMachineTest, GivingBackTwiceFailsWithoutChange) {
  const uint16_t a = ScratchBuffer(0);
  bool failed = true;
  // `failed` starts true, so seeing it false proves the call cleared it.
  ScratchBuffer(a, &failed);
  EXPECT_FALSE(failed);
  // A second give-back, and a handle the pool never issued, both report failure and leave entry 0
  // free.
  ScratchBuffer(a, &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(PoolTableEntry(0).state, kEntryFree);
  ScratchBuffer(0x1234, &failed);
  EXPECT_TRUE(failed);
}

TEST_F(CoreMachineTest, AllocBlockRoundsToParagraphs) {
  struct Case {
    uint16_t bytes;
    uint16_t paragraphs;
  };
  // Sizes round up to whole 16-byte paragraphs: 17 bytes need 2 paragraphs, and 60800 / 16 = 3800.
  for (const Case& c : {Case{60800, 3800}, Case{17, 2}, Case{16, 1}, Case{1, 1}}) {
    bool failed = true;
    const dos::Segment block = AllocBlock(c.bytes, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(dos::BlockParagraphs(block), c.paragraphs) << c.bytes;
    EXPECT_TRUE(FreeBlock(block));
  }
  bool failed = false;
  // Asking for 0 bytes fails and returns segment 0. Freeing a segment that was never allocated
  // returns false.
  EXPECT_EQ(AllocBlock(0, &failed), 0);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(FreeBlock(0x5555));
}

TEST(AllocationErrorTest, ExhaustedMemoryEndsWithMessageAndCode8) {
  testing::ResetCoreMachine();
  // The machine is left with too little memory for the pool. The take prints the message and
  // leaves through a thrown ProgramExit carrying code 8.
  dos::ResetMemory(1);
  ::testing::internal::CaptureStdout();
  int code = -1;
  try {
    ScratchBuffer(0);
  } catch (const dos::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "MAKEKIT Allocation Error");
  EXPECT_EQ(code, 8);
}

TEST(DosMemoryTest, FreeingMergesAndResizeGrowsIntoFreeNeighbour) {
  dos::ResetMemory(64);
  ASSERT_TRUE(dos::ResizeMemory(dos::ProgramSegment(), 100));
  const auto a = dos::AllocateMemory(10);
  const auto b = dos::AllocateMemory(10);
  ASSERT_TRUE(a && b);
  // Growing a to 20 paragraphs fails while b sits right after it, and succeeds once b is freed.
  EXPECT_FALSE(dos::ResizeMemory(*a, 20));  // b is in the way
  EXPECT_TRUE(dos::FreeMemory(*b));
  EXPECT_TRUE(dos::ResizeMemory(*a, 20));
  EXPECT_EQ(dos::BlockParagraphs(*a), 20);
  EXPECT_FALSE(dos::FreeMemory(*b));
  EXPECT_TRUE(dos::FreeMemory(*a));
  // Everything after the program is one free block again.
  EXPECT_EQ(dos::LargestFreeBlock(), 64 * 64 - 1 - 100 - 1);
  EXPECT_FALSE(dos::AllocateMemory(dos::LargestFreeBlock() + 1).has_value());
}

}  // namespace
}  // namespace glimo
