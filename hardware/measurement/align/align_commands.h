// The sample alignment of the spectroscopic family: the whole sequence
// (lamp check, tilt alignment with the quad detector, then the Z
// alignment), its precondition, and the remote commands "hardalign" and
// "hardzalign" with the menu's alignment entries.
#pragma once

// 1 when an alignment may start, else 0 after its message.
int AlignAllowed();
// probeMode 0: sample alignment; 1: focusing-probe alignment.
void DruxAlign(int probeMode, int tiltArg);
// The Z alignment of a kind (0 Z stage, 2 Xe lamp, 3 D2 lamp) from a command.
void AlignKindStart(int kind);
// One alignment kind: the result of ZStageAlign, or 0 when not allowed or not enabled.
int AlignKindRun(int kind);
// The hardware menu's alignment entries (8002, 8016, 8025, 8026, 8052,
// 8053, 8068, 8069); false when id is none of them.
bool AlignMenuCommand(int id);

// The remote commands, by family.
void DDE_HardAlign();
void DDE_HardZAlign();
