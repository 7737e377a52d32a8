/*
 * Reads and writes objects as nested key=value text. FileRW finds or opens an object's block and
 * calls its virtual FieldList; the read_ functions then handle single entries, writing when the
 * direction is 0 and reading otherwise. They take direction and text from one shared exchange
 * record, so KvBegin must set it before they run. Reading rests on strstr_multi, which follows
 * brace depth so that a key inside a nested block is not taken for one of the outer block. A
 * missing or unreadable number leaves its variable unchanged, so defaults survive.
 */
#include "graphs/static/key_value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/log.h"
#include "platform/message_box.h"

int StaticGraphDebugLevel = 0;

namespace {

KvExchange g_exchange;

int SchemeBox(const char* text, int system_modal, const char* title, unsigned icon) {
  const unsigned modality = system_modal ? platform::kMbSystemModal : platform::kMbTaskModal;
  return platform::MessageBox(nullptr, text ? text : "", title ? title : "Scheme Message",
                              platform::kMbOk | icon | modality);
}

void LogFileRW(const char* stage, int direction, const char* key, const KvText& text) {
  // Level 0 leaves before any string is built; otherwise at most 2000 characters of the text are
  // logged.
  if (StaticGraphDebugLevel == 0) return;
  const char* s = text.out ? text.out->c_str() : (text.in ? text.in : "");
  char head[80];
  std::snprintf(head, sizeof head, "FileRW %s, mode=%d, parm=%d, \ns=", stage, direction,
                key ? 1 : 0);
  LogMessageS(std::string(head) + std::string(s).substr(0, 2000));
}

// The value text after a key found in the current text, or null.
const char* ValueAfter(const char* key) {
  const KvExchange& x = g_exchange;
  if (x.text.in == nullptr || key == nullptr) return nullptr;
  // base_depth tells the search how deep the text already starts: 0 when its opening brace is
  // still ahead, 1 when its entries begin at once.
  const char* at = strstr_multi(x.text.in, key, x.text.base_depth);
  if (at == nullptr) return nullptr;
  at += std::strlen(key);
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

// A text written without braces of its own (the outermost object, or a
// keyed block at the top of a text) has its entries at the top.
int TopDepth(const KvText& text) {
  // The caller must have checked text.in for null, as it is read here without a test. "{a=1}"
  // gives 0 and "a=1" gives 1, and in both cases a= is then found at depth 1.
  if (text.base_depth != 0) return text.base_depth;
  const char* p = text.in;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return *p == '{' ? 0 : 1;
}

bool Writing(const char* key) {
  return key != nullptr && g_exchange.direction == 0 && g_exchange.text.out != nullptr;
}

// Nothing is put between key and value, so a key must bring its own "=": "style=" with 3 gives
// "style=3, ".
void Append(const char* key, const char* value, const char* suffix) {
  std::string& out = *g_exchange.text.out;
  out += key;
  out += value;
  if (suffix) out += suffix;
  out += ", ";
}

// A whole number in [lo, hi] in the given base, or false.
bool ParseWhole(const char* s, int base, long long lo, long long hi, long long* v) {
  if (s == nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long long r = std::strtoll(s, &end, base);
  // Parsing stops at the first character that is no digit, so the ", " after an entry does no
  // harm. On failure *v is not touched.
  if (end == s || errno == ERANGE || r < lo || r > hi) return false;
  *v = r;
  return true;
}

}  // namespace

KvExchange& CurrentKvExchange() { return g_exchange; }

void KvBegin(int direction, KvText text) {
  g_exchange.direction = direction;
  g_exchange.text = text;
}

int StaticGraphObject::ShowInfo(const char* text, int system_modal, const char* title) {
  return SchemeBox(text, system_modal, title, platform::kMbIconInformation);
}

int StaticGraphObject::ShowError(const char* text, int system_modal, const char* title) {
  return SchemeBox(text, system_modal, title, platform::kMbIconError);
}

int StaticGraphObject::FieldList(int, KvText) { return 0; }

// Returns 0 when done, -2 when there is no usable text for the direction and -3 when the key is
// not found. The result of FieldList is not passed on.
int StaticGraphObject::FileRW(int direction, const char* key, KvText text) {
  if (text.empty()) return -2;
  // FieldList may point the shared record at its own block. Restoring it at the end lets an outer
  // object carry on with its own entries after a nested one.
  const KvExchange saved = g_exchange;
  LogFileRW("Start", direction, key, text);
  int result = 0;
  if (direction == 0) {
    if (text.out == nullptr) return -2;
    if (key) *text.out += std::string(key) + "{";
    LogFileRW("Middle", direction, key, text);
    FieldList(0, KvText{text.out, nullptr, 0});
    if (key) *text.out += "}, ";
  } else if (text.in == nullptr) {
    result = -2;
  } else if (key) {
    const char* at = strstr_multi(text.in, key, TopDepth(text));
    if (at == nullptr) {
      result = -3;
    } else {
      LogFileRW("Middle", direction, key, text);
      // The text handed on starts just behind the key, at the block's opening brace, hence depth
      // 0.
      FieldList(direction, KvText{nullptr, at + std::strlen(key), 0});
    }
  } else {
    KvText t = text;
    t.base_depth = TopDepth(text);
    LogFileRW("Middle", direction, key, text);
    FieldList(direction, t);
  }
  g_exchange = saved;
  LogFileRW("End", direction, key, text);
  return result;
}

int StaticGraphObject::FileRW(int direction, const char* key, std::string& text) {
  if (direction == 0) return FileRW(0, key, KvText{&text, nullptr, 0});
  return FileRW(direction, key, KvText{nullptr, text.c_str(), 0});
}

int StaticGraphObject::FileRW(int direction, const char* key, const std::string& text) {
  if (direction == 0) return -2;  // a constant text cannot be written to
  return FileRW(direction, key, KvText{nullptr, text.c_str(), 0});
}

const char* strstr_multi(const char* text, const char* key) { return strstr_multi(text, key, 0); }

// Finds the key at brace depth 1 only, counting from the given depth. In "a=1, pen{b=2}, c=3"
// started at depth 1, c= is found because the depth goes to 2 and back to 1, while b= at depth 2
// is passed over.
const char* strstr_multi(const char* text, const char* key, int depth) {
  if (text == nullptr || key == nullptr || *key == 0) return nullptr;
  const std::string_view k(key);
  const char* p = text;
  bool line_start = true;
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    const char* end = nl ? nl : p + std::strlen(p);
    // Lines starting with ">" hold text values, so braces or keys typed by a user neither shift
    // the depth nor match. The line_start flag limits this to real line starts, not the rest of a
    // line after a brace.
    if (line_start && (*p == '>' || p == end)) {  // text-value lines and empty lines
      if (nl == nullptr) return nullptr;
      p = nl + 1;
      continue;
    }
    const std::string_view line(p, static_cast<std::size_t>(end - p));
    const std::size_t open = line.find('{'), close = line.find('}');
    const std::size_t brace = std::min(open, close);  // only the earlier one counts
    if (depth == 1) {
      // Only the part before the next brace is searched, since what follows lies at another depth.
      const std::size_t hit = line.substr(0, brace).find(k);
      if (hit != std::string_view::npos) return p + hit;
    }
    if (brace != std::string_view::npos) {
      depth += line[brace] == '{' ? 1 : -1;
      p += brace + 1;
      line_start = false;
      continue;
    }
    if (nl == nullptr) return nullptr;
    p = nl + 1;
    line_start = true;
  }
  return nullptr;
}

void read_i(const char* key, std::int32_t* value, const char* suffix) {
  if (key == nullptr || value == nullptr) return;
  if (Writing(key)) {
    Append(key, std::to_string(*value).c_str(), suffix);
    return;
  }
  long long v = 0;
  if (ParseWhole(ValueAfter(key), 10, std::numeric_limits<std::int32_t>::min(),
                 std::numeric_limits<std::int32_t>::max(), &v))
    *value = static_cast<std::int32_t>(v);
}

void read_x(const char* key, std::uint32_t* value, const char* suffix) {
  if (key == nullptr || value == nullptr) return;
  if (Writing(key)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(*value));
    Append(key, buf, suffix);
    return;
  }
  const char* at = ValueAfter(key);
  // strtoll would accept a sign, so it is refused beforehand.
  if (at == nullptr || *at == '-' || *at == '+') return;
  long long v = 0;
  if (ParseWhole(at, 16, 0, 0xFFFFFFFFLL, &v)) *value = static_cast<std::uint32_t>(v);
}

void read_x(const char* key, std::int32_t* value, const char* suffix) {
  if (value == nullptr) return;
  // The bits pass through unsigned form: -1 is written as ffffffff and reads back as -1. If
  // nothing is read, u still holds the old value.
  std::uint32_t u = static_cast<std::uint32_t>(*value);
  read_x(key, &u, suffix);
  *value = static_cast<std::int32_t>(u);
}

void read_c(const char* key, std::uint32_t* colour, const char* suffix) {
  read_x(key, colour, suffix);
}

void read_g(const char* key, double* value, const char* suffix) {
  if (key == nullptr || value == nullptr) return;
  if (Writing(key)) {
    char buf[40];
    // "%g" keeps six significant digits, so 1234567 is written as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", *value);
    Append(key, buf, suffix);
    return;
  }
  const char* at = ValueAfter(key);
  if (at == nullptr) return;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(at, &end);
  // Overflow keeps the old value, but an underflow such as 1e-400 is accepted as zero or a tiny
  // number.
  if (end == at || !std::isfinite(v) || (errno == ERANGE && std::fabs(v) >= 1)) return;
  *value = v;
}

void read_s(const char* key, std::string* text, std::size_t limit) {
  if (key == nullptr || text == nullptr) return;
  if (Writing(key)) {
    std::string& out = *g_exchange.text.out;
    out += key;
    if (text->empty()) {
      out += "{length=0\n}";
      return;
    }
    // Each line of the text gets a ">" in front, which shields it from the key search. "ab" and
    // "cd" on two lines give length=5, then ">ab" and ">cd".
    out += "{length=" + std::to_string(text->size()) + ", text=\n";
    std::size_t from = 0;
    for (;;) {
      const std::size_t nl = text->find('\n', from);
      out += '>';
      out.append(*text, from, nl == std::string::npos ? std::string::npos : nl - from);
      out += '\n';
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    out += "}, ";
    return;
  }
  const KvExchange& x = g_exchange;
  if (x.text.in == nullptr) return;
  const char* at = strstr_multi(x.text.in, key, x.text.base_depth);
  if (at == nullptr) return;  // a missing key keeps the text
  // Once the key is found the old text is gone: a length that is missing, unreadable, zero or
  // negative leaves it empty.
  text->clear();
  at += std::strlen(key);
  const char* len = strstr_multi(at, "length=");
  long long n = 0;
  if (len == nullptr ||
      !ParseWhole(len + 7, 10, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                  &n) ||
      n <= 0)
    return;
  const char* t = std::strstr(len, "text=");
  if (t == nullptr) return;
  const char* line = std::strchr(t, '>');
  bool first = true;
  // The length is not used to cut the text; the run of ">" lines decides where it ends. Line
  // breaks are put back between lines, not after the last.
  while (line != nullptr && *line == '>') {
    const char* nl = std::strchr(line, '\n');
    const std::size_t size = nl ? static_cast<std::size_t>(nl - line - 1) : std::strlen(line + 1);
    if (!first) *text += '\n';
    text->append(line + 1, size);
    first = false;
    if (limit != 0 && text->size() >= limit) break;
    line = nl ? nl + 1 : nullptr;
  }
  // The last line taken may overshoot: with limit 4, "ab" and "cd" join to 5 characters and the
  // "d" is cut off.
  if (limit != 0 && text->size() > limit) text->resize(limit);
}

void read_s_null(const char* key) {
  // A length of -1 marks a null text; read_s turns it into an empty one, just as it does length 0.
  if (Writing(key)) *g_exchange.text.out += std::string(key) + "{length=-1\n}";
}

void kv_newline() {
  if (g_exchange.direction == 0 && g_exchange.text.out) *g_exchange.text.out += '\n';
}

const char* TextCopy::TextCopy_Set(const char* text) {
  // The old copy is released first, so pointers returned earlier are no longer valid after this
  // call. Null comes back for a null text and also when memory runs out.
  text_.reset();
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  text_.reset(new (std::nothrow) char[n]);
  if (text_) std::memcpy(text_.get(), text, n);
  return text_.get();
}
