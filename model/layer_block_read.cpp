/*
 * Takes a file one line at a time for the layers and hands the first line of a block to the
 * layer's own text reader.
 */
#include "model/layer_block_read.h"

#include <cstring>

#include "model/layer_companions.h"

bool ReadBlockLine(std::FILE* stream, char* buffer, int room) {
  if (std::fgets(buffer, room, stream) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  std::size_t len = std::strlen(buffer);
  // A buffer without a newline means a cut line or the end of the file; the rest is read away so
  // the next call starts on a fresh line.
  if (len > 0 && buffer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
    }
  }
  while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) buffer[--len] = '\0';
  return true;
}

int ReadModelBlockFromNextLine(LayerBase* layer, std::FILE* stream) {
  char line[1001];
  if (ReadBlockLine(stream, line, sizeof line) && std::strlen(line) > 1)
    LayerReadModelBlockText(*layer, stream, line);
  return 1;
}
