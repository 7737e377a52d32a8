// Reading a layer's block of a material or model file line by line: the
// file side of the layers, kept apart from their optics.
#pragma once

#include <cstdio>

class LayerBase;

// The material-block reader shared by layers whose material block is their
// model block: reads the next line of the stream (at most 1000 characters)
// and, when it holds more than one character, hands it to the layer's
// ReadModelBlockText. Returns 1 in every case.
int ReadModelBlockFromNextLine(LayerBase* layer, std::FILE* stream);

// One line of at most room - 1 characters without its line end; the rest of
// a longer line is skipped. False at the end of the file.
bool ReadBlockLine(std::FILE* stream, char* buffer, int room);
