#include "extrator_excel.h"

#include <gtest/gtest.h>
