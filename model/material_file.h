// Material files (".mat"): a comment line, a type keyword that selects the
// layer kind, and the kind's own lines: dispersion parameters or a table of
// optical constants over wavelength. Loading a layer by name (searching the
// data folder and the material folders, or coupling to a layer the models
// already hold), the common reader of tabulated optical constants, and the
// saving of a layer's optical constants.
#pragma once

#include <cstdio>
#include <string>

#include "model/material_table.h"

class LayerBase;
struct CalcContext;

// Room of a material-file line buffer (the keyword buffer handed to
// ReadMaterialBlock is at least this large).
constexpr int kMaterialLineRoom = 200;

// Set while a model file is being read: the material search then stays
// quiet about files it cannot find and never asks to couple.
extern int ModelFileLoading;

// The largest number of points a table read keeps (memory settings).
extern int MaterialPointCapacity;

// Allocates the shared read buffer for MaterialPointCapacity points (once at
// start-up; again when the capacity changed). False when memory runs out.
bool MaterialReadBufferAlloc();

// A value in the unit named by the word (first word, any case: "ev", "nm",
// "um", "1/cm", "THz", "GHz", anything else Angstrom) in Angstrom; 0 stays 0
// in the reciprocal units.
double MaterialUnitToAngstrom(const char* unitWord, double x);

// A new layer for the name, or null with the failure reported. The name is
// changed in place to the bare material name. A name in "(...)" or "[...]"
// couples to the layer of that name in the models. Offsets above 0 count as
// 0; the coupling search in the current model reaches the current layer
// index plus the offset. When the file's block does not read and the layer
// says why (a formula that does not compile), *why gets that reason.
LayerBase* LoadMaterialFile(std::string& name, int offset, std::string* why = nullptr);

// Reads the table lines that follow in the file and returns a new table
// named name, or null when memory runs out. unitText and kindText hold the
// unit word and the "e1e2"/"NK" word as their first words.
MaterialTable* ReadTabulatedMaterial(std::FILE* file, const char* name, const char* unitText,
                                     const char* kindText);

// Saves the layer's optical constants: as parameters by its material writer,
// or as a table over the selected wavelengths. 1 when a file was written.
int OptConstSave(LayerBase* layer, int asParameters);

// Lines 2 and on of the table form.
void WriteOptConstTable(CalcContext& cx, std::FILE* file, LayerBase* layer);

// 1 when a > b, -1 when a < b, else 0.
int CompareFloatAsc(float a, float b);

// Frees the read buffer and restores the defaults (tests).
void MaterialFile_ResetForTests();
