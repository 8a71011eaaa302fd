/*
 * Gives the interface's virtual destructor one home, outside the header.
 */
#include "Lights/LightCalibration.h"

LightCalibration::~LightCalibration() = default;
