// The graphs' side of the graph port (core/graph_port.h): start-up, the
// refresh after data changes, Ctrl+T and the menu check marks.
#pragma once

#include "core/graph_port.h"

GraphPort& GraphsOwner();
