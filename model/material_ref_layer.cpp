#include "model/layer_companions.h"
#include "model/material_ref_layer.h"

#include <cstring>

MaterialRefLayer::~MaterialRefLayer() { delete reference; }

int MaterialRefLayer::HasOpticalConstants() { return 0; }

Complex* MaterialRefLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = reference != nullptr ? LayerEpsAt(cx, reference, wvl) : Complex{1.0, 0.0};
  return out;
}

double* MaterialRefLayer::GetWvlRange(double out[2]) {
  if (reference == nullptr) return LayerBase::GetWvlRange(out);
  return reference->GetWvlRange(out);
}

LayerBase** MaterialRefLayer::SubLayerSlot(int) { return &reference; }

void MaterialRefLayer::SetReference(LayerBase* layer) {
  if (layer == reference) return;
  delete reference;
  reference = layer;
}

bool ReadBlockLine(std::FILE* stream, char* buffer, int room) {
  if (std::fgets(buffer, room, stream) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  std::size_t len = std::strlen(buffer);
  if (len > 0 && buffer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
    }
  }
  while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) buffer[--len] = '\0';
  return true;
}

int ReadModelBlockFromNextLine(LayerBase* layer, std::FILE* stream) {
  char line[1001];
  if (ReadBlockLine(stream, line, sizeof line) && std::strlen(line) > 1)
    LayerReadModelBlockText(*layer, stream, line);
  return 1;
}
