#include "core/expand.h"

#include <algorithm>
#include <string>

#include "core/text_ops.h"
#include "process/process.h"

namespace glimo {
namespace {

// Writes characters into the destination, keeping it terminated after every
// character and refusing any past the limit.
class Output {
 public:
  Output(char* destination, int16_t limit) : destination_(destination), limit_(limit) {
    destination_[0] = '\0';
  }
  bool Full() const { return count_ >= limit_; }
  void Put(char character) {
    if (Full()) return;
    destination_[count_++] = character;
    destination_[count_] = '\0';
  }
  // An inserted parameter or variable value: at most 121 characters, as the
  // copy operation moves them, and never past the limit.
  void Insert(const char* text) {
    for (int copied = 0; copied < 121 && text[copied] != '\0'; ++copied) Put(text[copied]);
  }
  int16_t count() const { return count_; }

 private:
  char* destination_;
  int16_t limit_;
  int16_t count_ = 0;
};

bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}

// The master environment as DOS would lay it out, built once from the
// process's own environment, which stands in for the command interpreter's.
std::string& EnvironmentBlockText() {
  static std::string block;
  return block;
}
bool& EnvironmentBlockBuilt() {
  static bool built = false;
  return built;
}

}  // namespace

int16_t ExpandText(int flag, char* destination, const char* source, size_t destinationSize) {
  const auto limit = static_cast<int16_t>(std::min<size_t>(kExpandMaxChars, destinationSize - 1));
  Output out(destination, limit);
  ScopedScratch work;
  char* workText = work.text();
  size_t i = 0;
  while (!out.Full()) {
    const char ch = source[i];
    if (ch == '\0') break;
    if (ch == '~') {
      const char next = source[i + 1];
      if (flag == kExpandKeepEscapes) {
        out.Put('~');
        if (next == '\0') break;
        out.Put(next);
        i += 2;
        continue;
      }
      size_t end = i + 1;
      uint32_t value = 0;
      while (IsDigit(source[end])) value = value * 10 + static_cast<uint32_t>(source[end++] - '0');
      if (end > i + 1) {
        out.Put(static_cast<char>(value & 0xFF));
        i = end;
        continue;
      }
      if (next == '\0') break;
      if (next == '<') out.Put('~');  // kept for the markup printer
      out.Put(next);
      i += 2;
      continue;
    }
    if (ch == '%') {
      const char next = source[i + 1];
      if (next == ' ' || next == '\0') {
        out.Put('%');
        i += 1;
        continue;
      }
      if (next == '%') {
        i += 2;
        continue;
      }
      if (IsDigit(next)) {
        GetParam(workText, next - '0');
        out.Insert(workText);
        workText[0] = '\0';
        i += 2;
        continue;
      }
      // A variable name runs to the next "%". The work buffer keeps at most
      // 127 of its characters; a longer name cannot be stored anyway.
      size_t end = i + 1;
      size_t length = 0;
      while (source[end] != '%' && source[end] != '\0' && source[end] != '\r') {
        if (length < kTextBufSize - 1) workText[length++] = source[end];
        ++end;
      }
      workText[length] = '\0';
      if (source[end] != '%') break;  // unclosed: the rest is dropped
      if (const char* value = FindEnvVar(workText)) out.Insert(value);
      workText[0] = '\0';
      i = end + 1;
      continue;
    }
    out.Put(ch);
    ++i;
  }
  return out.count();
}

void GetParam(char* destination, int number) {
  const dos::ProcessInfo& process = dos::Process();
  std::string value;
  if (number == 0) {
    value = process.dosMajor >= 3 ? process.programPath : "C";
  } else {
    const std::string& tail = process.commandTail;
    int word = 0;
    size_t i = 0;
    while (i < tail.size() && tail[i] != '\r') {
      if (tail[i] == ' ' || tail[i] == '\t') {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < tail.size() && tail[end] != '\r' && tail[end] != ' ' && tail[end] != '\t') ++end;
      if (++word == number) {
        value = tail.substr(i, end - i);
        break;
      }
      i = end;
    }
  }
  // The destination is a 128-byte buffer; a host path can be longer.
  value.resize(std::min(value.size(), kTextBufSize - 1));
  std::copy(value.begin(), value.end(), destination);
  destination[value.size()] = '\0';
}

EnvironmentBlock MasterEnvironment() {
  std::string& block = EnvironmentBlockText();
  if (!EnvironmentBlockBuilt()) {
    block.clear();
    for (const std::string& entry : dos::Process().environment) {
      if (entry.empty()) continue;  // an empty text would end the block early
      block += entry;
      block += '\0';
    }
    block += '\0';
    EnvironmentBlockBuilt() = true;
  }
  return {block.data(), block.size()};
}

void ResetMasterEnvironment() {
  EnvironmentBlockBuilt() = false;
}

const char* FindEnvVar(const char* name) {
  size_t length = static_cast<size_t>(TextLength(name));
  if (length > 0 && name[length - 1] == '=') --length;
  const EnvironmentBlock block = MasterEnvironment();
  if (block.data == nullptr) return nullptr;
  const char* entry = block.data;
  const char* end = block.data + block.size;
  while (entry < end && *entry != '\0') {
    const size_t entryLength = std::char_traits<char>::length(entry);
    bool matches = entryLength > length;
    for (size_t k = 0; matches && k < length; ++k) {
      matches = (entry[k] | 0x20) == (name[k] | 0x20);
    }
    if (matches && entry[length] == '=') return entry + length + 1;
    entry += entryLength + 1;
  }
  return nullptr;
}

uint32_t ParseNumber(const char* text) {
  ScopedScratch scratch;
  char* expanded = scratch.text();
  ExpandText(kExpandResolveEscapes, expanded, text, kTextBufSize);
  uint32_t value = 0;
  for (const char* p = expanded; IsDigit(*p); ++p)
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  return value;
}

}  // namespace glimo
