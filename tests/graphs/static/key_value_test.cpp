// Key=value storage: the text form, the depth rules of the key lookup and
// the field operations, each read back.
#include <gtest/gtest.h>

#include <cstring>

#include "graphs/static/key_value.h"

namespace {

// One field of every kind.
struct Fields : StaticGraphObject {
  std::int32_t id = 7;
  double base = 2.5;
  std::uint32_t colour = 0x02000000;
  std::string text;
  int FieldList(int direction, KvText t) override {
    KvBegin(direction, t);
    read_i("id=", &id);
    read_g("base=", &base);
    read_c("colour=", &colour);
    read_s("text=", &text);
    return 0;
  }
};

struct IdAndBase : StaticGraphObject {
  std::int32_t id = 7;
  double base = 2.5;
  int FieldList(int direction, KvText t) override {
    KvBegin(direction, t);
    read_i("id=", &id);
    read_g("base=", &base);
    return 0;
  }
};

TEST(KeyValue, AnIntAndADoubleAreWrittenAsKeyValueAndComma) {
  IdAndBase two;
  std::string out;
  ASSERT_EQ(two.FileRW(0, nullptr, out), 0);
  EXPECT_EQ(out, "id=7, base=2.5, ");
  out.clear();
  ASSERT_EQ(two.FileRW(0, "two=", out), 0);
  EXPECT_EQ(out, "two={id=7, base=2.5, }, ");
}

TEST(KeyValue, ValuesReadBackAsWrittenOrToSixDigits) {
  Fields f;
  f.base = 1234.5678;
  f.text = "ab\ncd";
  std::string out;
  f.FileRW(0, "f=", out);
  EXPECT_NE(out.find("colour=2000000, "), std::string::npos) << out;
  EXPECT_NE(out.find("text={length=5, text=\n>ab\n>cd\n}, "), std::string::npos) << out;
  Fields g;
  g.id = 0;
  g.colour = 0;
  ASSERT_EQ(g.FileRW(1, "f=", out), 0);
  EXPECT_EQ(g.id, 7);
  EXPECT_EQ(g.base, 1234.57);  // "%g" keeps six significant digits
  EXPECT_EQ(g.colour, 0x02000000u);
  EXPECT_EQ(g.text, "ab\ncd");
}

TEST(KeyValue, EmptyAndNullTextsHaveTheirShortForms) {
  Fields f;
  std::string out;
  f.FileRW(0, nullptr, out);
  EXPECT_NE(out.find("text={length=0\n}"), std::string::npos) << out;
  std::string null_form;
  KvBegin(0, KvText{&null_form, nullptr, 0});
  read_s_null("t=");
  EXPECT_EQ(null_form, "t={length=-1\n}");
  // Reading either leaves an empty text.
  Fields g;
  g.text = "old";
  g.FileRW(1, nullptr, std::string("text={length=-1\n}"));
  EXPECT_EQ(g.text, "");
}

struct LookupCase {
  const char* text;
  const char* key;
  int found_at;  // -1: not found
};

TEST(KeyValue, TheLookupSeesOnlyTheOutermostDepthAndMatchesSubstrings) {
  const LookupCase cases[] = {
      // a key that stands only inside a nested block is not found ...
      {"{a=1, sub={x=2, }, b=3, }", "x=", -1},
      // ... but the same key in a later sibling block at depth 1 is
      {"{a=1, sub={x=2, }, }, {x=5, }", "x=", 23},
      // a plain substring: "height=" matches inside "textheight="
      {"{textheight=3, height=4, }", "height=", 5},
      // lines of text values are never searched
      {"{t={length=3, text=\n>k=1\n}, k=2, }", "k=", 28},
      {"{a=1, }", "", -1},
      {"", "a=", -1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.key);
    const char* hit = strstr_multi(c.text, c.key);
    if (c.found_at < 0) {
      EXPECT_EQ(hit, nullptr);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit - c.text, c.found_at);
    }
  }
  EXPECT_EQ(strstr_multi(nullptr, "a="), nullptr);
  EXPECT_EQ(strstr_multi("{a=1}", nullptr), nullptr);
}

TEST(KeyValue, AMissingBlockOrTextIsReportedAndChangesNothing) {
  Fields f;
  f.id = 3;
  EXPECT_EQ(f.FileRW(1, "nothere=", std::string("{id=9, }")), -3);
  EXPECT_EQ(f.id, 3);
  EXPECT_EQ(f.FileRW(1, "f=", KvText{}), -2);
}

TEST(KeyValue, BadValuesLeaveTheFieldsAsTheyWere) {
  const char* const texts[] = {
      "id=99999999999, base=1e999, colour=123456789a, ",  // out of range
      "id=x, base=abc, colour=zz, ",                      // not numbers
      "id=, base=nan, colour=-5, ",                       // empty, not finite, signed
      "{{{{ id=1, ",                                      // unbalanced braces
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Fields f;
    f.text = "kept";
    f.FileRW(1, nullptr, std::string(text));
    EXPECT_EQ(f.id, 7);
    EXPECT_EQ(f.base, 2.5);
    EXPECT_EQ(f.colour, 0x02000000u);
    EXPECT_EQ(f.text, "kept");  // no "text=" key: the text stays
  }
}

TEST(KeyValue, NothingIsCutHoweverLongTheText) {
  Fields f;
  f.text = std::string(20000, 'x') + "\n" + std::string(5000, 'y');
  std::string out;
  f.FileRW(0, "f=", out);
  Fields g;
  g.FileRW(1, "f=", out);
  EXPECT_TRUE(g.text == f.text) << g.text.size();
}

TEST(KeyValue, TextCopyHoldsOneCopy) {
  TextCopy copy;
  const char* first = copy.TextCopy_Set("abc");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(copy.get(), "abc");
  EXPECT_EQ(copy.TextCopy_Set(nullptr), nullptr);
  EXPECT_EQ(copy.get(), nullptr);
}

}  // namespace
