// The user values: user1 and user2 of their own, the list from 3 on created
// with eleven zeros on first use and never grown by a setter.
#include "hardware/user_values/user_value_store.h"

#include <gtest/gtest.h>

namespace {

class UserValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { UserValueStore::ResetForTests(); }
  void TearDown() override { UserValueStore::ResetForTests(); }
};

TEST_F(UserValueStoreTest, ReadsUserOneTwoAndTheListByNumber) {
  UserValueStore::SetUser1(1.5);
  UserValueStore::SetUser2(-2.5);
  EXPECT_EQ(UserValueStore::Get(1), 1.5);
  EXPECT_EQ(UserValueStore::Get(2), -2.5);
  EXPECT_EQ(UserValueStore::Get(3), 0.0);  // no list yet
  EXPECT_EQ(UserValueStore::ListSize(), 0);
  UserValueStore::EnsureList();
  EXPECT_EQ(UserValueStore::ListSize(), 11);
  EXPECT_TRUE(UserValueStore::SetListEntry(3, 7.0, 4));
  EXPECT_EQ(UserValueStore::Get(3), 7.0);
  EXPECT_EQ(UserValueStore::Get(1), 1.5);  // entry 1 of the list is not user1's
  EXPECT_EQ(UserValueStore::Get(11), 0.0);
  EXPECT_EQ(UserValueStore::Get(-1), 0.0);
}

TEST_F(UserValueStoreTest, SettersNeverGrowTheList) {
  EXPECT_FALSE(UserValueStore::SetListEntry(3, 1.0, 4));  // no list
  UserValueStore::EnsureList();
  EXPECT_FALSE(UserValueStore::SetListEntry(11, 1.0, 12));
  EXPECT_FALSE(UserValueStore::SetListEntry(4, 1.0, 12));  // fewer than asked for
  EXPECT_EQ(UserValueStore::ListSize(), 11);
  UserValueStore::EnsureList();  // a second call keeps the values
  EXPECT_TRUE(UserValueStore::SetListEntry(10, 4.0, 5));
  UserValueStore::EnsureList();
  EXPECT_EQ(UserValueStore::Get(10), 4.0);
}

}  // namespace

TEST_F(UserValueStoreTest, ACopyReadsLikeTheStoreAndPublishesBack) {
  UserValueStore::SetUser1(1.5);
  UserValueStore::Values v = UserValueStore::Snapshot();
  EXPECT_EQ(v.Get(1), 1.5);
  EXPECT_EQ(v.listSize, 0);
  EXPECT_FALSE(v.SetListEntry(3, 1.0, 4));  // no list in the copy either
  v.EnsureList();
  EXPECT_TRUE(v.SetListEntry(3, 7.0, 4));
  v.user2 = -2.0;
  EXPECT_EQ(UserValueStore::Get(3), 0.0);  // the store is not the copy
  UserValueStore::Publish(v);
  EXPECT_EQ(UserValueStore::ListSize(), 11);
  EXPECT_EQ(UserValueStore::Get(3), 7.0);
  EXPECT_EQ(UserValueStore::Get(2), -2.0);
  EXPECT_EQ(UserValueStore::Get(1), 1.5);
}
