/*
 * Tests the screen log. FormatScreenSnapshot renders the video model as one 51-line block: a
 * header with the cursor and a reason, 25 glyph rows, then 25 attribute rows. A headless FrontEnd
 * started with a key script and a log path appends such a block at each key wait and at Finish.
 * The tests write cells straight into video memory, drive keys through the console input calls,
 * and read the log file back line by line.
 */
#include "terminal/screen_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pc/keyboard.h"
#include "pc/video.h"
#include "process/exit.h"
#include "terminal/front_end.h"

namespace glimo::host {
namespace {

namespace fs = std::filesystem;

// Rows and columns count from 0 here, and each cell is one word: (2 * 80 + 3) * 2 = 326 for row 2,
// column 3. The low byte is the character and the high byte the attribute, as the expectations
// below show.
void PutCell(int row, int column, uint16_t cell) {
  bios::WriteVideoWord(static_cast<uint32_t>((row * 80 + column) * 2), cell);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class ScreenLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios::ResetVideo();
    dos::ResetKeyboard();
    dos::SetKeySource(nullptr);
    // The pid and the test name keep this path apart from other runs and tests, and removing it
    // means Headers and the line counts see only this test's output.
    logPath_ = fs::temp_directory_path() /
               ("glimo-screen-log-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    fs::remove(logPath_);
  }
  void TearDown() override {
    dos::SetKeySource(nullptr);
    fs::remove(logPath_);
  }
  std::string ReadLog() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Headers() const {
    std::vector<std::string> headers;
    for (const std::string& line : Lines(ReadLog())) {
      if (line.rfind("== ", 0) == 0) headers.push_back(line);
    }
    return headers;
  }
  FrontEndOptions Headless(const std::string& keys) const {
    FrontEndOptions options;
    options.keyScript = keys;
    options.screenLog = logPath_.string();
    return options;
  }

  fs::path logPath_;
};

TEST_F(ScreenLogTest, SnapshotHasHeaderGlyphLinesAndAttributeLines) {
  PutCell(0, 0, 0x1FC9);   // ╔ white on blue
  PutCell(0, 1, 0x0000);   // character 0 shows as a space
  PutCell(0, 79, 0xCE0A);  // ◙ (a line feed code is a glyph too), blinking yellow on red
  PutCell(24, 79, 0x7082);
  bios::SetCursorPosition(4, 9);

  // The cursor set at 4,9 counting from 0 is reported as 5,10, and each attribute line holds 160
  // hex digits.
  const std::vector<std::string> lines = Lines(FormatScreenSnapshot(7, "key"));
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "== screen 7 cursor 5,10 visible : key ==");
  EXPECT_EQ(lines[1], "╔ " + std::string(77, ' ') + "◙");
  EXPECT_EQ(lines[25], std::string(79, ' ') + "é");
  // The cell written as 0x0000 keeps attribute 00, while cells never written read 07 after the
  // reset in SetUp.
  std::string attributes = "1F00";
  for (int column = 2; column < 79; ++column) attributes += "07";
  EXPECT_EQ(lines[26], attributes + "CE");
  for (int row = 27; row < 50; ++row) EXPECT_EQ(lines[row].size(), 160u) << row;
  // The last four digits are row 25, columns 79 and 80: the untouched 07, then the 70 from 0x7082.
  EXPECT_EQ(lines[50].substr(156), "0770");

  // With this bit set on the current shape, the header says hidden while the position stays 5,10.
  bios::SetCursorShape(0x2000 | bios::ReadCursor().shape);
  EXPECT_EQ(Lines(FormatScreenSnapshot(8, "exit"))[0], "== screen 8 cursor 5,10 hidden : exit ==");
}

TEST_F(ScreenLogTest, HeadlessRunLogsEveryKeyWaitAndTheEnd) {
  std::string error;
  auto frontEnd = FrontEnd::Start(Headless("a<Enter>"), error);
  ASSERT_TRUE(frontEnd) << error;
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 'a');
  // This is written between the two key waits, so the first snapshot lacks it and the later ones
  // show it.
  PutCell(2, 3, 0x4E41);  // shown in the second snapshot
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 0x0D);
  frontEnd->Finish(0);
  frontEnd.reset();
  EXPECT_EQ(dos::CurrentKeySource(), nullptr);

  const std::vector<std::string> headers = Headers();
  ASSERT_EQ(headers.size(), 3u) << ReadLog();
  EXPECT_EQ(headers[0], "== screen 1 cursor 1,1 visible : key ==");
  EXPECT_EQ(headers[1], "== screen 2 cursor 1,1 visible : key ==");
  EXPECT_EQ(headers[2], "== screen 3 cursor 1,1 visible : exit ==");
  const std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 3u * 51);
  EXPECT_EQ(lines[3].substr(0, 4), "    ") << "first snapshot is before the cell was written";
  EXPECT_EQ(lines[51 + 3].substr(3, 1), "A");
  EXPECT_EQ(lines[51 + 26 + 2].substr(6, 2), "4E");
}

TEST_F(ScreenLogTest, RunningOutOfKeysEndsWithCode2AndTheLogAppends) {
  // The log is appended to, so this line must still be first afterwards.
  std::ofstream(logPath_) << "earlier run\n";
  std::string error;
  auto frontEnd = FrontEnd::Start(Headless("x"), error);
  ASSERT_TRUE(frontEnd) << error;
  int exitCode = -1;
  testing::internal::CaptureStderr();
  try {
    dos::ConsoleInputNoEcho();
    // The second read finds the script empty, but its wait is still logged before the throw, so
    // the log gets two key snapshots and one exit snapshot.
    dos::ConsoleInputNoEcho();
  } catch (const dos::ProgramExit& exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "key script ran out\n");
  EXPECT_EQ(exitCode, 2);
  frontEnd->Finish(exitCode);

  EXPECT_EQ(Lines(ReadLog())[0], "earlier run");
  const std::vector<std::string> headers = Headers();
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[2], "== screen 3 cursor 1,1 visible : exit ==");
}

TEST_F(ScreenLogTest, StartRefusesABadScriptOrAnUnwritableLog) {
  std::string error;
  EXPECT_FALSE(FrontEnd::Start(Headless("<Foo>"), error));
  EXPECT_EQ(error, "bad key script: unknown key name <Foo> at position 1");

  FrontEndOptions options = Headless("");
  // logPath_ was removed in SetUp, so this path lies under folders that do not exist.
  options.screenLog = (logPath_ / "no" / "such" / "folder").string();
  EXPECT_FALSE(FrontEnd::Start(options, error));
  EXPECT_NE(error.find("cannot write the screen log"), std::string::npos) << error;
  // A failed Start leaves no key source installed.
  EXPECT_EQ(dos::CurrentKeySource(), nullptr);
}

}  // namespace
}  // namespace glimo::host
