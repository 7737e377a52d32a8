#include "core/tab_stream.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

#include "platform/paths.h"

namespace {

// std::from_chars over a whole token, with an optional leading '+'.
template <typename T>
bool ParseWhole(const std::string& token, T& out) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  T value{};
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return false;
  out = value;
  return true;
}

std::string Format(const char* format, double value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// TabStream_Class

TabStream_Class::~TabStream_Class() { TabStream_Class::TabStream_Reset(); }

void TabStream_Class::TabStream_Reset() {
  input_ = nullptr;
  output_ = nullptr;
  ownedInFile_.reset();  // closes the file
  ownedInText_.reset();
  ownedOutFile_.reset();
  ownedText_.reset();
  fieldCount_ = 0;
}

int TabStream_Class::TabStream_Open(const char*) { return -1; }
int TabStream_Class::TabStream_Close() { return -1; }

int TabStream_Class::TabStream_TakeText(std::string& out) {
  out.clear();
  return -1;
}

int TabStream_Class::TabStream_Rewind(std::int64_t) { return 0; }
int TabStream_Class::TabStream_IsOpen() { return input_ != nullptr || output_ != nullptr ? 0 : -1; }
int TabStream_Class::TabStream_GroupBegin(const char*, const char*) { return 0; }
int TabStream_Class::TabStream_GroupEnd() { return 0; }
int TabStream_Class::TabStream_LineEnd() { return 0; }

char TabStream_Class::PartnerOf(char opening) {
  switch (opening) {
    case '(': return ')';
    case '<': return '>';
    case '[': return ']';
    case '{': return '}';
    default: return '\0';
  }
}

bool TabStream_Class::IsOpening(char c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool TabStream_Class::IsClosing(char c) { return c == ')' || c == '>' || c == ']' || c == '}'; }

int TabStream_Class::InputErrorState() const {
  return input_ == nullptr ? -1 : static_cast<int>(input_->rdstate());
}

bool TabStream_Class::ReadToken(std::string& token) {
  return static_cast<bool>(*input_ >> token);
}

int TabStream_Class::RejectToken() {
  input_->setstate(std::ios::failbit);
  return InputErrorState();
}

int TabStream_Class::WriteField(const std::string& text) {
  if (fieldCount_ > 0) *output_ << separator_;
  *output_ << text;
  ++fieldCount_;
  return 0;
}

int TabStream_Class::TabStreamIn_SkipGroup() {
  if (missingDepth_ > 0) return -1;
  if (input_ == nullptr) return -2;
  if (groups_.empty()) return -3;
  if (input_->fail()) return -4;
  int depth = 1;
  std::string token;
  while (ReadToken(token)) {
    if (IsOpening(token[0])) {
      groups_.push_back(std::string(1, PartnerOf(token[0])));
      ++depth;
    } else if (IsClosing(token[0])) {
      if (token[0] != groups_.back()[0]) return -5;
      groups_.pop_back();
      if (--depth == 0) return 0;
    }
  }
  return InputErrorState();
}

int TabStream_Class::TabStreamIn_CheckGroup() {
  if (missingDepth_ > 0) return -1;
  if (input_ == nullptr) return -2;
  if (input_->fail()) return InputErrorState();
  // Groups a newer writer put where a value stands are skipped, however many.
  for (;;) {
    *input_ >> std::ws;
    const int next = input_->peek();
    if (next == std::char_traits<char>::eof()) {
      return 0;  // the read that follows reports the end of the text
    }
    const char c = static_cast<char>(next);
    if (IsOpening(c)) {
      std::string token;
      ReadToken(token);
      groups_.push_back(std::string(1, PartnerOf(c)));
      const int r = TabStreamIn_SkipGroup();
      if (r != 0) return r;
      continue;
    }
    if (IsClosing(c)) {
      if (groups_.empty() || c != groups_.back()[0]) return -5;
      // The group ended before all its fields were read: the rest of it
      // keeps the reader's values.
      std::string token;
      ReadToken(token);
      groups_.pop_back();
      missingDepth_ = 1;
      return 1;
    }
    return 0;
  }
}

int TabStream_Class::NextFieldToken(std::string& token, bool& read) {
  read = false;
  if (missingDepth_ > 0) return 0;
  const int r = TabStreamIn_CheckGroup();
  if (r != 0) return r;
  if (!ReadToken(token)) return InputErrorState();
  read = true;
  return 0;
}

template <typename T>
int TabStream_Class::ReadNumber(T& value) {
  std::string token;
  bool read = false;
  const int r = NextFieldToken(token, read);
  if (!read) return r;
  return ParseWhole(token, value) ? 0 : RejectToken();
}

int TabStream_Class::TabXchgInt(std::int32_t& value) {
  if (input_ != nullptr) return ReadNumber(value);
  if (output_ != nullptr) return WriteField(std::to_string(value));
  return -1;
}

int TabStream_Class::TabXchgUInt(std::uint32_t& value) {
  if (input_ != nullptr) return ReadNumber(value);
  if (output_ != nullptr) return WriteField(std::to_string(value));
  return -1;
}

int TabStream_Class::TabXchgDouble(double& value, const char* format) {
  if (input_ != nullptr) return ReadNumber(value);
  if (output_ != nullptr) {
    return WriteField(Format(format != nullptr && *format != '\0' ? format : "%g", value));
  }
  return -1;
}

int TabStream_Class::TableStreamDouble(double& value) { return TabXchgDouble(value, nullptr); }

int TabStream_Class::TabXchgString(const std::string& label) {
  if (input_ != nullptr) {
    std::string token;
    bool read = false;
    return NextFieldToken(token, read);
  }
  if (output_ != nullptr) return WriteField(label);
  return -1;
}

int TabStream_Class::TabXchgLabel(const char* label) {
  return TabXchgString(label != nullptr ? std::string(label) : std::string());
}

// ---------------------------------------------------------------------------
// TabStreamIn_Class

int TabStreamIn_Class::TabStreamIn_Open(const char* name) {
  if (name == nullptr || *name == '\0') return -2;
  TabStream_Reset();
  ownedInFile_ = std::make_unique<std::ifstream>(platform::ResolvePath(name), std::ios::in | std::ios::binary);
  input_ = ownedInFile_.get();
  missingDepth_ = 0;
  fieldCount_ = 0;
  groups_.clear();
  return 0;
}

int TabStreamIn_Class::TabStreamIn_OpenText(const std::string& text) {
  TabStream_Reset();
  ownedInText_ = std::make_unique<std::istringstream>(text);
  input_ = ownedInText_.get();
  missingDepth_ = 0;
  fieldCount_ = 0;
  groups_.clear();
  return 0;
}

int TabStreamIn_Class::TabStreamIn_Close() {
  if (ownedInFile_ && ownedInFile_->is_open()) ownedInFile_->close();
  TabStream_Reset();
  return 0;
}

int TabStreamIn_Class::TabStreamIn_AtEnd() {
  if (input_ == nullptr) return -1;
  return input_->peek() == std::char_traits<char>::eof() ? 1 : 0;
}

int TabStreamIn_Class::TabStreamIn_SkipLine() {
  if (input_ == nullptr) return -1;
  input_->ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return 0;
}

int TabStreamIn_Class::TabStreamIn_GroupBegin(const char* opening, const char* closing) {
  if (input_ == nullptr) return -1;
  if (missingDepth_ > 0) {
    ++missingDepth_;
    return 0;
  }
  if (input_->fail()) return -3;

  std::string open = opening != nullptr ? opening : "";
  if (open.empty() || !IsOpening(open[0])) open.insert(0, "[");
  const char partner = PartnerOf(open[0]);
  std::string close(1, partner);
  if (closing != nullptr && *closing != '\0') {
    if (closing[0] == partner) close = closing;
    else close += closing;
  }

  // Where the group would start: the reader comes back here when it isn't
  // in the text, so the values and groups that follow are still read.
  const std::streampos start = input_->tellg();
  if (start == std::streampos(-1)) {
    // At the end of the text (tellg fails once the end was seen): the group
    // was not written.
    input_->clear();
    missingDepth_ = 1;
    return 0;
  }
  auto absent = [&]() {
    input_->clear();
    input_->seekg(start);
    missingDepth_ = 1;
    return 0;
  };

  std::string token;
  for (;;) {
    if (!ReadToken(token)) {
      if (input_->bad()) return InputErrorState();
      return absent();  // an older writer ended before this group
    }
    if (token == open) {
      groups_.push_back(close);
      return 0;
    }
    if (IsOpening(token[0])) {
      // A group this reader doesn't know: pass over it and look further.
      groups_.push_back(std::string(1, PartnerOf(token[0])));
      const int r = TabStreamIn_SkipGroup();
      if (r != 0) return r;
      continue;
    }
    if (IsClosing(token[0])) {
      if (groups_.empty()) return -5;
      if (token[0] != groups_.back()[0]) return -6;
    }
    // The enclosing group ends or a value follows: the wanted group isn't here.
    return absent();
  }
}

int TabStreamIn_Class::TabStreamIn_GroupEnd() {
  if (input_ == nullptr) return -1;
  if (missingDepth_ > 0) {
    --missingDepth_;
    return 0;
  }
  if (groups_.empty()) return -2;
  if (input_->fail()) return -3;
  std::string token;
  while (ReadToken(token)) {
    if (IsOpening(token[0])) {
      groups_.push_back(std::string(1, PartnerOf(token[0])));
      const int r = TabStreamIn_SkipGroup();
      if (r != 0) return r;
    } else if (IsClosing(token[0])) {
      if (token[0] != groups_.back()[0]) return -5;
      groups_.pop_back();
      missingDepth_ = 0;
      return 0;
    }
    // Fields this reader didn't ask for are passed over.
  }
  return InputErrorState();
}

// ---------------------------------------------------------------------------
// TabStreamOut_Class

void TabStreamOut_Class::TabStreamOut_NewText() {
  TabStream_Reset();
  // ate: a text cut by a rewind is written on at its end.
  ownedText_ = std::make_unique<std::ostringstream>(std::ios::out | std::ios::ate);
  output_ = ownedText_.get();
  fieldCount_ = 0;
  missingDepth_ = 0;
  groups_.clear();
}

int TabStreamOut_Class::TabStreamOut_Open(const char* name) {
  if (name == nullptr || *name == '\0') return -2;
  TabStream_Reset();
  fieldCount_ = 0;
  missingDepth_ = 0;
  groups_.clear();
  auto file = std::make_unique<std::ofstream>(platform::ResolvePath(name), std::ios::out | std::ios::trunc | std::ios::binary);
  // Writing on into a file that could not be made would lose the table unseen.
  if (!file->is_open()) return -1;
  ownedOutFile_ = std::move(file);
  output_ = ownedOutFile_.get();
  return 0;
}

int TabStreamOut_Class::TabStreamOut_Close() {
  int result = 0;
  if (ownedOutFile_) {
    if (ownedOutFile_->is_open()) ownedOutFile_->close();
    result = static_cast<int>(ownedOutFile_->rdstate());
  }
  TabStream_Reset();
  return result;
}

int TabStreamOut_Class::TabStreamOut_TakeText(std::string& out) {
  out.clear();
  if (!ownedText_) return -1;
  try {
    out = ownedText_->str();
  } catch (const std::exception&) {
    out.clear();
    return -3;
  }
  return 0;
}

int TabStreamOut_Class::TabStreamOut_Rewind(std::int64_t position) {
  if (output_ == nullptr) return -1;
  if (position < 0) position = 0;
  if (ownedText_ && output_ == ownedText_.get()) {
    // Cut the text there, so that what is taken later holds only what was
    // written before the position and after the rewind.
    std::string text = ownedText_->str();
    if (static_cast<std::uint64_t>(position) < text.size()) {
      text.resize(static_cast<std::size_t>(position));
      ownedText_->str(text);
    }
  } else {
    output_->seekp(static_cast<std::streamoff>(position));
  }
  if (position == 0) fieldCount_ = 0;
  return 0;
}

int TabStreamOut_Class::TabStreamOut_GroupBegin(const char* opening, const char* closing) {
  if (output_ == nullptr) return -1;
  const std::string open = opening != nullptr ? opening : "";
  std::string close = closing != nullptr ? closing : "";
  // A group without a closing token could never be read back: close it with
  // the partner of its bracket.
  if (close.empty() && !open.empty() && IsOpening(open[0])) close.assign(1, PartnerOf(open[0]));
  WriteField(open);
  groups_.push_back(close);
  return 0;
}

int TabStreamOut_Class::TabStreamOut_GroupEnd() {
  if (output_ == nullptr) return -1;
  if (groups_.empty()) return -2;
  // The closing token always stands apart, even at the start of a line.
  *output_ << separator_ << groups_.back();
  groups_.pop_back();
  return 0;
}

int TabStreamOut_Class::TabStreamOut_NewLine() {
  if (output_ == nullptr) return -1;
  *output_ << '\n';
  output_->flush();
  fieldCount_ = 0;
  return 0;
}
