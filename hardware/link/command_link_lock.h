// The command-link lock: one thread at a time holds the link to the
// instrument controller, from the start of a command to its end; a thread
// that wants it while another holds it waits. The lock records its holder,
// so a second start from the holding thread is caught instead of hanging:
// it is reported as the terminal error it is (logged, error box) and
// refused. Any thread may give the link back; a thread that does not hold
// it is logged and frees it all the same, so a mismatched end can neither
// crash nor leave the link held for ever.
//
// The UI thread waits pumping its messages, so a holder that needs the UI
// thread meanwhile (a box, a title) still gets it; other threads wait
// without pumping.
//
// Created at start-up before any thread can use the link, deleted after the
// message loop; a thread still waiting then is released and refused.
#pragma once
#include <cstdint>

// Creates the lock, free, and records the calling (main) thread for the
// diagnostics. Called again it starts from a fresh, free lock (tests).
void CommandLinkLockCreate();
// Deletes the lock: waiting threads return refused, later enters are refused.
void CommandLinkLockDelete();

// Takes the link, waiting while another thread holds it. 0 when taken; -1
// when the calling thread holds it already (reported, the link stays with
// it); -2 when the lock does not exist (or was deleted while waiting).
// `last_cmd` (the last command sent) and `remote_thread` (the keep-alive
// thread, 0 when none) only fill the diagnostic texts.
int CommandLinkLockEnter(unsigned last_cmd = 0, std::uint32_t remote_thread = 0);
// Gives the link back (nothing when nobody holds it).
void CommandLinkLockLeave(unsigned last_cmd = 0, std::uint32_t remote_thread = 0);

// The thread that holds the link (its system thread id), 0 when free.
std::uint32_t CommandLinkOwner();
// True when the calling thread holds the link.
bool CommandLinkHeldByMe();
// The thread that created the lock (the main thread), for the diagnostics.
std::uint32_t CommandLinkMainThread();
// How many threads are waiting for the link now.
int CommandLinkWaiters();

// The calling thread's system thread id and the process id, as the link's
// diagnostics and its holder record them. Kept after the first asking (a
// forked child asks again).
std::uint32_t CommandLinkThisThread();
std::uint32_t CommandLinkThisProcess();
