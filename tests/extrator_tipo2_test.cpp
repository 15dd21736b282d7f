#include "extrator_tipo2.h"

#include <gtest/gtest.h>
