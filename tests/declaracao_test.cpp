#include <gtest/gtest.h>
TEST(stub, nada) {}
