#include "extrator_tipo1.h"
