/*
 * Splits a command's argument text into items once, at construction, and answers lookups from the
 * stored result. Each item is kept twice at the same index: in lower case for matching and as
 * written for returning text. Find does the prefix search that the value readers share, while Flag
 * compares whole words itself.
 */
#include "layers/optsys/beam_args.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/remote_state.h"
#include "remote/dde_args.h"

BeamArgs::BeamArgs() : BeamArgs(DDE_mode.load() != 0 ? DDE_ArgsCase : std::string()) {}

BeamArgs::BeamArgs(const std::string& text) {
  // Items end at commas outside quotes; blanks around an item are dropped.
  std::string item;
  // Holds the open quote character, or 0 outside quotes, so a comma in file="A,b.dat" does not
  // split the item and a ' inside "..." is plain text.
  char quote = 0;
  auto flush = [&] {
    TrimSpaces(item);
    // "key = value" reads as "key=value".
    if (const std::size_t eq = item.find('='); eq != std::string::npos) {
      std::size_t after = eq + 1;
      while (after < item.size() && (item[after] == ' ' || item[after] == '\t')) ++after;
      std::size_t before = eq;
      while (before > 0 && (item[before - 1] == ' ' || item[before - 1] == '\t')) --before;
      item = item.substr(0, before) + "=" + item.substr(after);
    }
    // Empty items, as from ",,", are dropped from both lists, which keeps their indices equal.
    if (!item.empty()) {
      std::string lower = item;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      lower_.push_back(lower);
      written_.push_back(item);
    }
    item.clear();
  };
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      flush();
      continue;
    }
    item += c;
  }
  // The last item has no comma after it and would be lost without this call.
  flush();
}

const std::string* BeamArgs::Find(const char* key, std::size_t* index) const {
  const std::size_t n = std::strlen(key);
  for (std::size_t i = 0; i < lower_.size(); ++i) {
    // The first match wins, so a repeated key takes its earliest value.
    if (lower_[i].compare(0, n, key) == 0) {
      if (index != nullptr) *index = i;
      return &lower_[i];
    }
  }
  return nullptr;
}

bool BeamArgs::Flag(const char* word) const {
  const std::size_t n = std::strlen(word);
  for (const std::string& item : lower_)
    if (item.compare(0, n, word) == 0 && (item.size() == n || item[n] == '=')) return true;
  return false;
}

bool BeamArgs::Has(const char* key) const { return Find(key, nullptr) != nullptr; }

bool BeamArgs::Double(const char* key, double& out) const {
  const std::string* item = Find(key, nullptr);
  if (item == nullptr) return false;
  out = std::atof(item->c_str() + std::strlen(key));
  return true;
}

bool BeamArgs::Int(const char* key, int& out) const {
  const std::string* item = Find(key, nullptr);
  if (item == nullptr) return false;
  out = ArgToInt(item->c_str() + std::strlen(key));
  return true;
}

bool BeamArgs::Text(const char* key, std::string& out) const {
  std::size_t i = 0;
  if (Find(key, &i) == nullptr) return false;
  // Lowering works byte by byte and keeps lengths, so the key's length also fits the written form.
  std::string value = written_[i].substr(std::strlen(key));
  TrimSpaces(value);
  // One matching pair of outer quotes comes off; a lone quote stays part of the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  out = value;
  return true;
}
