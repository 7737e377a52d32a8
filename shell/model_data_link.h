// What joins the model to the data sets and to the interpreter's operands:
// method lines read into and built from the model options, the options reset
// re-reading the current experimental set's method lines, and the optical
// constants of the current model's layers for operands such as {n.1[5000]}.
#pragma once

struct MethodLineOptions;
class ModelOptions;

// Registers the links below with the data side, the model options and the
// interpreter; part of the model's start-up registration.
void RegisterModelDataLinks();

// The method-line view of a model's options and its way back. Only the
// fields a method line sets are written; the rest of the options stay.
void MethodOptionsFromModel(const ModelOptions& from, MethodLineOptions& to);
void MethodOptionsToModel(const MethodLineOptions& from, ModelOptions& to);

// Parses the method line and the RT method line of the current slot's
// experimental set (what an options reset asks for).
void ReparseCurrentMethodLines();

// An optical-constant operand: quantity 0 n, 1 k, 2 e1, 3 e2 of the current
// model's layer (0 the substrate; below 0 the substrate, past the top the top
// layer) at a wavelength in the current spectral unit. False when the model
// has no layers or the wavelength is not a positive length.
bool ModelOpticalConstant(int quantity, int layer, double wavelength, double& value);
