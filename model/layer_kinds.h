// The layer kinds and the two factories that make a layer from its kind code
// (model and environment files, conversions, the model window) or from the
// type keyword of a material file.
//
// The table below names every kind with its material-file keywords and its
// dialog template. A kind's class joins the factories by registering a maker
// and its companions (model/layer_companions.h) when it is built; a kind
// without a maker (not built, or no class at all, like 57) gives no layer,
// and callers put a placeholder in its place. The factories never hand out a
// partly constructed layer.
#pragma once

#include <new>

#include "model/layer_base.h"
#include "model/layer_companions.h"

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
// The kind's maker and its companions (usually LayerCompanionsOf<Class>()).
void RegisterLayerKind(int kind, LayerMakerFn maker,
                       const LayerCompanions& companions = BaseLayerCompanions());
// Registers class T for the kind: the maker T() (RegisterLayerClass) or,
// where one class serves several kinds, T(kind) (RegisterLayerClassByKind),
// with the class's companions.
template <class T>
void RegisterLayerClass(int kind) {
  RegisterLayerKind(
      kind, [](int) -> LayerBase* { return new (std::nothrow) T(); }, LayerCompanionsOf<T>());
}
template <class T>
void RegisterLayerClassByKind(int kind) {
  RegisterLayerKind(
      kind, [](int k) -> LayerBase* { return new (std::nothrow) T(k); }, LayerCompanionsOf<T>());
}
// Registers the kinds of this folder (their makers and companions) once;
// every entry of the kind table and of the companions calls it first.
void LayerKinds_RegisterOwn();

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

// Forgets every registered maker and companion except those of this folder
// (tests).
void LayerKinds_ResetForTests();
