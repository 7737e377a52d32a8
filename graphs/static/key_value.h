// Key=value storage of static graph objects. Every object of a static graph
// document (elements, scheme sets, curve styles, style schemes) lists its
// fields once, in its field list, and the same list writes and reads them,
// switched by a direction (0 writes, anything else reads). The text is
// nested: an entry is the key (ending in "="), the value and ", "; a member
// object is its key, "{", its own entries and "}, "; a text value is
// key{length=N, text=\n>line\n>line\n}, . Readers ignore line structure except
// in text values, and find a key only at the depth of the object being read.
//
// Writers append to a growable text: nothing is ever cut. Readers never
// change a field whose key is missing or whose value does not fit it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SchemeSet;

// The text an exchange works on: writing appends to `out`, reading parses
// `in`. Exactly one of them is set.
struct KvText {
  std::string* out = nullptr;
  const char* in = nullptr;
  int base_depth = 0;  // depth at which `in` starts (1 for a text without braces)
  bool empty() const { return out == nullptr && in == nullptr; }
};

// The root of every object kept as key=value text.
class StaticGraphObject {
 public:
  StaticGraphObject() = default;
  StaticGraphObject(const StaticGraphObject&) = default;
  StaticGraphObject& operator=(const StaticGraphObject&) = default;
  virtual ~StaticGraphObject() = default;

  // Boxes titled "Scheme Message" unless a title is given; task-modal, or
  // system-modal when the flag is set.
  virtual int ShowInfo(const char* text, int system_modal, const char* title);
  virtual int ShowError(const char* text, int system_modal, const char* title);
  // The field list: writes (direction 0) or reads the object's keys.
  virtual int FieldList(int direction, KvText text);
  // The scheme set that governs the object's schemes (none for the root).
  virtual SchemeSet* GoverningSchemeSet() { return nullptr; }

  // Writes the object under `key` ("key{...}, "), or its entries alone
  // without a key; reads the block under `key` (at the outermost depth), or
  // the whole text. -2 for no text, -3 for a key that is not there.
  int FileRW(int direction, const char* key, KvText text);
  int FileRW(int direction, const char* key, std::string& text);        // writes
  int FileRW(int direction, const char* key, const std::string& text);  // reads

  StaticGraphObject* owner = nullptr;
};

// The exchange state the field operations work on (one per process: the
// static graphs belong to the user-interface thread).
struct KvExchange {
  int direction = 0;
  KvText text;
};
KvExchange& CurrentKvExchange();
// Sets the state for a field list (its first step).
void KvBegin(int direction, KvText text);
// The debugging level: when non-zero, FileRW logs its start, middle and end.
extern int StaticGraphDebugLevel;

// The first occurrence of key that stands at depth 1 (counting braces line
// by line from the start of text); lines of text values are never searched.
// Null for a null or empty key or text.
const char* strstr_multi(const char* text, const char* key);
const char* strstr_multi(const char* text, const char* key, int base_depth);

// Field operations on the current exchange. Each does nothing without a
// current text or key; a missing key, or a value out of range, leaves the
// value as it was.
void read_i(const char* key, std::int32_t* value, const char* suffix = nullptr);
void read_x(const char* key, std::int32_t* value, const char* suffix = nullptr);
void read_x(const char* key, std::uint32_t* value, const char* suffix = nullptr);
void read_c(const char* key, std::uint32_t* colour, const char* suffix = nullptr);
void read_g(const char* key, double* value, const char* suffix = nullptr);
// A text value; `limit` characters at most are kept when reading (0: all).
void read_s(const char* key, std::string* text, std::size_t limit = 0);
// A null text (written "{length=-1").
void read_s_null(const char* key);
// Appends a line break when writing.
void kv_newline();

// A heap copy of a text held by its owner (null when none).
class TextCopy {
 public:
  // Replaces the copy; null leaves none. Returns the new copy.
  const char* TextCopy_Set(const char* text);
  const char* get() const { return text_.get(); }

 private:
  std::unique_ptr<char[]> text_;
};
