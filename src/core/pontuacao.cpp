#include "pontuacao.h"
