/*
 * Supplies optical constants by interpolating an owned table over wavelength, and those of vacuum
 * while there is none. The table comes from the text of a material file or from an environment
 * file, and a fresh one replaces the old. The environment exchange has two sections, EnvExchange
 * before EnvExchange2, and a layer without a table passes an empty one through both.
 */
#include "layers/dispersion/material_layer.h"

#include <cstring>
#include <new>

#include "core/tracked_memory.h"
#include "data/env_file.h"
#include "model/env_file_model.h"
#include "model/material_file.h"

MaterialLayer::MaterialLayer() {
  kind = 0;
  template_name = "LAYER_LAYER_DLG";
}

MaterialLayer::~MaterialLayer() { delete table; }

Complex* MaterialLayer::GetN(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = table != nullptr ? MaterialTable_Interp(*table, wvl, true) : Complex{1.0, 0.0};
  return out;
}

Complex* MaterialLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = table != nullptr ? MaterialTable_Interp(*table, wvl, false) : Complex{1.0, 0.0};
  return out;
}

double* MaterialLayer::GetWvlRange(double out[2]) {
  if (table == nullptr || table->count == 0) return LayerBase::GetWvlRange(out);
  MaterialTable_Range(*table, out[0], out[1]);
  return out;
}

int MaterialLayer::ReadMaterialBlock(char* keyword, std::FILE* stream) {
  AllocProgressMarker = 810.01;
  char columns[39] = {};
  // The old table is deleted only after this line is read, so a stream that ends here leaves the
  // layer as it was.
  if (std::fgets(columns, sizeof columns, stream) == nullptr) return 0;
  delete table;
  table = ReadTabulatedMaterial(stream, name, keyword, columns);
  AllocProgressMarker = 810.02;
  // A block without a single point is no material: the file is refused
  // rather than giving a layer that is vacuum at every wavelength.
  if (table != nullptr && table->count == 0) {
    delete table;
    table = nullptr;
  }
  return table != nullptr ? 1 : 0;
}

bool MaterialTableEnvSection(MaterialTable*& slot, double markBefore) {
  EnvProgressMark = markBefore;
  if (EnvDirection == 0) {
    delete slot;
    slot = new (std::nothrow) MaterialTable();
    // The old table is already gone here, so after a failure the slot is null rather than
    // dangling.
    if (slot == nullptr) {
      EnvLatchError();
      return false;
    }
  }
  if (slot != nullptr) {
    MaterialTable_EnvExchange(*slot);
  } else {
    MaterialTable empty;
    MaterialTable_EnvExchange(empty);
  }
  EnvProgressMark = markBefore + 0.01;
  return true;
}

void MaterialLayer::EnvExchange() {
  if (!MaterialTableEnvSection(table, 810.03)) return;
  // Cached values were interpolated from the table just replaced.
  if (EnvDirection == 0) InvalidateEpsCache();
}

void MaterialLayer::EnvExchange2() {
  EnvProgressMark = 810.05;
  if (table != nullptr) {
    MaterialTable_EnvExchange2(*table);
  } else {
    // The reader made a table for the empty one the first section wrote.
    MaterialTable empty;
    MaterialTable_EnvExchange2(empty);
  }
  EnvProgressMark = 810.06;
}
