// What the growth layers share in reading their option keys.
#pragma once

namespace growth {

// The option's value as a number; a value that is no number is refused with
// a message and leaves the setting alone (false).
bool ParseOptionNumber(const char* key, const char* value, double* out);

}  // namespace growth
