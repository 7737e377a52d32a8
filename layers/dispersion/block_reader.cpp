/*
 * Reads material-file text in two steps, first a raw line from the stream and then the reals in
 * it, and reports counts that cannot be held.
 */
#include "layers/dispersion/block_reader.h"

#include <cstdlib>

#include "core/message_boxes.h"
#include "core/str_utils.h"

bool BlockReadLine(std::FILE* stream, std::string& line, std::size_t limit) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(stream)) != EOF) {
    // A blank line counts as read, so it gives true with empty text.
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

int BlockParseDoubles(const char* text, double* out, int max) {
  int n = 0;
  const char* p = text;
  while (n < max) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    // Entries past the returned count keep the caller's preset values.
    out[n++] = v;
    p = end;
  }
  return n;
}

void BlockCountRefused(const char* what, long count, int limit) {
  if (count < 0) {
    ShowErrorBoxS(StrPrintf("%s: %ld is negative", what, count));
  } else {
    ShowErrorBoxS(StrPrintf("%s: %ld is more than the limit of %d", what, count, limit));
  }
}
