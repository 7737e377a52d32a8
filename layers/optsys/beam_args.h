// The argument list of a beam-path command, read item by item. The general
// argument functions find a key anywhere in the text, so a file name holding
// "start" would run "start" and "length=" would be found inside
// "focallength="; here a flag counts only as a whole item ("start", or
// "start=..."), and a key only at the start of an item ("cx=5").
#pragma once

#include <string>
#include <vector>

class BeamArgs {
 public:
  // The items of the running command line (none while no remote command
  // runs).
  BeamArgs();
  // The items of a given argument text (as written; matched without regard
  // to case).
  explicit BeamArgs(const std::string& text);

  // An item that is the word itself or begins with "word=".
  bool Flag(const char* word) const;
  // An item that begins with key (key ends in "=").
  bool Has(const char* key) const;
  // The number after the key of the first item that begins with it, read as
  // atof and atoi read (no digits: 0); false and out untouched when absent.
  bool Double(const char* key, double& out) const;
  bool Int(const char* key, int& out) const;
  // The text after the key, as written (quotes around it removed).
  bool Text(const char* key, std::string& out) const;

 private:
  const std::string* Find(const char* key, std::size_t* item) const;
  std::vector<std::string> lower_;
  std::vector<std::string> written_;
};
