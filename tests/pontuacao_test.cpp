#include "pontuacao.h"

#include <gtest/gtest.h>
