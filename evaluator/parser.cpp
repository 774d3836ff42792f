#include "evaluator/parser.h"
