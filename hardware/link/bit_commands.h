// The remote commands of the controller's digital bits: "setbit" (also
// "setbitvalue", "bitset"), "getbit" (also "getbitvalue", "bitget") and
// "portdump", the input bits 0 to 79 in rows of 16.
#pragma once

void DDE_SetBit();
void DDE_GetBit();
void DDE_PortDump();
