// Model files (".mod"): one model as text: its title, the layer stack with
// each layer's kind, name, thickness and growth rate followed by the layer's
// own block, the two superlattices, the model options, the model's fit
// parameters and, for the first model, the functions of time attached to fit
// parameters.
#pragma once

#include <string>

#include "model/optics/model.h"

// The program-wide prism mode ("prismmode"; the minimum-deviation prism
// geometry is in use), carried in the options line.
extern int PrismModeOption;

// Writes the current model. From the user interface the file is chosen with
// the Save dialog; while a remote command runs its argument text is the path.
void ModelFileSave();
// Reads a file into the current model slot. A null path asks with the Open
// dialog; while a remote command runs its argument text is the path.
void ModelFileOpen(const char* path);
// Tells a model file from something else under its name before anything of
// the model changes: an empty file, binary bytes, no layer count on line 2,
// a number no double holds. The reason to show, or "" for a model file. The
// stream is rewound.
std::string ModelFile_Check(std::FILE* file, const std::string& path);
// ModelFileOpen with entry i of the recent-model list.
void ModelFileOpenRecent(int entry);

// The options line (without its leading line break and tab) and its reader;
// the reader returns the number of values it took.
std::string ModelOptionsLine(const Model& m);
int ModelOptionsLineRead(Model& m, const char* line);
