// The layer kinds and the two factories that make a layer from its kind code
// (model and environment files, conversions, the model window, the point
// calculation's stack) or from the type keyword of a material file.
//
// The table below names every kind with its material-file keywords and its
// dialog template. A kind without a maker (not built, or no class at all,
// like 57) gives no layer, and callers put a placeholder in its place. The
// factories never hand out a partly constructed layer. Makers join the table
// with their kinds' companions through layer_kinds.h, which the optics do
// not need.
#pragma once

#include "model/optics/layer_base.h"

constexpr int kLayerKindMax = 90;

struct LayerKindInfo {
  int kind;
  const char* keywords[4];  // compared without regard to case; unused entries null
  const char* className;
  const char* dialogTemplate;
};

// The entry of a kind code, or null outside 0 ... 90.
const LayerKindInfo* LayerKindInfoOf(int kind);
// The kind that a material-file keyword names, or -1.
int LayerKindOfKeyword(const char* keyword);

// Makes a new layer of the class for the given kind (the kind selects the
// variant where one class serves several); null when memory runs out.
using LayerMakerFn = LayerBase* (*)(int kind);
// Sets the kind's maker alone (RegisterLayerKind of layer_kinds.h sets its
// companions with it); kind 57 and codes outside the table are ignored.
void SetLayerMaker(int kind, LayerMakerFn maker);
// The table makes the kinds whose classes are its own (8, 17, 26 and 27)
// from the start; the edit side registers the rest of this folder's kinds
// (LayerKinds_RegisterOwn, model/layer_kinds.h).

// A new layer of the kind with its defaults, or null for an unknown kind, a
// kind not built, kind 57, or when memory runs out. Kind 26 gives the
// placeholder (kind 17).
LayerBase* CreateLayerByKind(unsigned kind);
// A new layer for a material-file keyword (case-insensitive), or null when
// the keyword is unknown or its kind cannot be made.
LayerBase* CreateLayerByKeyword(const char* keyword);

// The placeholder for a layer that cannot be read or made (kind 17).
class DummyLayer final : public LayerBase {
 public:
  DummyLayer();
  int HasOpticalConstants() override;
};

// The void medium (kind 27, epsilon 1); the ambient of every model whose
// options give it no ambient layer.
class VoidLayer final : public LayerBase {
 public:
  VoidLayer();
};

// A pause in time inside a growth model (kind 8): its thickness is the delay,
// in Angstrom-equivalent units of 60 per minute; it has no optical effect.
class DelayLayer final : public LayerBase {
 public:
  DelayLayer();
  int HasOpticalConstants() override;
  const char* ShortDescription() override;
  int IsZeroThickness(const double* thickness) override;
  int HidesThickness() override;
  int SpecialLayerClass() override;
};

// The two global layer objects, alive for the life of the program.
extern DummyLayer GlobalPlaceholderLayer;
extern VoidLayer GlobalVoidLayer;

// Forgets every registered maker; the table's own stay (LayerKinds_ResetForTests).
void LayerKindTable_ResetForTests();
