// The tab-separated table stream: tables of values as text, in files or in
// memory, with one set of calls for both directions. A record's serialiser
// calls the same exchange operations in the same order whether the stream
// reads or writes; the variant (TabStreamIn_Class or TabStreamOut_Class)
// decides the direction.
//
// Text format: the writer separates the fields of a line by one tab and ends
// a line with one newline; the reader takes any run of blanks, tabs and line
// ends as one separator (no quoting, no escaping: a text field has no white
// space). A token that begins with '(', '<', '[' or '{' opens a group, one
// that begins with ')', '>', ']' or '}' closes the innermost one. A reader
// skips groups it does not ask for and leaves the values of groups and
// trailing fields that the text lacks unchanged, so records can grow without
// breaking older files or older readers.
//
// Results: 0 success; -1 no stream of the needed direction; -2 no name, or no
// open group; -3 input failed; -4 input failed before a skip; -5 a closing
// bracket that matches no open group; -6 a closing bracket that does not close
// the innermost group; a positive value is the stream's error state (end of
// text, a token that does not fit the type, a failed write), or 1 from a group
// that ended early. A value that fails to be read keeps its earlier content.
#pragma once
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class TabStream_Class {
 public:
  TabStream_Class() = default;
  virtual ~TabStream_Class();
  TabStream_Class(const TabStream_Class&) = delete;
  TabStream_Class& operator=(const TabStream_Class&) = delete;

  // Deletes the owned streams (closing their files), detaches input and
  // output, field counter 0.
  virtual void TabStream_Reset();
  virtual int TabStream_Open(const char* name);
  virtual int TabStream_Close();
  virtual int TabStream_TakeText(std::string& out);
  virtual int TabStream_Rewind(std::int64_t position);
  // Base: 0 when a stream is attached, else -1. Reader: 1 at the end of the
  // input, 0 before it, -1 without input.
  virtual int TabStream_IsOpen();
  virtual int TabStream_GroupBegin(const char* opening, const char* closing);
  virtual int TabStream_GroupEnd();
  // Reader: skips the rest of the line. Writer: ends the line.
  virtual int TabStream_LineEnd();
  int TabStream_OpenS(const std::string& name) { return TabStream_Open(name.c_str()); }

  // Exchange operations: an attached input reads, else an attached output
  // writes, else -1.
  int TabXchgInt(std::int32_t& value);
  int TabXchgUInt(std::uint32_t& value);
  // Written with the printf format when it is not empty, else as "%g".
  int TabXchgDouble(double& value, const char* format);
  // The stream's default form: at most six significant digits ("%g").
  int TableStreamDouble(double& value);
  // Labels (column names) are written as fields; reading one consumes a
  // token without comparing it.
  int TabXchgString(const std::string& label);
  int TabXchgLabel(const char* label);

 protected:
  // The closing character that partners an opening bracket, or 0.
  static char PartnerOf(char opening);
  static bool IsOpening(char c);
  static bool IsClosing(char c);

  // Reader steps shared by the exchange operations.
  int TabStreamIn_CheckGroup();
  int TabStreamIn_SkipGroup();
  int InputErrorState() const;
  // Reads the next token; false at the end of the text or on failure.
  bool ReadToken(std::string& token);
  // Writes one field: separator first unless it starts the line.
  int WriteField(const std::string& text);
  // The token of the next field to read. read is false when nothing was
  // read: the result then says why (0 inside a group the text lacks).
  int NextFieldToken(std::string& token, bool& read);
  // Marks the input failed for a token that doesn't fit its type.
  int RejectToken();
  // Reads the next field as a number of type T (the whole token must fit).
  template <typename T>
  int ReadNumber(T& value);

  std::istream* input_ = nullptr;                    // the stream read from
  std::unique_ptr<std::ifstream> ownedInFile_;       // a file opened for reading
  std::unique_ptr<std::istringstream> ownedInText_;  // a text read from memory
  std::ostream* output_ = nullptr;                   // the stream written to
  std::unique_ptr<std::ofstream> ownedOutFile_;      // a file opened for writing
  std::unique_ptr<std::ostringstream> ownedText_;    // the in-memory text written
  std::string separator_ = "\t";
  std::vector<std::string> groups_;  // closing tokens of the open groups, innermost last
  int fieldCount_ = 0;               // fields written on the current line
  int missingDepth_ = 0;             // > 0 while inside groups the text lacks
};

// Reads a table from a file or from a text in memory.
class TabStreamIn_Class final : public TabStream_Class {
 public:
  TabStreamIn_Class() = default;
  // Opens the file; a file that can't be opened makes the first read fail.
  explicit TabStreamIn_Class(const char* name) { TabStreamIn_Open(name); }
  explicit TabStreamIn_Class(const std::string& name) { TabStreamIn_OpenFileS(name); }

  int TabStream_Open(const char* name) override { return TabStreamIn_Open(name); }
  int TabStream_Close() override { return TabStreamIn_Close(); }
  int TabStream_IsOpen() override { return TabStreamIn_AtEnd(); }
  int TabStream_GroupBegin(const char* opening, const char* closing) override {
    return TabStreamIn_GroupBegin(opening, closing);
  }
  int TabStream_GroupEnd() override { return TabStreamIn_GroupEnd(); }
  int TabStream_LineEnd() override { return TabStreamIn_SkipLine(); }

  // -2 for no name; 0 otherwise (also when the file can't be opened: the
  // stream then stays attached in its failed state).
  int TabStreamIn_Open(const char* name);
  int TabStreamIn_OpenFileS(const std::string& name) { return TabStreamIn_Open(name.c_str()); }
  // Reads the given text instead of a file.
  int TabStreamIn_OpenText(const std::string& text);
  int TabStreamIn_Close();
  int TabStreamIn_AtEnd();
  int TabStreamIn_SkipLine();
  int TabStreamIn_GroupBegin(const char* opening, const char* closing);
  int TabStreamIn_GroupEnd();
  using TabStream_Class::TabStreamIn_CheckGroup;
  using TabStream_Class::TabStreamIn_SkipGroup;
};

// Writes a table into memory, or into a file after TabStream_Open.
class TabStreamOut_Class final : public TabStream_Class {
 public:
  TabStreamOut_Class() { TabStreamOut_NewText(); }

  int TabStream_Open(const char* name) override { return TabStreamOut_Open(name); }
  int TabStream_Close() override { return TabStreamOut_Close(); }
  int TabStream_TakeText(std::string& out) override { return TabStreamOut_TakeText(out); }
  int TabStream_Rewind(std::int64_t position) override { return TabStreamOut_Rewind(position); }
  int TabStream_GroupBegin(const char* opening, const char* closing) override {
    return TabStreamOut_GroupBegin(opening, closing);
  }
  int TabStream_GroupEnd() override { return TabStreamOut_GroupEnd(); }
  int TabStream_LineEnd() override { return TabStreamOut_NewLine(); }

  // -2 for no name, -1 when the file can't be created (nothing is attached
  // then), else 0. The file is written from the start.
  int TabStreamOut_Open(const char* name);
  // Closes the file; a positive result when writing or closing failed.
  int TabStreamOut_Close();
  // Copies everything written into memory so far into out (which is first
  // emptied) and keeps writing after it; -1 without an in-memory text.
  int TabStreamOut_TakeText(std::string& out);
  // Moves the write position; an in-memory text is cut there, and position 0
  // also restarts the line.
  int TabStreamOut_Rewind(std::int64_t position);
  // Attaches a fresh in-memory text.
  void TabStreamOut_NewText();
  int TabStreamOut_GroupBegin(const char* opening, const char* closing);
  int TabStreamOut_GroupEnd();
  int TabStreamOut_NewLine();
};
