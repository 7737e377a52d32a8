// The argument functions: the only way command handlers read the parameters
// of the running interpreter line. Each exists in a general form that
// searches a given text and a current form that searches DDE_Args (the
// lower-case argument text) and reports every key as absent while no remote
// command runs (DDE_mode is 0).
//
// A key is found as a plain substring at its first occurrence ("x=" is also
// found inside "maxx="). Every function returns true when the key was found
// and leaves its output untouched when it was not, so handlers set their
// defaults first and read afterwards.
#pragma once
#include <string>

#include "core/shell_port.h"

// Removes leading and trailing white space in place.
void TrimSpaces(std::string& text);

// The decimal integer at the start of s as atoi reads it (leading blanks, a
// sign, the digits), held to the range of int instead of overflowing.
int ArgToInt(const char* s);

// General forms.
bool ArgGetInt(const std::string& text, int& out, const char* key);
bool ArgGetDouble(const std::string& text, double& out, const char* key);
// As ArgGetInt, but a "0x" between the key and the next "," reads hexadecimal.
bool ArgGetIntHex(const std::string& text, int& out, const char* key);
// The value after the key: blanks and colons skipped; a value in double or
// single quotes may hold commas and parentheses; otherwise it ends at the
// first "," or ")" (trailing blanks kept).
bool ArgGetString(const std::string& text, std::string& out, const char* key);
bool ArgGetStdString(const std::string& text, std::string& out, const char* key);
// The key is found in text; the value is copied from the same place of
// text_case, so it keeps the case as written.
bool ArgGetStringCase(const std::string& text, std::string& out, const char* key,
                      const std::string& text_case);
// True when the unquoted value after the key was cut short by the reader's
// rule: it ended at a ")" inside the argument text, or at a "," followed by
// what reads as the rest of a name (no "=", but a ".", "/", "\\" or "~").
bool ArgValueCutShort(const std::string& text, const char* key);
bool ArgHasKey(const std::string& text, const char* key);
// The key occurs with no letter or digit right before or right after it.
bool ArgHasWord(const std::string& text, const char* key);
// The key occurs with no letter or digit right before it.
bool ArgHasWordStart(const std::string& text, const char* key);
// An option: def; 1 when the name occurs; the integer after "name=" when
// that occurs.
int ArgGetFlag(const std::string& text, const char* name, int def);
// As ArgGetFlag, but the name counts only as a whole word.
int ArgGetFlagWord(const std::string& text, const char* name, int def);

// Current forms, over DDE_Args (DDE_ArgsCase for the case-keeping one).
bool DDE_GetInt(int& out, const char* key);
bool DDE_GetDouble(double& out, const char* key);
bool DDE_GetFloat(float& out, const char* key);
bool DDE_GetIntHex(int& out, const char* key);
// A whole number as written after the key: decimal with an optional sign,
// or hexadecimal after "0x", and nothing else up to the value's end (blanks
// aside). False when the key is absent; true with *wellFormed false when
// the value is no such number (nan, 1.5, 1e3, one beyond 64 bits).
bool DDE_GetWholeNumber(long long& out, const char* key, bool* wellFormed);
bool DDE_GetString(std::string& out, const char* key);
bool DDE_GetStringCase(std::string& out, const char* key);
bool DDE_GetStdString(std::string& out, const char* key);
// A file name: the value as written (DDE_GetStringCase). A name the reader
// cut short is refused with an error reply naming what was read; out is then
// empty and the result false, as for an absent key.
bool DDE_GetFileName(std::string& out, const char* key);
bool DDE_HasKey(const char* key);
bool DDE_HasWord(const char* key);
bool DDE_HasWordStart(const char* key);
int DDE_GetFlag(const char* name, int def);
int DDE_GetFlagWord(const char* name, int def);

namespace remote {
// The interpreter's part of the shell's port: the message-box rule's
// whole-word test is DDE_HasWord (it answers only during a remote command).
// The shell's owner derives from it.
class CommandArgsPort : public ShellPort {
 public:
  bool ArgsHaveWord(const char* word) override;
};
}  // namespace remote
