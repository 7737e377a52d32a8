// The graphs in the program: their port owner, window procedure, menus,
// command handler and capacity growth registered at start-up, and the
// "Graphics" settings handed to them.
#pragma once

void RegisterGraphServices();
// Copies the "Graphics" settings into the graph's own settings.
void GraphSettingsApply();
