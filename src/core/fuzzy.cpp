#include "fuzzy.h"
