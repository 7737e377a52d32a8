// The options a model is computed with at the context's point: its own, or
// the ones the context puts in their place for it (a baseline model under
// "Common Data and Baseline Options" is computed with the options of the
// sample model that names it). The calculation reads a model's options
// through these, never by writing one model's options into another.
#pragma once

#include "model/calc_context.h"
#include "model/model.h"

inline ModelOptions& CalcOptionsOf(const CalcContext& cx, Model& m) {
  return &m == cx.OptionsModel ? *cx.OptionsInUse : m.options;
}
inline const ModelOptions& CalcOptionsOf(const CalcContext& cx, const Model& m) {
  return &m == cx.OptionsModel ? *cx.OptionsInUse : m.options;
}

// The three options an optical-system element may give a model it evaluates
// (CalcContext::ElementOptions); every other option is read through
// CalcOptionsOf.
inline double CalcBackRefl(const CalcContext& cx, const Model& m) {
  return &m == cx.ElementOptions.model ? cx.ElementOptions.BackRefl : CalcOptionsOf(cx, m).BackRefl;
}
inline int CalcNonIdealMode(const CalcContext& cx, const Model& m) {
  return &m == cx.ElementOptions.model ? cx.ElementOptions.NonIdealMode
                                       : CalcOptionsOf(cx, m).NonIdealMode;
}
inline int CalcPatternMode(const CalcContext& cx, const Model& m) {
  return &m == cx.ElementOptions.model ? cx.ElementOptions.PatternMode
                                       : CalcOptionsOf(cx, m).PatternMode;
}
