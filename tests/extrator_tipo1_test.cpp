#include "extrator_tipo1.h"

#include <gtest/gtest.h>
