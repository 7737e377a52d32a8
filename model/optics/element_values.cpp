/*
 * Reads come from the context's record while it holds values and from the program's globals
 * otherwise. The first write copies both globals into the record, so the hand-back returns a value
 * no element touched as it was copied.
 */
#include "model/optics/element_values.h"

#include "model/optics/calc_context.h"
#include "model/optics/layer_eval_state.h"

MagneticFieldRecord GlobalMagneticField;

double ElementUserValue(const CalcContext& cx, int k) {
  const ElementValueRecord& r = cx.ElementValues;
  return r.held != 0 ? r.user.Get(k) : UserValueStore::Get(k);
}

MagneticFieldRecord ElementField(const CalcContext& cx) {
  const ElementValueRecord& r = cx.ElementValues;
  return r.held != 0 ? r.field : GlobalMagneticField;
}

ElementValueRecord& ElementValuesToSet(CalcContext& cx) {
  ElementValueRecord& r = cx.ElementValues;
  if (r.held == 0) {
    r.user = UserValueStore::Snapshot();
    r.field = GlobalMagneticField;
    r.held = 1;
  }
  return r;
}

void ElementValuesChanged(CalcContext& cx) {
  ResetLayerEvalCache(cx);
  EpsMemoForget(cx);
}

ElementValuesEntry::ElementValuesEntry(CalcContext& cx) : cx_(cx) { ++cx.ElementValues.entryDepth; }

ElementValuesEntry::~ElementValuesEntry() {
  ElementValueRecord& r = cx_.ElementValues;
  // The decrement stands first so that it runs for every context and nested entry, including those
  // that hand nothing back.
  if (--r.entryDepth > 0 || &cx_ != &TheCalcContext || r.held == 0) return;
  UserValueStore::Publish(r.user);
  GlobalMagneticField = r.field;
  r.held = 0;
}
