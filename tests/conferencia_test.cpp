#include "conferencia.h"

#include <gtest/gtest.h>
