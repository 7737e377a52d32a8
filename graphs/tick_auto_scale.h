// Tick auto-scaling for one axis of a static graph document: a step of 1, 2,
// 2.5 or 5 times a power of ten, the ticks just outside and just inside the
// range, the number of ticks inside and a label precision. The format comes
// back without its percent sign (".2f"); the caller prefixes "%".
#pragma once

void TickAutoScale(double min, double max, double* outerMin, double* innerMin, double* outerMax,
                   double* innerMax, int* count, char* format);

// The graph drawing's own sticky error state: set when a coordinate, step or
// range it computes is not finite, cleared when a drawing starts. It is
// kept apart from the calculation's FloatErrorFlag, which a fit on another
// thread may be setting and reading meanwhile.
extern int GraphFloatError;
// Sets GraphFloatError when x is not finite; returns it.
int GraphFloatCheck(double x);
