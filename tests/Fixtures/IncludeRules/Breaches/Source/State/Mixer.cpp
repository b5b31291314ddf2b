#include "State/Actions.h"
