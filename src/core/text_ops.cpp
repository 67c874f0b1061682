#include "core/text_ops.h"

#include <algorithm>
#include <cstring>

#include "core/expand.h"
#include "core/memory.h"

namespace glimo {
namespace {

constexpr int16_t kCopyTextCap = 121;
constexpr int16_t kCopyNearCap = 127;
constexpr int16_t kAppendResultCap = 128;

int16_t CopyCapped(const char* source, char* destination, int16_t cap) {
  int16_t count = 0;
  while (count < cap && source[count] != '\0') {
    destination[count] = source[count];
    ++count;
  }
  destination[count] = '\0';
  return count;
}

// Expands an operand into a cleared scratch buffer; returns its length.
int16_t ExpandOperand(const ScopedScratch& scratch, const char* operand) {
  return ExpandText(kExpandResolveEscapes, scratch.Cleared(), operand, kTextBufSize);
}

// Positions 0 to the longer length are compared, both included, so the
// terminator of the longer text meets the zero byte after the shorter one.
// The buffers are 128 bytes and expansions into them stop at 127
// characters, so that last position is always inside them.
int16_t CompareExpanded(const char* first, const char* second, bool ignoreCase) {
  ScopedScratch firstScratch;
  ScopedScratch secondScratch;
  const int16_t firstLength = ExpandOperand(firstScratch, first);
  const int16_t secondLength = ExpandOperand(secondScratch, second);
  const int16_t last = std::max(firstLength, secondLength);
  const char* a = firstScratch.text();
  const char* b = secondScratch.text();
  for (int16_t i = 0; i <= last; ++i) {
    auto x = static_cast<signed char>(a[i]);
    auto y = static_cast<signed char>(b[i]);
    if (ignoreCase) {
      x = static_cast<signed char>(x | 0x20);
      y = static_cast<signed char>(y | 0x20);
    }
    if (x != y) return y < x ? -1 : 1;
  }
  return 0;
}

}  // namespace

int16_t TextLength(const char* text) {
  return static_cast<int16_t>(std::strlen(text));
}

int16_t CopyText(const char* source, char* destination) {
  return CopyCapped(source, destination, kCopyTextCap);
}

int16_t CopyNear(char* destination, const char* source) {
  return CopyCapped(source, destination, kCopyNearCap);
}

int16_t AppendText(char* source, char* destination) {
  const int16_t destinationLength = TextLength(destination);
  const int16_t sourceLength = TextLength(source);
  if (destinationLength > kAppendResultCap) return 0;
  if (destinationLength + sourceLength > kAppendResultCap) {
    source[kAppendResultCap - destinationLength] = '\0';
  }
  return CopyText(source, destination + destinationLength);
}

int16_t CompareText(const char* first, const char* second) {
  return CompareExpanded(first, second, false);
}

int16_t CompareTextNoCase(const char* first, const char* second) {
  return CompareExpanded(first, second, true);
}

int16_t ContainsText(const char* text, const char* part) {
  ScopedScratch textScratch;
  ScopedScratch partScratch;
  ExpandOperand(textScratch, text);
  ExpandOperand(partScratch, part);
  const char* haystack = textScratch.text();
  const char* needle = partScratch.text();
  const size_t needleLength = std::strlen(needle);
  const size_t haystackLength = std::strlen(haystack);
  if (needleLength == 0) return kFalse;
  for (size_t start = 0; start + needleLength <= haystackLength; ++start) {
    if (std::memcmp(haystack + start, needle, needleLength) == 0) return kTrue;
  }
  return kFalse;
}

void MidText(char* destination, const char* source, int16_t start, int16_t count) {
  ScopedScratch scratch;
  const int16_t length = ExpandOperand(scratch, source);
  if (count == 0) return;
  if (start > length) start = 0;
  if (static_cast<int16_t>(start + count) > length)
    count = static_cast<int16_t>(length - start + 1);
  // Callers pass positions from 1; a negative start or count selects
  // nothing, and no count reaches past the expanded text, so that wrapped
  // 16-bit sums can never copy from outside the buffer.
  if (start <= 0 || count <= 0) {
    destination[0] = '\0';
    return;
  }
  count = std::min<int16_t>(count, static_cast<int16_t>(length - start + 1));
  std::memcpy(destination, scratch.text() + start - 1, static_cast<size_t>(count));
  destination[count] = '\0';
}

int16_t UpperText(char* text) {
  ScopedScratch scratch;
  ExpandOperand(scratch, text);
  for (char* p = scratch.text(); *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  }
  return CopyText(scratch.text(), text);
}

int16_t CopyUpper(char* destination, const char* source) {
  CopyText(source, destination);
  return UpperText(destination);
}

}  // namespace glimo
