#pragma once
#include "State/Mixer.h"
