// The instrument's side of the hardware port as far as it is built: the
// status text the hardware actions rebuild when they end.
#pragma once
#include "core/hardware_port.h"

HardwarePort& HardwareTopOwner();
