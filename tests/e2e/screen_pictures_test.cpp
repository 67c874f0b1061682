// The README's pictures of the installer's screens: the script that makes
// them from real runs still works, writes well-formed SVG, and gives the
// very pictures the README shows (when a screen changes on purpose, run
// tools/make_screenshots.sh and commit what it writes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install_run.h"

namespace glimo::e2e {
namespace {

const fs::path kTools = fs::path(GLIMO_SOURCE_DIR) / "tools";

struct Picture {
  std::string name;
  // The heights divide by 18: 450 is 25 rows and 198 is 11 rows.
  int height;  // in pixels: 18 a row
  std::string shows;
};

TEST(ScreenPictures, ScriptMakesTheReadmePicturesAgain) {
  Workspace ws;
  const fs::path out = ws.Base() / "screens";
  const int code = Execute({(kTools / "make_screenshots.sh").string(), out.string()},
                           {ws.Base(),
                            ws.Base() / "make.out",
                            ws.Base() / "make.err",
                            {std::string("GLIMO_INSTALL=") + GLIMO_INSTALL_EXE,
                             "DEMO_DISK=" + (fs::path(GLIMO_BINARY_DIR) / "demo-disk").string()}});
  // On failure the script's stderr is printed.
  ASSERT_EQ(code, 0) << ReadBytes(ws.Base() / "make.err");

  const std::vector<Picture> pictures = {
      {"source-prompt.svg", 450, "Source Drive"},
      {"insert-disk.svg", 450, "Press any key when ready"},
      {"progress.svg", 198, "Extracting TEMPLE.GLM"},
      {"completed.svg", 450, "Completed"},
      {"install-error.svg", 450, "Could not switch to destination drive Q:"},
      {"drive-picker.svg", 450, "A: ~/glimo-disk"},
  };
  std::vector<std::string> check = {
      "python3", "-c",
      "import sys, xml.etree.ElementTree as ET\n"
      "for name in sys.argv[1:]:\n"
      "    root = ET.parse(name).getroot()\n"
      "    print(root.tag.split('}')[-1], root.get('width'), root.get('height'))\n"};
  // The script prints one line per file in argv order, so it matches the order of the pictures and
  // of the expected string built below.
  for (const Picture& picture : pictures) check.push_back((out / picture.name).string());
  ASSERT_EQ(Execute(check, {ws.Base(), ws.Base() / "xml.out", ws.Base() / "xml.err"}), 0)
      << ReadBytes(ws.Base() / "xml.err");
  std::string expected;
  for (const Picture& picture : pictures) {
    expected += "svg 720 " + std::to_string(picture.height) + "\n";
  }
  EXPECT_EQ(ReadBytes(ws.Base() / "xml.out"), expected);

  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const std::string svg = ReadBytes(out / picture.name);
    // The leading ">" finds the words directly after a closing tag bracket, as text content.
    EXPECT_NE(svg.find(">" + picture.shows), std::string::npos) << "the text is real text";
    // Comparing with == inside EXPECT_TRUE keeps both whole SVGs out of the failure message.
    EXPECT_TRUE(svg == ReadBytes(fs::path(GLIMO_SOURCE_DIR) / "docs" / "screens" / picture.name))
        << "the README shows an older picture: run tools/make_screenshots.sh";
  }
}

TEST(ScreenPictures, RendererRefusesALogCutShort) {
  Workspace ws;
  // The header and 25 blank 80-column text rows are followed by only three 160-character lines, so
  // the screen ends early.
  WriteBytes(ws.Base() / "cut.log", "== screen 1 cursor 1,1 visible : key ==\n" +
                                        Repeat(std::string(80, ' ') + "\n", 25) +
                                        Repeat(std::string(160, '0') + "\n", 3));
  const int code = Execute({"python3", (kTools / "screenlog_to_svg.py").string(), "cut.log", "out"},
                           {ws.Base(), ws.Base() / "render.out", ws.Base() / "render.err"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(ReadBytes(ws.Base() / "render.err").find("cut short"), std::string::npos)
      << ReadBytes(ws.Base() / "render.err");
  // Screen 1 with the output prefix "out" would be out-1.svg, and the refusal must leave no
  // partial picture.
  EXPECT_FALSE(fs::exists(ws.Base() / "out-1.svg"));
}

}  // namespace
}  // namespace glimo::e2e
