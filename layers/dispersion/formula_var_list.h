// EqnVarList: the named parameters of a formula (the values a user can fit).
// At most 49 names of at most 19 characters, unique ignoring case. Every
// operation first clears `error`, then leaves in it what went wrong:
// kEqnListEmpty, kEqnListFull or kEqnListNotFound.
#pragma once

inline constexpr int kEqnListEmpty = 2;
inline constexpr int kEqnListFull = 13;
inline constexpr int kEqnListNotFound = 17;

struct EqnVarList {
  static constexpr int kCapacity = 50;   // storage; one entry stays unused
  static constexpr int kMaxEntries = 49;
  static constexpr int kNameSize = 20;   // 19 characters and the terminator

  char names[kCapacity][kNameSize] = {};
  int count = 0;  // entries in use, at most kMaxEntries
  double values[kCapacity] = {};
  int error = 0;
};

void EqnVarList_Clear(EqnVarList* list);
int EqnVarList_Count(EqnVarList* list);
// 1 and name (at least kNameSize bytes) and value of entry i.
int EqnVarList_Get(EqnVarList* list, int i, char* name, double* value);
double* EqnVarList_ValuePtr(EqnVarList* list, int i);
int EqnVarList_SetAt(EqnVarList* list, int i, double value);
// 1 and the index of the first entry named `name` (ignoring case).
int EqnVarList_Find(EqnVarList* list, const char* name, int* index);
// 1 and the value of the entry named `name`; value 0 when there is none.
int EqnVarList_Lookup(EqnVarList* list, const char* name, double* value);
// Sets every entry named `name`.
int EqnVarList_Update(EqnVarList* list, const char* name, double value);
// Updates the entry, or appends it (blanks removed, cut to 19 characters)
// while fewer than 49 are in use.
int EqnVarList_Set(EqnVarList* list, const char* name, double value);
// Deletes every entry named `name`; always 1.
int EqnVarList_Remove(EqnVarList* list, const char* name);
// The list's part of an environment-file section in the current direction:
// the count, the names of 20 bytes and the values. A count outside 0 to 49,
// or above 0 without a list, latches the file's error. False when the count
// could not be exchanged or was refused; what follows the list in the
// section is then left alone.
bool EqnVarList_EnvExchange(EqnVarList* list);
