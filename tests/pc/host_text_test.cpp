// Escaping text for the terminal, and DOS names spelt on the host.
#include "pc/host_text.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/cp437.h"

namespace glimo::host {
namespace {

TEST(HostText, ControlsAndStrayBytesAreEscapedPrintableUtf8Stays) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain /home/me/dos", "plain /home/me/dos"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"tab\there\nline\r", "tab\\x09here\\x0Aline\\x0D"},
      {"del\x7f", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // é and the euro stay
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\xC2\\x9B31m"},                      // CSI as a C1 control
      {"cp437 \x82 \xFF", "cp437 \\x82 \\xFF"},  // not UTF-8
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"half \xED\xA0\x80", "half \\xED\\xA0\\x80"},  // a UTF-16 surrogate
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
  }
  EXPECT_EQ(EscapeControlsInLines("one\x1b\ntwo\a\n"), "one\\x1B\ntwo\\x07\n");
}

TEST(HostText, DosNamesRoundTripThroughUtf8) {
  for (int code = 0x20; code < 0x100; ++code) {
    const std::string dos(1, static_cast<char>(code));
    const std::string host = Utf8FromCp437(dos);
    EXPECT_EQ(EscapeControls(host), host) << code << ": a host name with no control in it";
    EXPECT_EQ(Cp437FromUtf8(host), dos) << code;
  }
  EXPECT_EQ(Utf8FromCp437("CAF\x82.TXT"), "CAF\xC3\xA9.TXT");
}

}  // namespace
}  // namespace glimo::host
