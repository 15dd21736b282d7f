#include "resultado.h"

#include <gtest/gtest.h>
