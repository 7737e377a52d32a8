// The system information report: one plain text a support engineer reads in
// one piece. The local form (the main window's debug clipboard) holds the
// About text, the version ranges, the detailed status, the whole
// hardware.cnf and the tails of the communication library's log and of
// current.log. The remote form ("getdebugstuff") holds only what diagnosis
// needs and nothing another client typed: the About text without paths, the
// version ranges, the diagnostic switches, the detailed status and the keys
// of the sections the hardware reads ([Hardware], [version], [firmware],
// [Motors], [Simulation]), secret-looking keys left out. Every section ends
// with its row of stars, also when it is empty or cut. UI thread (or the
// command port's runner).
#pragma once
#include <string>

// The row that ends every section.
inline constexpr const char* kReportRow = "*********************************************\n\n";

// The local form; limit bounds the two log tails (the fixed sections come
// in whole).
void SystemInfoReport(std::string& text, int limit);
// The remote form, at most limit characters.
void SystemInfoReportRemote(std::string& text, int limit);

// The remote "getdebugstuff" (the remote form, at most 28,000 characters)
// and "loghardwarecnf" (hardware.cnf into the local log; the reply is "OK").
void DDE_GetDebugStuff();
void DDE_LogHardwareCnf();
