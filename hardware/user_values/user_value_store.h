// UserValueStore: the process-wide user values that the formula language's
// USER( reads by number and the optical-system value setters write while a
// model is computed. user1 and user2 are two numbers of their own; values
// from 3 on live in a list that is created with eleven zeros on first use.
// Reading value k gives user1 or user2 for k = 1 or 2, entry k of the list
// when the list holds it, and 0 otherwise.
//
// The fit thread computes points while the user interface may set values,
// so every access takes the store's lock. A calculation works on a copy of
// the values (Values below) and hands back what its elements set when it
// ends, so that no point writes the store.
#pragma once

namespace UserValueStore {

// Length of the list once created; it never grows.
constexpr int kListSize = 11;

// A copy of the store: user1, user2 and the list (listSize 0 without one).
struct Values {
  double user1 = 0.0;
  double user2 = 0.0;
  int listSize = 0;
  double list[kListSize] = {};
  // Value k, read the way the store reads it.
  double Get(int k) const;
  // The store's setters on the copy.
  void EnsureList();
  bool SetListEntry(int k, double value, int minimumSize);
};

// The store's values now.
Values Snapshot();
// Makes the store hold these values (the list is created when they hold one).
void Publish(const Values& values);

// Value k as described above.
double Get(int k);
void SetUser1(double value);
void SetUser2(double value);
// Creates the list (eleven zeros) when it does not exist yet.
void EnsureList();
// Sets entry k of the list when the list holds at least `minimumSize`
// entries; true when the entry was set. The list is not grown.
bool SetListEntry(int k, double value, int minimumSize);
// Whether the list exists, and its length (0 without a list).
int ListSize();
// Both numbers 0 and no list (tests).
void ResetForTests();

}  // namespace UserValueStore
