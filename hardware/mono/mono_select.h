// The current monochromator, chosen by [Hardware] Monochromator at every
// hardware initialisation. No monochromator model is driven in this
// version: none is made current, and every step "when a monochromator
// exists" is skipped.
#pragma once

// 0 (nothing to initialise). A configured model gets one log line saying
// that this version does not drive it.
int MonoModelSelect(int nofail);
// True when a monochromator object exists.
bool MonoExists();
