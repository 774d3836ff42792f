// What the evaluator's tokenizer, engine and function library share without publishing it.
#pragma once

#include <cmath>

#include "evaluator/parser.h"

namespace ondulo {
namespace evaluatorinternal {

inline const char* const kOverflow = "Floating point overflow";
inline const char* const kDivisionByZero = "Floating point division by zero";
inline const char* const kInvalid = "Invalid floating point operation";

// Stops at an infinity or NaN so that none leaves the evaluator.
inline long double checked(long double v) {
    if (std::isnan(v)) throw EMathError(kInvalid);
    if (std::isinf(v)) throw EMathError(kOverflow);
    return v;
}

}  // namespace evaluatorinternal
}  // namespace ondulo
