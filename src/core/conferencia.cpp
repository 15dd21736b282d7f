#include "conferencia.h"
