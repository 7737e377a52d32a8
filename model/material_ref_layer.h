// MaterialRefLayer: the base of layers built on another material that they
// own (the referenced layer). It stands for the referenced layer's optical
// constants and names it as its constituent; it has no optical constants
// of its own to tabulate. Classes built on it that add to the referenced
// layer's epsilon override GetEpsilon; the tensor operations keep the base
// behaviour, which derives them from this layer's own epsilon, so that what
// such a class adds is never lost on the anisotropic path.
#pragma once

#include <cstdio>

#include "model/layer_base.h"

class MaterialRefLayer : public LayerBase {
 public:
  MaterialRefLayer() = default;
  ~MaterialRefLayer() override;
  MaterialRefLayer& operator=(const MaterialRefLayer&) = delete;

  int HasOpticalConstants() override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  // The referenced layer's slot for every index.
  LayerBase** SubLayerSlot(int i) override;
  bool WritesItselfDuringPoint() const override {
    return reference != nullptr && reference->WritesItselfDuringPoint();
  }

  // Replaces the referenced layer (the old one is deleted).
  void SetReference(LayerBase* layer);

  LayerBase* reference = nullptr;  // owned
};

// The material-block reader shared by layers whose material block is their
// model block: reads the next line of the stream (at most 1000 characters)
// and, when it holds more than one character, hands it to the layer's
// ReadModelBlockText. Returns 1 in every case.
int ReadModelBlockFromNextLine(LayerBase* layer, std::FILE* stream);

// One line of at most room - 1 characters without its line end; the rest of
// a longer line is skipped. False at the end of the file.
bool ReadBlockLine(std::FILE* stream, char* buffer, int room);
