#include "extrator_excel.h"
