#include "pdf_utils.h"
