#include "histogram/levelhistogram.h"
