/*
 * Checks the tab-separated text streams from both ends, with fields written by TabStreamOut_Class
 * and text parsed by TabStreamIn_Class, either in memory or in files under a zt::TestHome. Record
 * ties the two together: its one Xchg runs against either stream, so a single order of calls fixes
 * the layout for writing and reading. The remaining tests feed hand-made text with missing, extra
 * or mismatched groups. They pin the return codes: 0 for success, positive where the text runs
 * short or a token does not fit, negative for misuse, a failed open or broken brackets.
 */
#include "core/tab_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/test_home.h"

namespace {

// A record whose one serialiser both writes and reads it.
struct Record {
  std::int32_t count = 0;
  std::uint32_t flags = 0;
  double gain = 0.0;      // default form, six significant digits
  double offset = 0.0;    // "%.17g": exact
  double inner[2] = {0.0, 0.0};
  std::int32_t tail = 0;

  // The stream passed in decides whether the fields are read or overwritten, hence the non-const
  // references. Codes are ORed and later steps still run after a failure, so only 0 is meaningful:
  // a nonzero result cannot be traced back to one step.
  int Xchg(TabStream_Class& s) {
    int r = 0;
    r |= s.TabXchgLabel("count");
    r |= s.TabXchgInt(count);
    r |= s.TabXchgUInt(flags);
    r |= s.TableStreamDouble(gain);
    r |= s.TabXchgDouble(offset, "%.17g");
    r |= s.TabStream_GroupBegin("[inner", "]");
    r |= s.TabXchgDouble(inner[0], "%.17g");
    r |= s.TabXchgDouble(inner[1], "%.17g");
    r |= s.TabStream_GroupEnd();
    r |= s.TabXchgInt(tail);
    r |= s.TabStream_LineEnd();
    return r;
  }
};

Record TabStreamSample() {
  Record r;
  r.count = -42;
  // Above 2147483647, so this value survives only if the field is handled as unsigned throughout.
  r.flags = 4000000000u;
  r.gain = 1.0 / 3.0;
  r.offset = -2.718281828459045e-7;
  r.inner[0] = 6.02214076e23;
  // Since -0.0 == 0.0, the field comparison cannot notice a lost sign; the "-0" expected in
  // RecordTextLayout does.
  r.inner[1] = -0.0;
  r.tail = 7;
  return r;
}

// Takes a copy because Xchg is not const, which lets callers pass a const Record. The checks are
// EXPECT_EQ, as ASSERT_EQ cannot be used in a function that returns a value.
std::string Written(Record rec) {
  TabStreamOut_Class out;
  EXPECT_EQ(rec.Xchg(out), 0);
  std::string text;
  EXPECT_EQ(out.TabStream_TakeText(text), 0);
  return text;
}

void ExpectSameFields(const Record& got, const Record& want) {
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.flags, want.flags);
  // The default form keeps six significant digits.
  EXPECT_EQ(got.gain, std::strtod("0.333333", nullptr));
  // Seventeen significant digits bring a finite double back exactly, so plain equality is right
  // here, unlike for gain.
  EXPECT_EQ(got.offset, want.offset);
  EXPECT_EQ(got.inner[0], want.inner[0]);
  EXPECT_EQ(got.inner[1], want.inner[1]);
  EXPECT_EQ(got.tail, want.tail);
}

TEST(TabStream, WriterSeparatesFieldsByTabsAndEndsLines) {
  TabStreamOut_Class out;
  std::int32_t i = 3;
  double d = 2.5;
  out.TabXchgInt(i);
  out.TableStreamDouble(d);
  out.TabXchgLabel("x");
  out.TabStream_LineEnd();
  std::string text;
  ASSERT_EQ(out.TabStreamOut_TakeText(text), 0);
  // Tabs stand between fields only: none before the first and none between the last field and the
  // newline.
  EXPECT_EQ(text, "3\t2.5\tx\n");
}

TEST(TabStream, RecordTextLayout) {
  Record r = TabStreamSample();
  // -0.375 and 6.5e20 are exact in binary, so "%.17g" prints them short and the expected text
  // stays readable.
  r.offset = -0.375;
  r.inner[0] = 6.5e20;
  EXPECT_EQ(Written(r),
            "count\t-42\t4000000000\t0.333333\t-0.375\t"
            "[inner\t6.5e+20\t-0\t]\t7\n");
}

TEST(TabStream, RecordReadsBackFromMemory) {
  const Record want = TabStreamSample();
  TabStreamIn_Class in;
  ASSERT_EQ(in.TabStreamIn_OpenText(Written(want)), 0);
  // Starts from the defaults, so a field the reader passed over would show up as 0 in the
  // comparison.
  Record got;
  EXPECT_EQ(got.Xchg(in), 0);
  ExpectSameFields(got, want);
}

TEST(TabStream, RecordReadsBackFromAFile) {
  zt::TestHome home;
  const std::string path = home.file("table.txt");
  Record want = TabStreamSample();
  {
    TabStreamOut_Class out;
    ASSERT_EQ(out.TabStream_OpenS(path), 0);
    EXPECT_EQ(want.Xchg(out), 0);
    // A second record makes the reader prove that Xchg leaves it at the start of the following
    // line.
    EXPECT_EQ(want.Xchg(out), 0);
    EXPECT_EQ(out.TabStream_Close(), 0);
  }
  TabStreamIn_Class in(path);
  for (int line = 0; line < 2; ++line) {
    Record got;
    EXPECT_EQ(got.Xchg(in), 0);
    ExpectSameFields(got, want);
  }
  EXPECT_EQ(in.TabStream_IsOpen(), 1);  // at the end
  EXPECT_EQ(in.TabStream_Close(), 0);
  EXPECT_EQ(in.TabStream_IsOpen(), -1);
}

TEST(TabStream, GroupTheTextLacksKeepsValuesAndTheNextGroupIsFound) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("[outer\t1\t]\t[next\t2\t]\n");
  std::int32_t a = 0, b = -1, c = -1, d = 0;
  EXPECT_EQ(in.TabStream_GroupBegin("[outer", "]"), 0);
  EXPECT_EQ(in.TabXchgInt(a), 0);
  // The next token is the "]" of [outer, so this group is absent. Begin still succeeds, and reads
  // inside it return 0 and leave their variables at -1.
  EXPECT_EQ(in.TabStream_GroupBegin("[added", "]"), 0);  // a newer reader's group
  EXPECT_EQ(in.TabXchgInt(b), 0);
  EXPECT_EQ(in.TabStream_GroupBegin("(deeper", ")"), 0);
  EXPECT_EQ(in.TabXchgInt(c), 0);
  // Absent groups need their own ends too: these three close (deeper, [added and [outer in turn.
  // One end too few would leave the reader inside [outer when [next is requested.
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(in.TabStream_GroupBegin("[next", "]"), 0);
  EXPECT_EQ(in.TabXchgInt(d), 0);
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, 2);
}

TEST(TabStream, GroupsAnOlderWriterLeftOutBeforeAKnownGroupOrAtTheEnd) {
  // Written with groups a and c; read by a reader that knows a, b, c and d.
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("[a\t1\t]\t[c\t3\t]\n");
  std::int32_t a = 0, b = -1, c = 0, d = -1;
  auto group = [&in](const char* open, std::int32_t& v) {
    int r = in.TabStream_GroupBegin(open, "]");
    r |= in.TabXchgInt(v);
    r |= in.TabStream_GroupEnd();
    return r;
  };
  EXPECT_EQ(group("[a", a), 0);
  // The reader meets [c while looking for [b and must leave it unread, or the following call could
  // not fetch 3.
  EXPECT_EQ(group("[b", b), 0);
  EXPECT_EQ(group("[c", c), 0);
  EXPECT_EQ(group("[d", d), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(d, -1);
}

TEST(TabStream, ExtraTrailingFieldInAGroupIsSkipped) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("[g\t1\t2\t99\t(sub\tx\t)\t]\t5\n");
  std::int32_t a = 0, b = 0, after = 0;
  EXPECT_EQ(in.TabStream_GroupBegin("[g", "]"), 0);
  EXPECT_EQ(in.TabXchgInt(a), 0);
  EXPECT_EQ(in.TabXchgInt(b), 0);
  // Skips 99 and the whole (sub group. The nested ")" must not be taken for the end of [g, or the
  // next read would not give 5.
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(in.TabXchgInt(after), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(after, 5);
}

TEST(TabStream, GroupLackingItsLastFieldsEndsEarly) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("[g\t1\t]\t5\n");
  std::int32_t a = 0, b = -1, c = -1, after = 0;
  EXPECT_EQ(in.TabStream_GroupBegin("g", ""), 0);  // normalised to "[g" and "]"
  EXPECT_EQ(in.TabXchgInt(a), 0);
  // The first read past the last field reports 1 and the one after it 0; both keep the old value.
  // A caller that looks only at the last code would miss the shortage.
  EXPECT_EQ(in.TabXchgInt(b), 1);
  EXPECT_EQ(in.TabXchgInt(c), 0);
  EXPECT_EQ(in.TabStream_GroupEnd(), 0);
  EXPECT_EQ(in.TabXchgInt(after), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(after, 5);
}

TEST(TabStream, UnknownGroupsBeforeAValueAreSkipped) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("{new\t1\t[deep\t2\t]\t}\t<more\t>\t8\n");
  double v = 0.0;
  // Passes over {new with [deep nested in it, then the empty <more group, before it reaches 8.
  EXPECT_EQ(in.TableStreamDouble(v), 0);
  EXPECT_EQ(v, 8.0);
}

TEST(TabStream, MismatchedClosingBracketsAreReported) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("[g\t1\t)\n");
  std::int32_t a = 0;
  ASSERT_EQ(in.TabStream_GroupBegin("[g", "]"), 0);
  EXPECT_EQ(in.TabXchgInt(a), 0);
  EXPECT_EQ(in.TabStream_GroupEnd(), -5);

  // Opening new text on the same object drops the group left over from the failed end above.
  in.TabStreamIn_OpenText("]\t1\n");
  EXPECT_EQ(in.TabXchgInt(a), -5);
  in.TabStreamIn_OpenText("]\t1\n");
  EXPECT_EQ(in.TabStream_GroupBegin("[g", "]"), -5);

  in.TabStreamIn_OpenText("[outer\t)\n");
  ASSERT_EQ(in.TabStream_GroupBegin("[outer", "]"), 0);
  // A wrong bracket met inside an open group gives -6, whereas the same call at the top level gave
  // -5.
  EXPECT_EQ(in.TabStream_GroupBegin("[inner", "]"), -6);
  EXPECT_GT(in.TabStream_GroupEnd(), 0);  // the stray bracket is gone: end of text
}

TEST(TabStream, GroupEndWithoutAGroupOrStream) {
  TabStreamIn_Class in;
  EXPECT_EQ(in.TabStream_GroupEnd(), -1);
  in.TabStreamIn_OpenText("1\n");
  // With text open but no group begun the code is -2; without a stream it was -1. A fresh writer
  // counts as open, since it writes to memory until a file is named.
  EXPECT_EQ(in.TabStream_GroupEnd(), -2);
  TabStreamOut_Class out;
  EXPECT_EQ(out.TabStream_GroupEnd(), -2);
  TabStream_Class none;
  std::int32_t v = 5;
  EXPECT_EQ(none.TabXchgInt(v), -1);
  EXPECT_EQ(none.TabStream_IsOpen(), -1);
  EXPECT_EQ(none.TabStream_Open("x"), -1);
}

TEST(TabStream, MissingFileOpensButTheFirstReadFails) {
  zt::TestHome home;
  TabStreamIn_Class in;
  // Opening does not report a missing file; the caller learns of it at the first read. An empty or
  // null name is refused at once with -2.
  EXPECT_EQ(in.TabStreamIn_Open(home.file("absent.txt").c_str()), 0);
  std::int32_t v = 17;
  EXPECT_GT(in.TabXchgInt(v), 0);
  EXPECT_EQ(v, 17);
  EXPECT_EQ(in.TabStream_GroupBegin("[g", "]"), -3);
  EXPECT_EQ(in.TabStreamIn_Open(""), -2);
  EXPECT_EQ(in.TabStreamIn_Open(nullptr), -2);
}

TEST(TabStream, TokenThatDoesNotFitKeepsTheValue) {
  const struct {
    const char* text;
  } cases[] = {{"abc"}, {"2.5"}, {"3000000000"}, {"-1"}, {"12x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TabStreamIn_Class in;
    in.TabStreamIn_OpenText(c.text);
    std::int32_t i = 9;
    std::uint32_t u = 9;
    // "-1" is a good signed number and fails only as unsigned, so that case takes the other call.
    // The rest fail as signed: not a number, a fraction, above 2147483647, or trailing characters.
    const int r = std::string(c.text) == "-1" ? in.TabXchgUInt(u) : in.TabXchgInt(i);
    EXPECT_GT(r, 0);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(u, 9u);
  }
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("");
  double d = 1.5;
  EXPECT_GT(in.TableStreamDouble(d), 0);
  EXPECT_EQ(d, 1.5);
}

TEST(TabStream, TakeTextTwiceGivesTheWholeTextBothTimes) {
  TabStreamOut_Class out;
  std::int32_t v = 1;
  out.TabXchgInt(v);
  std::string first, second = "old";
  EXPECT_EQ(out.TabStreamOut_TakeText(first), 0);
  // Taking the text does not end the stream: the next field is appended after a tab, and "old" is
  // replaced, not extended.
  v = 2;
  out.TabXchgInt(v);
  EXPECT_EQ(out.TabStreamOut_TakeText(second), 0);
  EXPECT_EQ(first, "1");
  EXPECT_EQ(second, "1\t2");
}

TEST(TabStream, RewindToZeroStartsTheTextAgain) {
  TabStreamOut_Class out;
  std::int32_t v = 12345;
  out.TabXchgInt(v);
  out.TabStream_LineEnd();
  // The earlier text is dropped, not overwritten in place: "7" is followed by no "2345" and
  // preceded by no separator.
  EXPECT_EQ(out.TabStream_Rewind(0), 0);
  v = 7;
  out.TabXchgInt(v);
  std::string text;
  out.TabStream_TakeText(text);
  EXPECT_EQ(text, "7");
}

TEST(TabStream, WriterOnAFileCannotTakeText) {
  zt::TestHome home;
  TabStreamOut_Class out;
  ASSERT_EQ(out.TabStream_Open(home.file("t.txt").c_str()), 0);
  std::string text = "x";
  EXPECT_EQ(out.TabStream_TakeText(text), -1);
  // The output string is cleared even though the call fails.
  EXPECT_EQ(text, "");
}

TEST(TabStream, WriterOnAFileThatCannotBeMadeSaysSo) {
  zt::TestHome home;
  TabStreamOut_Class out;
  // Unlike the reader, the writer reports the failure on opening, and later writes keep returning
  // -1.
  EXPECT_EQ(out.TabStream_Open(home.file("no/such/folder/t.txt").c_str()), -1);
  std::int32_t v = 1;
  EXPECT_EQ(out.TabXchgInt(v), -1);
  EXPECT_EQ(out.TabStream_Open(""), -2);
}

TEST(TabStream, SkipLinePassesOverTheRestOfALine) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText("name\tvalue\tunit\n4\t5\n");
  // On a reader this call discards whatever is left of the line, here three fields that were never
  // read.
  EXPECT_EQ(in.TabStream_LineEnd(), 0);
  std::int32_t a = 0, b = 0;
  EXPECT_EQ(in.TabXchgInt(a), 0);
  EXPECT_EQ(in.TabXchgInt(b), 0);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
}

}  // namespace
