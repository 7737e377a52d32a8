/*
 * Keeps a formula's named parameters in fixed parallel arrays: entry i is names[i] with values[i],
 * and entries 0 to count - 1 are in use without gaps. Adding a value first tries an update of the
 * same name, ignoring case, which is how names stay unique. Removal closes the gaps, so indices
 * and value pointers obtained earlier may then refer to another parameter.
 */
#include "layers/dispersion/formula_var_list.h"

#include <strings.h>

#include <cstring>

#include "data/env_file.h"

namespace {

bool NameEquals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// 0 when the list is usable, else the error it sets.
int CheckIndex(EqnVarList* list, int i) {
  // The assignment is also the return value: the code lands in the list's error field and tells
  // the caller, by being nonzero, to stop.
  if (list->count <= 0) return list->error = kEqnListEmpty;
  if (i < 0 || i >= list->count) return list->error = kEqnListNotFound;
  return 0;
}

}  // namespace

void EqnVarList_Clear(EqnVarList* list) {
  list->count = 0;
  list->error = 0;
}

int EqnVarList_Count(EqnVarList* list) {
  list->error = 0;
  return list->count;
}

int EqnVarList_Get(EqnVarList* list, int i, char* name, double* value) {
  list->error = 0;
  if (CheckIndex(list, i) != 0) return 0;
  if (name != nullptr) std::memcpy(name, list->names[i], EqnVarList::kNameSize);
  if (value != nullptr) *value = list->values[i];
  return 1;
}

double* EqnVarList_ValuePtr(EqnVarList* list, int i) {
  list->error = 0;
  if (CheckIndex(list, i) != 0) return nullptr;
  return &list->values[i];
}

int EqnVarList_SetAt(EqnVarList* list, int i, double value) {
  list->error = 0;
  if (CheckIndex(list, i) != 0) return 0;
  list->values[i] = value;
  return 1;
}

int EqnVarList_Find(EqnVarList* list, const char* name, int* index) {
  list->error = 0;
  if (list->count <= 0) {
    list->error = kEqnListEmpty;
    return 0;
  }
  for (int i = 0; i < list->count; ++i) {
    if (NameEquals(list->names[i], name)) {
      if (index != nullptr) *index = i;
      return 1;
    }
  }
  list->error = kEqnListNotFound;
  return 0;
}

int EqnVarList_Lookup(EqnVarList* list, const char* name, double* value) {
  *value = 0.0;
  int i = 0;
  if (EqnVarList_Find(list, name, &i) == 0) return 0;
  *value = list->values[i];
  return 1;
}

int EqnVarList_Update(EqnVarList* list, const char* name, double value) {
  list->error = 0;
  if (list->count <= 0) {
    list->error = kEqnListEmpty;
    return 0;
  }
  int found = 0;
  for (int i = 0; i < list->count; ++i) {
    if (NameEquals(list->names[i], name)) {
      list->values[i] = value;
      found = 1;
    }
  }
  if (found == 0) list->error = kEqnListNotFound;
  return found;
}

int EqnVarList_Set(EqnVarList* list, const char* name, double value) {
  // The stored form of the name: no blanks, at most 19 characters. Looking
  // up the stored form keeps a name typed with blanks from being added twice.
  char stored[EqnVarList::kNameSize] = {};
  int n = 0;
  // The limit counts characters kept, so blanks use up no room: "a b" is stored as "ab".
  for (const char* p = name; *p != '\0' && n < EqnVarList::kNameSize - 1; ++p) {
    if (*p != ' ' && *p != '\t') stored[n++] = *p;
  }
  if (list->count > 0 && EqnVarList_Update(list, stored, value) != 0) return 1;
  // For a new name the update above leaves kEqnListNotFound, which is no failure here.
  list->error = 0;
  if (list->count >= EqnVarList::kMaxEntries) {
    list->error = kEqnListFull;
    return 0;
  }
  std::memcpy(list->names[list->count], stored, sizeof stored);
  list->values[list->count] = value;
  ++list->count;
  return 1;
}

int EqnVarList_Remove(EqnVarList* list, const char* name) {
  list->error = 0;
  int kept = 0;
  // Compacts in place: with A, B, C and B removed, C moves from entry 2 to 1 and count becomes 2.
  // An unknown name leaves the list as it was.
  for (int i = 0; i < list->count; ++i) {
    if (NameEquals(list->names[i], name)) continue;
    if (kept != i) {
      std::memcpy(list->names[kept], list->names[i], EqnVarList::kNameSize);
      list->values[kept] = list->values[i];
    }
    ++kept;
  }
  list->count = kept;
  return 1;
}

bool EqnVarList_EnvExchange(EqnVarList* list) {
  int count = list != nullptr ? list->count : 0;
  EnvFileIOInt(&count);
  if (!EnvOk()) return false;
  // When reading, the count comes from the file, so it is checked before it serves as loop bound
  // and array length.
  if (count < 0 || count > EqnVarList::kMaxEntries || (list == nullptr && count > 0)) {
    EnvLatchError();
    return false;
  }
  if (list == nullptr) return true;
  if (EnvDirection == 0) EqnVarList_Clear(list);
  for (int k = 0; k < count && EnvOk(); ++k) {
    EnvFileIOBytes(list->names[k], EqnVarList::kNameSize);
    list->names[k][EqnVarList::kNameSize - 1] = '\0';
  }
  EnvFileIODoubles(list->values, count);
  // The count is set last. A read that fails midway leaves the list empty, as cleared above, and
  // not holding half-read entries.
  if (EnvDirection == 0 && EnvOk()) list->count = count;
  return true;
}
