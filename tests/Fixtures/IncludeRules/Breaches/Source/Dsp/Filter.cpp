#include "State/Slots.h"
