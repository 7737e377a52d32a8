/*
 * Binds each anisotropic kind code to one of three layer classes, so the class learns from the
 * code it is built with which variant it is.
 */
#include "layers/aniso/aniso_layers.h"

#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/meta6x6_layer.h"
#include "layers/aniso/mo_biaxial_layer.h"
#include "model/layer_kinds.h"

void RegisterAnisoLayers() {
  for (int kind : {18, 19, 20, 21, 51, 52, 69, 70, 71, 79, 80, 81, 82, 83, 84})
    RegisterLayerClassByKind<BiaxialLayer>(kind);
  for (int kind : {65, 66, 72, 73}) RegisterLayerClassByKind<MoBiaxialLayer>(kind);
  for (int kind : {85, 86}) RegisterLayerClassByKind<Meta6x6Layer>(kind);
}
