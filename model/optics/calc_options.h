// The options a model is computed with at the context's point: its own, the
// first model's when the context shares those (GlobalModelOptions,
// CalcContext::SharedOptions), or the ones the context puts in their place
// for it (a baseline model under "Common Data and Baseline Options" is
// computed with the options of the sample model that names it). The
// calculation reads a model's options through these, never by writing one
// model's options into another. The angle offset is the one option a model
// keeps under shared options: read it through CalcAngleOffset.
#pragma once

#include "model/optics/calc_context.h"
#include "model/optics/model.h"

// The model whose options m is computed with.
inline const Model& CalcOptionsSource(const CalcContext& cx, const Model& m) {
  return &m == cx.OptionsModel ? *cx.OptionsSource : m;
}
// The options of source, or the shared ones when source takes them.
[[gnu::pure]] const ModelOptions& CalcSharedOptionsOf(const CalcContext& cx, const Model& source);
// Kept small: it is read many times at every point, and the shared case
// is the rare one.
inline const ModelOptions& CalcOptionsOf(const CalcContext& cx, const Model& m) {
  const Model& source = CalcOptionsSource(cx, m);
  if (cx.SharedOptions != nullptr) [[unlikely]]
    return CalcSharedOptionsOf(cx, source);
  return source.options;
}
inline double CalcAngleOffset(const CalcContext& cx, const Model& m) {
  return CalcOptionsSource(cx, m).options.AngOff;
}
// Resolves the shared options into the context (a point's context does).
inline void ResolveSharedOptions(CalcContext& cx) {
  cx.SharedOptions = GlobalModelOptions != 0 ? &Models[0].options : nullptr;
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
