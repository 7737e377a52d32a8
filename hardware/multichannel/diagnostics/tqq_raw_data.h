// "hardsignal(rawdata=TYPE)": one block of raw detector data from the
// controller (0xB004) as text, in the reply or on the clipboard
// ("clipdata", "clipdata2" one value per line): the samples of every
// channel over a revolution, the phase-sensor record (type 6), 16-bit
// samples (type 15). A lost link or a reply cut short is "Error: ...",
// never zeros; the text is sized from the counts, whatever the detector.
#pragma once

void TqqRawData(int revs);
