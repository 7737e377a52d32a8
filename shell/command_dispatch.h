// Commands of the menus travel to the main window procedure: it handles the
// global commands 7000..7039 itself and offers every other command along the
// chain model, graph, generated data, experimental data, fit, hardware; the
// first handler that takes it (returns 0) ends the search. Command numbers
// by owner: experimental data 2000-2034, generated data 3000-3031, model
// 4000-4050, fit 5000-5033, graph 6000-6063, global 7000-7039, hardware from
// 8000.
#pragma once
#include <functional>

#include "platform/win_types.h"

// A window's message and command handler: 0 when it took the message.
using WindowCommandHandler = std::function<LRESULT(UINT msg, WPARAM wp, LPARAM lp)>;
// Registered by the owners of kinds 1..6 (model, graph, generated data,
// experimental data, fit, hardware).
void SetWindowCommandHandler(int kind, WindowCommandHandler handler);

inline constexpr int kFirstGlobalCommand = 7000;
inline constexpr int kLastGlobalCommand = 7039;

// Handles a global command; false when the id is not one (7000..7039).
bool HandleGlobalCommand(int id);
// Offers a message along the command chain: 0 when a handler took it.
LRESULT OfferToCommandChain(UINT msg, WPARAM wp, LPARAM lp);
// Offers a message to the active child window's handler: 0 when taken,
// non-zero when the active kind has none or it was not taken.
LRESULT OfferToActiveChild(UINT msg, WPARAM wp, LPARAM lp);

// Loads the recent environment at a position (0-based) without asking.
void LoadRecentEnvironment(int position);

void ResetCommandDispatch();
