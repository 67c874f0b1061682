#include "terminal/mouse_report.h"

#include "pc/video.h"

namespace glimo::host {
namespace {

constexpr int kWheelBit = 64;
constexpr int kMotionBit = 32;
constexpr int kModifierBits = 4 | 8 | 16;  // Shift, Meta, Control
// Longer than any report ("[<" and three numbers): the rest is no report.
constexpr size_t kLongestReport = 24;

// ESC [ < button ; column ; row M|m, the numbers counted from 1.
ReportState ParseSgr(std::u32string_view text, MouseReport& report, size_t& used) {
  int numbers[3] = {0, 0, 0};
  int index = 0;
  bool digits = false;
  for (size_t at = 2; at < text.size(); ++at) {
    const char32_t c = text[at];
    if (c >= '0' && c <= '9') {
      if (numbers[index] > 9999) return ReportState::kNotAReport;
      numbers[index] = numbers[index] * 10 + static_cast<int>(c - '0');
      digits = true;
    } else if (c == ';' && digits && index < 2) {
      ++index;
      digits = false;
    } else if ((c == 'M' || c == 'm') && digits && index == 2) {
      if (numbers[1] < 1 || numbers[2] < 1) return ReportState::kNotAReport;
      report = {numbers[0], c == 'M', numbers[2] - 1, numbers[1] - 1};
      used = at + 1;
      return ReportState::kComplete;
    } else {
      return ReportState::kNotAReport;
    }
  }
  return text.size() > kLongestReport ? ReportState::kNotAReport : ReportState::kIncomplete;
}

// ESC [ M and three bytes, each 32 more than the button, column and row
// (these counted from 1). Button 3 is a release of whichever was pressed.
// Each byte is checked as it comes, so that the one that shows the rest to
// be no report is always the last.
ReportState ParseClassic(std::u32string_view text, MouseReport& report, size_t& used) {
  for (size_t at = 2; at < text.size() && at < 5; ++at) {
    if (text[at] < (at == 2 ? 32u : 33u)) return ReportState::kNotAReport;
  }
  if (text.size() < 5) return ReportState::kIncomplete;
  const auto value = [&](size_t at) { return static_cast<int>(text[at]) - 32; };
  const int button = value(2);
  const bool release = (button & ~kModifierBits & ~kMotionBit) == 3;
  report = {release ? 0 : button, !release, value(4) - 1, value(3) - 1};
  used = 5;
  return ReportState::kComplete;
}

}  // namespace

ReportState ParseMouseReport(std::u32string_view afterEscape, MouseReport& report, size_t& used) {
  if (afterEscape.empty()) return ReportState::kIncomplete;
  if (afterEscape[0] != '[') return ReportState::kNotAReport;
  if (afterEscape.size() < 2) return ReportState::kIncomplete;
  if (afterEscape[1] == '<') return ParseSgr(afterEscape, report, used);
  if (afterEscape[1] == 'M') return ParseClassic(afterEscape, report, used);
  return ReportState::kNotAReport;
}

std::optional<dos::MouseEvent> MouseEventForReport(const MouseReport& report) {
  if (!report.press || (report.button & kMotionBit) != 0) return std::nullopt;
  const int button = report.button & ~kModifierBits;
  dos::MouseAction action = dos::MouseAction::kNone;
  if (button == 0) {
    action = dos::MouseAction::kClick;
  } else if (button == kWheelBit) {
    action = dos::MouseAction::kWheelUp;
  } else if (button == kWheelBit + 1) {
    action = dos::MouseAction::kWheelDown;
  } else {
    return std::nullopt;
  }
  const bool onScreen = report.row >= 0 && report.column >= 0 && report.row < bios::kScreenRows &&
                        report.column < bios::kScreenColumns;
  if (!onScreen) return dos::MouseEvent{action, 0, 0};
  return dos::MouseEvent{action, static_cast<uint8_t>(report.row + 1),
                         static_cast<uint8_t>(report.column + 1)};
}

}  // namespace glimo::host
