// The registry pass of the hardware initialisation.
#include "hardware/motion/motor.h"

void MotorsUnInitAll() {
  for (Motor_Class* m : MotorRegistry()) {
    m->refsng = m->refdbl = m->refnum = -1;
    m->initsng = m->initdbl = 0;
    m->mif &= ~(m->mifmask & 3);
  }
}
