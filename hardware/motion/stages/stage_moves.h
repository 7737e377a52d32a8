// The item commands of the quad-detector stage, the beam splitter and the
// source stage: "movequadmotor"/"movequad", "movedualbeam"/
// "movebeamsplitter" and "movemonosource". Each homes, moves within the
// stage's range and replies with the stage's position; a stage that is not
// configured and registered, or whose position is not known, is not moved
// and says so.
#pragma once

void MoveQuadMotor();
void MoveDualBeam();
void MoveMonoSource();
