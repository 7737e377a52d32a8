// Axis scaling of the live graph: the tick rounding (a step of 1, 2, 3, 5 or
// 10 times a power of ten, the number of intervals and a label format with
// just enough decimals) and the set-up of the three axes of a GraphView
// from the data ranges before each drawing.
#pragma once

#include "graphs/graph_view.h"

// Rounds min..max to a tidy tick layout; returns the number of divisions.
// format receives at least 20 characters.
int GraphAxis_TickFormat(double& min, double& max, int& divisions, char* format);

// Sets up x, first y and second y of the view from the data ranges. The
// meaning of a and b follows view->Dimension (see the table in the .cpp).
void GraphAxis_Setup(GraphView* view, int secondAxis, double xLo, double xHi, double aLo, double aHi,
                     double bLo, double bHi);

// Walks the tick values of an axis: Min, Min + Span x Dir / Divisions, ...
// while Dir x (Eps x Dir + Max) is not below Dir x value; at most maxTicks.
// Returns the number of ticks written to out.
int GraphAxis_Ticks(double min, double max, double span, double eps, double dir, int divisions,
                    double* out, int maxTicks);
