/*
 * Supplies a MotorsUnInitAll with an empty body, so calling it changes nothing.
 */
#include "hardware/motion/motors_uninit.h"

void MotorsUnInitAll() {}
