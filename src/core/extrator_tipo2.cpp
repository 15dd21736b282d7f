#include "extrator_tipo2.h"
