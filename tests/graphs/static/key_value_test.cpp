// Key=value storage: the text form, the depth rules of the key lookup and
// the field operations, each read back.
#include <gtest/gtest.h>

#include "graphs/static/key_value.h"

namespace {

// A small object with one field of every kind.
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

TEST(KeyValue, AnIntAndADoubleAreWrittenAsKeyValueAndComma) {
  struct Two : StaticGraphObject {
    int FieldList(int direction, KvText t) override {
      KvBegin(direction, t);
      std::int32_t id = 7;
      double base = 2.5;
      read_i("id=", &id);
      read_g("base=", &base);
      return 0;
    }
  } two;
  std::string out;
  ASSERT_EQ(two.FileRW(0, nullptr, out), 0);
  EXPECT_EQ(out, "id=7, base=2.5, ");
}

}  // namespace
