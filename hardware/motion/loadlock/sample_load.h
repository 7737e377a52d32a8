// The load-lock sample procedures: unloading the sample and loading a new
// one through the purged load lock, with the user operating the lid and the
// internal seal by boxes, the valves driven through their states and the
// purge watched by signal level.
#pragma once

// 1 completed, 0 interrupted or refused; unload = 1 from the unload
// commands and at exit, 0 as the first half of loading.
int SampleUnloadLoad(int unload);
void LoadLockSampleLoad();
// Unload, then load: the menu's load and "loadlockload".
void LoadLockLoadSample();
// "loadlockload" and "loadlockunload".
void DDE_LoadLockLoad();
void DDE_LoadLockUnload();
