#include "resultado.h"
