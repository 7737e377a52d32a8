#include "remote/dde_args.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/message_boxes.h"
#include "core/remote_state.h"

namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Position just after the first occurrence of the key, or npos.
std::size_t ValueStart(const std::string& text, const char* key) {
  if (key == nullptr) return std::string::npos;
  std::size_t at = text.find(key);
  if (at == std::string::npos) return std::string::npos;
  return at + std::strlen(key);
}

// The C library's decimal integer reading (leading white space, a sign, the
// digits), held to the range of int instead of overflowing.
int ReadInt(const char* s, int base) {
  long long v = std::strtoll(s, nullptr, base);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

int ArgToInt(const char* s) { return ReadInt(s, 10); }

namespace {

// The value rules shared by every string form; source is the text the value
// is copied from (the lower-case text or the text as written).
std::string ReadValue(const std::string& source, std::size_t start) {
  std::size_t p = start;
  while (p < source.size() && (source[p] == ' ' || source[p] == ':')) ++p;
  if (p < source.size() && (source[p] == '"' || source[p] == '\'')) {
    const char quote = source[p];
    std::size_t close = source.find(quote, p + 1);
    if (close != std::string::npos) return source.substr(p + 1, close - p - 1);
    ++p;  // no closing quote: read unquoted from after the quote
  }
  std::size_t end = source.find_first_of(",)", p);
  if (end == std::string::npos) end = source.size();
  return source.substr(p, end - p);
}

// Where an unquoted value that starts at start ends ("," or ")"), or npos
// for a quoted value or one that runs to the end of the text.
std::size_t UnquotedValueEnd(const std::string& source, std::size_t start) {
  std::size_t p = start;
  while (p < source.size() && (source[p] == ' ' || source[p] == ':')) ++p;
  if (p < source.size() && (source[p] == '"' || source[p] == '\'')) {
    if (source.find(source[p], p + 1) != std::string::npos) return std::string::npos;
    ++p;
  }
  return source.find_first_of(",)", p);
}

// Every occurrence is tried, not only the first: "ev" in "level=2, ev" is
// the word the client wrote, and answering "absent" because the first match
// sits inside another word would silently ignore an option.
bool HasWordAt(const std::string& text, const char* key, bool test_after) {
  if (key == nullptr || *key == '\0') return false;
  const std::size_t n = std::strlen(key);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const bool starts = at == 0 || !IsAlnum(text[at - 1]);
    const bool ends = !test_after || at + n >= text.size() || !IsAlnum(text[at + n]);
    if (starts && ends) return true;
  }
  return false;
}

bool Remote() { return DDE_mode.load() != 0; }

}  // namespace

void TrimSpaces(std::string& text) {
  std::size_t b = 0;
  while (b < text.size() && IsSpace(text[b])) ++b;
  std::size_t e = text.size();
  while (e > b && IsSpace(text[e - 1])) --e;
  text = text.substr(b, e - b);
}

bool ArgGetInt(const std::string& text, int& out, const char* key) {
  std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  out = ReadInt(text.c_str() + at, 10);
  return true;
}

bool ArgGetDouble(const std::string& text, double& out, const char* key) {
  std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  out = std::strtod(text.c_str() + at, nullptr);
  return true;
}

bool ArgGetIntHex(const std::string& text, int& out, const char* key) {
  std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  std::size_t comma = text.find(',', at);
  std::size_t hex = text.find("0x", at);
  if (hex != std::string::npos && (comma == std::string::npos || hex < comma)) {
    // Read as unsigned so that 0xFFFFFFFF gives the bit pattern it names.
    out = static_cast<int>(static_cast<unsigned>(std::strtoul(text.c_str() + hex + 2, nullptr, 16)));
  } else {
    out = ReadInt(text.c_str() + at, 10);
  }
  return true;
}

bool ArgGetString(const std::string& text, std::string& out, const char* key) {
  std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  out = ReadValue(text, at);
  return true;
}

bool ArgGetStdString(const std::string& text, std::string& out, const char* key) {
  return ArgGetString(text, out, key);
}

bool ArgGetStringCase(const std::string& text, std::string& out, const char* key,
                      const std::string& text_case) {
  std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  // The two texts are the same text in two cases; should they ever differ in
  // length, the lower-case copy is the only safe source.
  out = ReadValue(text_case.size() == text.size() ? text_case : text, at);
  return true;
}

bool ArgValueCutShort(const std::string& text, const char* key) {
  const std::size_t at = ValueStart(text, key);
  if (at == std::string::npos) return false;
  const std::size_t end = UnquotedValueEnd(text, at);
  if (end == std::string::npos) return false;
  // The argument text ends before the line's last ")": one inside it was
  // written as part of the value.
  if (text[end] == ')') return true;
  // After a comma comes the next argument ("key=value" or a word) or the
  // rest of a name that held a comma ("b.dat", "x/y").
  const std::size_t next = text.find_first_of(",)", end + 1);
  const std::string rest =
      text.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
  return rest.find('=') == std::string::npos && rest.find_first_of("./\\~") != std::string::npos;
}

bool ArgHasKey(const std::string& text, const char* key) {
  return key != nullptr && *key != '\0' && text.find(key) != std::string::npos;
}

bool ArgHasWord(const std::string& text, const char* key) { return HasWordAt(text, key, true); }

bool ArgHasWordStart(const std::string& text, const char* key) {
  return HasWordAt(text, key, false);
}

int ArgGetFlag(const std::string& text, const char* name, int def) {
  int v = def;
  if (ArgHasKey(text, name)) v = 1;
  if (name != nullptr) ArgGetInt(text, v, (std::string(name) + "=").c_str());
  return v;
}

int ArgGetFlagWord(const std::string& text, const char* name, int def) {
  int v = def;
  if (ArgHasWord(text, name)) v = 1;
  if (name != nullptr) ArgGetInt(text, v, (std::string(name) + "=").c_str());
  return v;
}

bool DDE_GetInt(int& out, const char* key) { return Remote() && ArgGetInt(DDE_Args, out, key); }

bool DDE_GetDouble(double& out, const char* key) {
  return Remote() && ArgGetDouble(DDE_Args, out, key);
}

bool DDE_GetFloat(float& out, const char* key) {
  double v = 0.0;
  if (!DDE_GetDouble(v, key)) return false;
  out = static_cast<float>(v);
  return true;
}

bool DDE_GetIntHex(int& out, const char* key) {
  return Remote() && ArgGetIntHex(DDE_Args, out, key);
}

bool DDE_GetWholeNumber(long long& out, const char* key, bool* wellFormed) {
  std::string text;
  if (!DDE_GetString(text, key)) return false;
  TrimSpaces(text);
  *wellFormed = false;
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  int base = 10;
  if (text.compare(at, 2, "0x") == 0) base = 16, at += 2;
  if (at >= text.size()) return true;
  for (std::size_t i = at; i < text.size(); ++i)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(text[i]))
                     : std::isdigit(static_cast<unsigned char>(text[i]))))
      return true;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(text.c_str() + at, nullptr, base);
  if (errno == ERANGE || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return true;
  out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  *wellFormed = true;
  return true;
}

bool DDE_GetString(std::string& out, const char* key) {
  return Remote() && ArgGetString(DDE_Args, out, key);
}

bool DDE_GetStringCase(std::string& out, const char* key) {
  return Remote() && ArgGetStringCase(DDE_Args, out, key, DDE_ArgsCase);
}

bool DDE_GetFileName(std::string& out, const char* key) {
  if (!DDE_GetStringCase(out, key)) return false;
  if (!ArgValueCutShort(DDE_Args, key)) return true;
  ShowErrorBoxS("File name cut short: read as <" + out +
                ">; put a name that holds a comma or a parenthesis in quotes.");
  out.clear();
  return false;
}

bool DDE_GetStdString(std::string& out, const char* key) {
  return Remote() && ArgGetStdString(DDE_Args, out, key);
}

bool DDE_HasKey(const char* key) { return Remote() && ArgHasKey(DDE_Args, key); }

bool DDE_HasWord(const char* key) { return Remote() && ArgHasWord(DDE_Args, key); }

bool DDE_HasWordStart(const char* key) { return Remote() && ArgHasWordStart(DDE_Args, key); }

int DDE_GetFlag(const char* name, int def) {
  return Remote() ? ArgGetFlag(DDE_Args, name, def) : def;
}

int DDE_GetFlagWord(const char* name, int def) {
  return Remote() ? ArgGetFlagWord(DDE_Args, name, def) : def;
}

namespace remote {

bool CommandArgsPort::ArgsHaveWord(const char* word) { return DDE_HasWord(word); }

}  // namespace remote
