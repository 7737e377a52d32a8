// The values the value-setting elements of an optical system set while a
// model is computed: the user values that USER( of the formula language
// reads and the global magnetic field that the free-carrier layers read. A
// value set by an element holds for the elements and sample models computed
// after it, at the same point and at later points, until another element
// sets it.
//
// A point must not write program state (contexts of several threads may
// compute at once), so the values an element sets go into its context's
// record: taken over from the program's values (UserValueStore,
// GlobalMagneticField) the first time an element sets one, and read from
// there by the rest of the calculation. The record outlives the point: the
// program's context (TheCalcContext, whose entries run on the thread that
// holds the command lock) hands it back to the program's values when the
// entry that computed it ends (ElementValuesEntry) and takes them over anew
// in its next entry; a context of a thread of its own keeps its record from
// point to point and never hands it back (made private, it takes the
// program's values over anew).
#pragma once

#include "model/optics/element_value_record.h"

struct CalcContext;

// The field the set-field element stores and free-carrier layers whose field
// source is the global one read.
extern MagneticFieldRecord GlobalMagneticField;

// User value k as the point sees it.
double ElementUserValue(const CalcContext& cx, int k);
// The global field as the point sees it.
MagneticFieldRecord ElementField(const CalcContext& cx);
// The record for an element to set values in, holding the program's values
// when it held none.
ElementValueRecord& ElementValuesToSet(CalcContext& cx);
// An element changed a value: what the caches of the context (and, in the
// program's context, the layers' one-value caches) hold was computed with
// the old one.
void ElementValuesChanged(CalcContext& cx);

// Around an entry of the calculation: when the outermost entry of the
// program's context ends, the values its elements set go to the program's
// values and the context holds none again.
class ElementValuesEntry {
 public:
  explicit ElementValuesEntry(CalcContext& cx);
  ~ElementValuesEntry();
  ElementValuesEntry(const ElementValuesEntry&) = delete;
  ElementValuesEntry& operator=(const ElementValuesEntry&) = delete;

 private:
  CalcContext& cx_;
};
