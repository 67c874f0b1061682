// The text operations. The plain movers move characters as they are; the
// evaluating operations expand every operand (escapes resolved) first.
// Argument order differs between operations and is part of each contract.
#pragma once

#include <cstdint>

namespace glimo {

inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

int16_t TextLength(const char* text);
// Up to 121 characters and a terminator; returns the count copied.
int16_t CopyText(const char* source, char* destination);
// Up to 127 characters and a terminator; returns the count copied.
int16_t CopyNear(char* destination, const char* source);
// Appends source to destination, cutting the source itself in place when
// the result would pass 128 characters; returns the count appended.
int16_t AppendText(char* source, char* destination);
// 0 when equal; otherwise the sign of (second - first) at the first
// difference, characters taken as signed 8-bit values.
int16_t CompareText(const char* first, const char* second);
int16_t CompareTextNoCase(const char* first, const char* second);
// -1 when the expanded part occurs in the expanded text, else 0.
int16_t ContainsText(const char* text, const char* part);
void MidText(char* destination, const char* source, int16_t start, int16_t count);
// Replaces the text by its expanded, upper-cased form (at most 121
// characters); returns its length.
int16_t UpperText(char* text);
int16_t CopyUpper(char* destination, const char* source);

}  // namespace glimo
