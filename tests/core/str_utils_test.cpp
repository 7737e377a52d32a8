/*
 * Checks the string, path, line and file helpers. The pure text functions are compared with tables
 * of expected results, while the file tests write small files into a temporary TestHome and read
 * them back. Line reading depends on the stream position, so the order of the reads in those tests
 * matters.
 */
#include "core/str_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_home.h"

TEST(SplitPath, PartsAndFlagsTable) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* ext;
    // The sum of the parts found: 16 drive, 8 folder, 4 name, 2 extension. A full path gives 30,
    // and one without a name gives 26.
    int flags;
  } cases[] = {
      {"c:\\data\\run1.dat", "c:", "\\data\\", "run1", ".dat", 30},
      {"run1", "", "", "run1", "", 4},
      {"c:\\data\\.ini", "c:", "\\data\\", "", ".ini", 26},
      {"c:run.tar.gz", "c:", "", "run.tar", ".gz", 22},  // the last dot begins the extension
      {"\\a.b\\noext", "", "\\a.b\\", "noext", "", 12},   // a dot in a folder is not one
      {"/home/u/m.mod", "", "/home/u/", "m", ".mod", 14},  // the other separator too
      {"", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    // The outputs start with junk, so an absent part must be cleared and not just left alone.
    std::string d = "x", f = "x", n = "x", e = "x";
    EXPECT_EQ(SplitPath(c.path, &d, &f, &n, &e), c.flags) << c.path;
    EXPECT_EQ(d, c.drive) << c.path;
    EXPECT_EQ(f, c.folder) << c.path;
    EXPECT_EQ(n, c.name) << c.path;
    EXPECT_EQ(e, c.ext) << c.path;
  }
  std::string d = "x", n = "x";
  // A null path still clears the outputs that are given, and null outputs are skipped.
  EXPECT_EQ(SplitPath(nullptr, &d, nullptr, &n, nullptr), 0);
  EXPECT_EQ(d, "");
  EXPECT_EQ(n, "");
  std::string s;
  PathDirS(s, "c:\\data\\run1.dat");
  EXPECT_EQ(s, "c:\\data\\");
  PathNameS(s, "c:\\data\\run1.dat");
  EXPECT_EQ(s, "run1");
}

TEST(StrPrintf, LongTextComesBackWhole) {
  // 5000 characters are meant to exceed any small fixed formatting buffer; a cut would show as a
  // mismatch.
  const std::string text(5000, 'q');
  EXPECT_EQ(StrPrintf("%s", text.c_str()), text);
  std::string grown = "short";
  StrFormat(grown, "<%s|%d>", text.c_str(), 42);
  EXPECT_EQ(grown, "<" + text + "|42>");
  EXPECT_EQ(StrPrintfS(std::string("%d-%s"), 7, "x"), "7-x");
}

TEST(RMat4Format, FourLinesOfGeneralNumbers) {
  const double m[16] = {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, -2e-7, 0, 0, 0, 0, 123456789};
  // The numbers print with six significant digits as %g does, so 123456789 becomes 1.23457e+08.
  EXPECT_EQ(RMat4Format(m), "1, 0, 0, 0\n0, 0.5, 0, 0\n0, 0, -2e-07, 0\n0, 0, 0, 1.23457e+08\n");
}

TEST(StrConversions, BuffersNumbersAndResizing) {
  std::string s;
  EXPECT_STREQ(StrAssignC(s, "ab"), "ab");
  EXPECT_STREQ(StrAppendC(s, "cd"), "abcd");
  char buf[16] = "zz";
  EXPECT_EQ(StrCopyToBuf(nullptr, s), nullptr);
  // The order matters: the append needs the "zz" that the copy on the next line replaces.
  EXPECT_STREQ(StrCatToBuf(buf, s), "zzabcd");
  EXPECT_STREQ(StrCopyToBuf(buf, s), "abcd");
  EXPECT_EQ(StrToInt(std::string("  42abc")), 42);
  EXPECT_EQ(StrToInt(std::string("abc")), 0);
  EXPECT_DOUBLE_EQ(StrToDouble(std::string("2.5e3x")), 2500.0);
  EXPECT_EQ(StrResize(s, 6), 0);
  // The explicit length of 6 keeps the two zero bytes that resizing added; a plain literal would
  // end at the first of them.
  EXPECT_EQ(s, std::string("abcd\0\0", 6));
  EXPECT_EQ(StrLeft(std::string("abcdef"), 3), "abc");
  EXPECT_EQ(StrLeft(std::string("ab"), 3), "ab");
  std::string lines;
  StrAppendLine(lines, "one");
  StrAppendLine(lines, "two");
  // The line feed goes between lines, so neither the first nor the last line brings an extra one.
  EXPECT_EQ(lines, "one\ntwo");
  EXPECT_EQ(StrTextOrNull(std::string()), nullptr);
}

TEST(LineEnds, EveryLineEndBecomesCrLf) {
  // CR LF counts as one line end, but LF CR counts as two, which gives the empty line before "e".
  EXPECT_EQ(CrLfNormalize(std::string("a\rb\nc\r\nd\n\re")), "a\r\nb\r\nc\r\nd\r\n\r\ne");
  // RemoveCR deletes the CR without putting a line feed in its place, so "b\rc" joins up as "bc".
  EXPECT_EQ(RemoveCR(std::string("a\r\nb\rc")), "a\nbc");
}

TEST(LineEnds, TrimmingAndCuttingTheLineEnd) {
  EXPECT_EQ(StrTrimmed(" \t a b\r\n"), "a b");
  EXPECT_EQ(StrTrimmed(" \t\r\n"), "");
  EXPECT_EQ(StrTrimmed(""), "");
  char line[] = "a \r\n\n";
  StrRemoveLineEnd(line);
  // All trailing CR and LF characters go, but the space before them stays, unlike with StrTrimmed.
  EXPECT_STREQ(line, "a ");
  char bare[] = "\r\n";
  StrRemoveLineEnd(bare);
  EXPECT_STREQ(bare, "");
}

TEST(ReadLineS, ReadsALongLineInOneCall) {
  zt::TestHome home;
  const std::string longline(10000, 'x');
  zt::WriteFileBytes(home.file("long.txt"), longline + "\nshort\nlast");
  // Binary mode, so the bytes arrive as they were written.
  std::FILE* f = FileOpenS(home.file("long.txt"), "rb");
  ASSERT_NE(f, nullptr);
  std::string s;
  ASSERT_NE(ReadLineS(s, f), nullptr);
  EXPECT_EQ(s, longline + "\n");
  ASSERT_NE(ReadLineS(s, f), nullptr);
  EXPECT_EQ(s, "short\n");
  ASSERT_NE(ReadLineS(s, f), nullptr);
  EXPECT_EQ(s, "last");  // the last line without its line feed
  EXPECT_EQ(ReadLineS(s, f), nullptr);
  std::fclose(f);

  // A text stream reads a CR LF file with plain line feeds.
  zt::WriteFileBytes(home.file("crlf.txt"), longline + "\r\nnext\r\n");
  f = FileOpenS(home.file("crlf.txt"), "rt");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(ReadLineS(s, f), nullptr);
  EXPECT_EQ(s, longline + "\n");
  ASSERT_NE(ReadLineS(s, f), nullptr);
  EXPECT_EQ(s, "next\n");
  EXPECT_EQ(ReadLineS(s, f), nullptr);
  std::fclose(f);
}

TEST(StrReadLine, ReadsAtMostRoomMinusOne) {
  zt::TestHome home;
  zt::WriteFileBytes(home.file("t.txt"), "abcdefgh\n");
  std::FILE* f = FileOpenS(home.file("t.txt"), "rb");
  ASSERT_NE(f, nullptr);
  std::string s;
  // Room for 5 includes the terminator, so four characters are read. The rest of the line stays in
  // the stream for the next call.
  ASSERT_NE(StrReadLine(s, 5, f), nullptr);
  EXPECT_EQ(s, "abcd");
  ASSERT_NE(StrReadLine(s, 100, f), nullptr);
  EXPECT_EQ(s, "efgh\n");
  EXPECT_EQ(StrReadLine(s, 100, f), nullptr);
  std::fclose(f);
}

TEST(FileTests, WildcardsAndSizes) {
  zt::TestHome home;
  zt::WriteFileBytes(home.file("DTPT 1.dat"), "12345");
  zt::WriteFileBytes(home.file("noext"), "1");
  EXPECT_TRUE(FileExists((home.path() + "dtpt *.dat").c_str()));  // case ignored
  EXPECT_TRUE(FileExists((home.path() + "DTPT 1.dat").c_str()));
  EXPECT_FALSE(FileExists((home.path() + "*.mod").c_str()));
  EXPECT_TRUE(FileExists((home.path() + "noext.*").c_str()));  // "x.*" also matches "x"
  // The result is the size of the matching file, here the five bytes written above, or -1 when
  // nothing matches.
  EXPECT_EQ(FileFindFirst((home.path() + "dtpt ?.dat").c_str()), 5);
  EXPECT_EQ(FileFindFirst((home.path() + "nothing*").c_str()), -1);
  EXPECT_EQ(FileAccessible((home.path() + "noext").c_str()), 0);
  EXPECT_EQ(FileAccessible((home.path() + "missing").c_str()), -1);
  EXPECT_FALSE(FileExists(nullptr));
}

TEST(StrCopyCut, CutsToTheRoomAndAlwaysTerminates) {
  const struct {
    std::size_t room;
    const char* text;
    const char* expected;
  } cases[] = {
      {6, "abc", "abc"},        // fits
      {4, "abc", "abc"},        // exactly fits with its terminator
      {3, "abcdef", "ab"},      // cut to room - 1
      {1, "abcdef", ""},        // only the terminator fits
  };
  for (const auto& c : cases) {
    char buffer[8];
    // The filler makes a write beyond the room visible: the byte at index room must still be 'x'.
    // The largest room is 6, so that index stays inside the 8 bytes.
    std::memset(buffer, 'x', sizeof buffer);
    StrCopyCut(buffer, c.room, c.text);
    EXPECT_STREQ(buffer, c.expected) << c.room << " " << c.text;
    EXPECT_EQ(buffer[c.room], 'x') << "wrote past the room";
  }
  char untouched[2] = {'y', 'y'};
  // With no room, not even the terminator may be written.
  StrCopyCut(untouched, 0, "abc");
  EXPECT_EQ(untouched[0], 'y');
}
