// The remote scan-data commands of the multi-revolution path:
// "acquirescandata" starts one acquisition on the controller,
// "sendscandata" fetches the block sums of one block or of all blocks
// (0xB034) and writes them as comma-separated text. Every block reply is
// checked (status and block number): a failed block writes no file. The
// file is a bare name in the output folder.
#pragma once

#include <string>

// 1 after a started acquisition, else 0 (the message shown).
int AcquireScanData(int revs);
// 1 when the file was written, else 0.
int SendScanData(int block, const std::string& path);
int SendAllScanData(const std::string& path);

// The interpreter's commands.
void DDE_AcquireScanData();
void DDE_SendScanData();
