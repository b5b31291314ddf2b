#include "Dsp/Filter.h"
