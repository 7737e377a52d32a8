// The environment file's exchange primitives and the data-set sections.
//
// One routine walks the working state for both directions: every field goes
// through the primitives below, which write when EnvDirection is set and read
// when it is not, so the two directions always list the same fields in the
// same order. Every multi-byte value is encoded little-endian field by field
// (int 4 bytes, float 4, double 8); byte blocks are copied as they are.
//
// The first transfer that moves fewer items than asked copies
// EnvProgressMark into EnvErrorMark; later short transfers keep the first
// mark, so the error message names the section where the data ran out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/data_set.h"

// Exchange state: one save or load at a time.
extern int EnvDirection;            // nonzero: writing; 0: reading
extern std::FILE* EnvStream;        // the open file (or memory stream)
extern double EnvProgressMark;      // the section being exchanged
extern double EnvErrorMark;         // 0, or the mark of the first short transfer
extern int EnvUnreadableLayers;     // layers whose kind could not be created

// Begins an exchange on an open stream: errors cleared, mark 1.0.
void EnvExchange_Begin(std::FILE* stream, int direction);
// Clears the exchange state (tests and the end of an exchange).
void EnvExchange_End();

// n items of the given size (1, 4 or 8 bytes; 4 are ints, 8 doubles unless
// EnvFileIOFloats is used); returns the items transferred.
int EnvFileIO(void* data, int size, int n);
int EnvFileIOInts(std::int32_t* data, int n);
int EnvFileIOInt(int* value);
int EnvFileIODoubles(double* data, int n);
int EnvFileIOFloats(float* data, int n);
int EnvFileIOBytes(void* data, int n);
// An int length n, then n bytes; on reading the string is resized first.
// Returns the bytes transferred, or -1 when the length could not be moved
// or is not acceptable (latched).
int EnvFileIOString(std::string* text);
// An int count n, then n doubles; the vector is resized on reading (a count
// above the limit or negative latches the error).
int EnvFileIODoubleVector(std::vector<double>* values);
// Its twin for 32-bit integers: the count, then the values in one transfer.
// A failed count transfer latches and returns its result; a count outside
// 0 .. the limit or a vector that cannot be sized latches and returns -1;
// with no values the count transfer's result (1), else the values moved.
int EnvFileIOIntVector(std::vector<std::int32_t>* values);
// Skips n bytes while reading (a file of a newer writer); latches on a short
// skip. Nothing while writing.
int EnvFileSkip(long n);
// Latches the error at the current mark (a section that found a value it
// cannot accept).
void EnvLatchError();
// Nonzero while no transfer has failed.
inline bool EnvOk() { return EnvErrorMark == 0.0; }

// One appended-file slot header (DataSet_EnvFileIO).
int DataSet_EnvFileIO(DataSet* header);
// The experimental and generated set of one slot.
void EnvFileIODataSets(int direction, int slot);
// The 52-byte point record, field by field.
int EnvFileIOPoint(DataPoint* p);
