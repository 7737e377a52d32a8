// UserValueStore: the process-wide user values that the formula language's
// USER( reads by number and the optical-system value setters write while a
// model is computed. user1 and user2 are two numbers of their own; values
// from 3 on live in a list that is created with eleven zeros on first use.
// Reading value k gives user1 or user2 for k = 1 or 2, entry k of the list
// when the list holds it, and 0 otherwise.
//
// The fit thread computes points while the user interface may set values,
// so every access takes the store's lock.
#pragma once

namespace UserValueStore {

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
