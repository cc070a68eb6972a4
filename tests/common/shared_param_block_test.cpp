/*
 * Tests the shared parameter block: opening, closing and reopening it, that a new block holds
 * zeros, the byte offset of every field, and that one block is shared with block_test_helper.exe
 * processes. The layout test writes through the struct, reads the raw bytes back, then zeroes the
 * block so later tests in this process see zeros again.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "shared_param_block.h"
#include "test_process.h"

namespace {

// memcpy reads an int32 at any offset without assuming alignment.
int32_t IntAt(const void* base, size_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof(v));
  return v;
}

TEST(SharedParamBlock, OpensMapsAndCloses) {
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  EXPECT_EQ(block.Size(), 152u);
  ASSERT_NE(block.Param(), nullptr);
  block.CloseSharedParamBlock();
  EXPECT_EQ(block.Param(), nullptr);
  EXPECT_EQ(block.Size(), 0u);
  // A second close does nothing harmful, and the block can be opened again after it.
  block.CloseSharedParamBlock();  // twice is harmless
  EXPECT_EQ(block.OpenSharedParamBlock(), 1);
}

TEST(SharedParamBlock, NewBlockHoldsZeros) {
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(block.Param());
  // Holds only if no other process or earlier test left values in the block.
  for (size_t i = 0; i < kSharedParamBlockSize; ++i) ASSERT_EQ(raw[i], 0) << "offset " << i;
}

TEST(SharedParamBlock, FieldsLieAtTheirOffsetsInTheRawBytes) {
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  QELRegistryToolParam* p = block.Param();
  wcscpy(p->VidText, L"1234567");
  wcscpy(p->PidText, L"ABCD");
  for (int i = 0; i < kProcAmpValueCount; ++i) {
    p->TandroProcAmp[i] = 100 + i;
    p->Tandro2ProcAmp[i] = -200 - i;
  }
  for (int i = 0; i < kCameraControlValueCount; ++i) {
    p->TandroCameraControl[i] = 300 + i;
    p->Tandro2CameraControl[i] = VALUE_NOT_STORED - i;
  }
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(p);
  // UTF-16 little-endian texts, NUL-terminated.
  EXPECT_EQ(raw[0], '1');
  EXPECT_EQ(raw[1], 0);
  EXPECT_EQ(raw[12], '7');
  EXPECT_EQ(raw[14], 0);
  EXPECT_EQ(raw[15], 0);
  EXPECT_EQ(raw[16], 'A');
  EXPECT_EQ(raw[22], 'D');
  EXPECT_EQ(raw[24], 0);
  for (int i = 0; i < kProcAmpValueCount; ++i) {
    // Slots are 4 bytes: TandroProcAmp at 32, Tandro2ProcAmp at 76, TandroCameraControl at 120,
    // Tandro2CameraControl at 136.
    EXPECT_EQ(IntAt(raw, 32 + 4 * i), 100 + i);
    EXPECT_EQ(IntAt(raw, 76 + 4 * i), -200 - i);
  }
  for (int i = 0; i < kCameraControlValueCount; ++i) {
    EXPECT_EQ(IntAt(raw, 120 + 4 * i), 300 + i);
    // VALUE_NOT_STORED - i reads back as -1000 - i.
    EXPECT_EQ(IntAt(raw, 136 + 4 * i), -1000 - i);
  }
  // The last slot ends the block.
  EXPECT_EQ(136 + 4 * kCameraControlValueCount, 152);
  std::memset(p, 0, kSharedParamBlockSize);
}

TEST(SharedParamBlock, BlockCreatedByAnotherProcessIsOpenedNotReplaced) {
  // The named events may still be signalled from an earlier run, hence the resets.
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, L"Local\\QelBlockHelperReady"));
  UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, L"Local\\QelBlockHelperQuit"));
  ResetEvent(ready.Get());
  ResetEvent(quit.Get());
  ChildProcess holder = StartHelper(L"block_test_helper.exe", L"hold 4321");
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(WaitForSingleObject(ready.Get(), 15000), WAIT_OBJECT_0);

  {
    SharedParamBlock block;
    ASSERT_EQ(block.OpenSharedParamBlock(), 1);
    // The holder's 4321 is seen, so the block was opened and not created anew.
    EXPECT_EQ(block.Param()->TandroProcAmp[kBrightness], 4321);
    // And what this side writes, a third process sees.
    block.Param()->TandroProcAmp[kBrightness] = -77;
    ChildProcess checker = StartHelper(L"block_test_helper.exe", L"check -77");
    ASSERT_TRUE(checker.Wait(15000));
    EXPECT_EQ(checker.ExitCode(), 0u);
    // Restores zero so later tests find a zeroed block.
    block.Param()->TandroProcAmp[kBrightness] = 0;
  }
  // Quit lets the holder return 0.
  SetEvent(quit.Get());
  ASSERT_TRUE(holder.Wait(15000));
  EXPECT_EQ(holder.ExitCode(), 0u);
}

}  // namespace
