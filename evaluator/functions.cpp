// The function library: the 35 functions of the expression language, pow2, the generator
// behind RND, and the messages of every error code.
#include <cmath>
#include <cstdint>

#include "evaluator/internal.h"
#include "evaluator/parser.h"

namespace ondulo {

using evaluatorinternal::checked;
using evaluatorinternal::kDivisionByZero;

const char* const errormessages[kErrorCodeCount] = {
    "",                    // 0: no error
    "error in string",     // 1: an operand was expected
    "error in string",     // 2: junk after a complete expression
    "error in string",     // 3: a unary minus before no operand
    "error in string",     // 4
    "error in string",     // 5
    "error in string",     // 6: junk inside parentheses, or a call not closed
    "emty string",         // 7
    "error in string",     // 8
    "error in string",     // 9
    "Divide by zero",      // 10
    "x^y x is negative",   // 11
    "to large power",      // 12
    "error in LN",         // 13
    "error in SQRT",       // 14
    "error SQR to large",  // 15
    "error in TAN",        // 16
    "error in ASIN",       // 17
    "error in ACOS",       // 18
    "error in LOG",        // 19
    "FAC of negative",     // 20
    "FAC to large",        // 21
    "COT divide by zero",  // 22
    "CSC divide by zero",  // 23
    "SEC divide by zero",  // 24
    "CSCH divide by zero", // 25
    "error in ARCSINH",    // 26
    "error in ARCCOSH",    // 27
    "error in ARCTANH",    // 28
    "error in ARCCSC",     // 29
    "error in ARCSEC",     // 30
    "error in ARCCOT",     // 31
    "error in ARCCOTH",    // 32
    "error in ARCSECH",    // 33
    "error in ARCCSCH",    // 34
};

// ---- pow2 and the functions ----------------------------------------------------------

long double pow2(long double t, std::uint16_t& error) {
    if (!(std::fabs(t) < 16384.0L)) {
        error = 12;
        return 0;
    }
    long double whole = 0;
    const long double fraction = std::modf(t, &whole);
    return std::ldexp(std::exp2(fraction), static_cast<int>(whole));
}

namespace {

constexpr long double kLog2e = 1.44269504088896340735992468100189214L;
constexpr long double kLargeArgument = 1e2466L;  // beyond it x*x leaves the extended range

std::uint32_t randomstate = 0;

std::uint8_t randomdraw() {
    randomstate = randomstate * 134775813u + 1u;
    return static_cast<std::uint8_t>(randomstate >> 24);
}

long double fexp(long double x, std::uint16_t& e) { return pow2(x * kLog2e, e); }

long double fabs_(long double x, std::uint16_t&) { return std::fabs(x); }

long double fsin(long double x, std::uint16_t&) { return std::sin(x); }
long double fcos(long double x, std::uint16_t&) { return std::cos(x); }

long double ftan(long double x, std::uint16_t& e) {
    const long double c = std::cos(x);
    if (c == 0) {
        e = 16;
        return 0;
    }
    return std::sin(x) / c;
}

long double fcot(long double x, std::uint16_t& e) {
    const long double s = std::sin(x);
    if (s == 0) {
        e = 22;
        return 0;
    }
    return std::cos(x) / s;
}

long double fsec(long double x, std::uint16_t& e) {
    const long double c = std::cos(x);
    if (c == 0) {
        e = 24;
        return 0;
    }
    return 1 / c;
}

long double fcsc(long double x, std::uint16_t& e) {
    const long double s = std::sin(x);
    if (s == 0) {
        e = 23;
        return 0;
    }
    return 1 / s;
}

long double farctan(long double x, std::uint16_t&) { return std::atan(x); }

long double arcsin(long double x, std::uint16_t& e, std::uint16_t code) {
    const long double d = 1 - x * x;
    if (d < 0) {
        e = code;
        return 0;
    }
    return std::atan2(x, std::sqrt(d));
}

long double arccos(long double x, std::uint16_t& e, std::uint16_t code) {
    const long double d = 1 - x * x;
    if (d < 0) {
        e = code;
        return 0;
    }
    return std::atan2(std::sqrt(d), x);
}

long double farcsin(long double x, std::uint16_t& e) { return arcsin(x, e, 17); }
long double farccos(long double x, std::uint16_t& e) { return arccos(x, e, 18); }

long double farccot(long double x, std::uint16_t&) {
    if (x == 0) return kPi / 2;
    const long double a = std::atan(1 / x);
    return a < 0 ? a + kPi : a;
}

long double farccsc(long double x, std::uint16_t& e) {
    if (x == 0 || std::fabs(x) < 1) {
        e = 29;
        return 0;
    }
    return arcsin(1 / x, e, 29);
}

long double farcsec(long double x, std::uint16_t& e) {
    if (x == 0 || std::fabs(x) < 1) {
        e = 30;
        return 0;
    }
    return arccos(1 / x, e, 30);
}

long double fln(long double x, std::uint16_t& e) {
    if (x <= 0) {
        e = 13;
        return 0;
    }
    return std::log(x);
}

long double flog(long double x, std::uint16_t& e) {
    if (x <= 0) {
        e = 19;
        return 0;
    }
    return std::log10(x);
}

long double fsqrt(long double x, std::uint16_t& e) {
    if (x < 0) {
        e = 14;
        return 0;
    }
    return std::sqrt(x);
}

long double fsqr(long double x, std::uint16_t& e) {
    if (std::fabs(x) >= kLargeArgument) {
        e = 15;
        return 0;
    }
    return x * x;
}

// E = EXP(x) and 1/E; 1/E of a tiny E overflows like the division itself would.
bool expandinverse(long double x, long double& E, long double& inverse) {
    std::uint16_t e = 0;
    E = fexp(x, e);
    if (e != 0) return false;
    inverse = checked(1 / E);
    return true;
}

long double fsinh(long double x, std::uint16_t& e) {
    long double E, I;
    if (!expandinverse(x, E, I)) {
        e = 12;
        return 0;
    }
    return (E - I) / 2;
}

long double fcosh(long double x, std::uint16_t& e) {
    long double E, I;
    if (!expandinverse(x, E, I)) {
        e = 12;
        return 0;
    }
    return (E + I) / 2;
}

long double ftanh(long double x, std::uint16_t&) {
    long double E, I;
    if (!expandinverse(x, E, I)) return x < 0 ? -1.0L : 1.0L;
    return (E - I) / (E + I);
}

long double fcoth(long double x, std::uint16_t&) {
    long double E, I;
    if (!expandinverse(x, E, I)) return x < 0 ? -1.0L : 1.0L;
    const long double d = E - I;
    if (d == 0) throw EMathError(kDivisionByZero);
    return (E + I) / d;
}

long double fsech(long double x, std::uint16_t&) {
    std::uint16_t e = 0;
    const long double c = fcosh(x, e);
    return e != 0 ? 0.0L : 1 / c;
}

long double fcsch(long double x, std::uint16_t& e) {
    if (x == 0) {
        e = 25;
        return 0;
    }
    std::uint16_t inner = 0;
    const long double s = fsinh(x, inner);
    if (inner != 0) return 0;
    if (s == 0) throw EMathError(kDivisionByZero);  // SINH of a tiny x cancels to 0
    return 1 / s;
}

long double farcsinh(long double x, std::uint16_t& e) {
    if (std::fabs(x) >= kLargeArgument) {
        e = 26;
        return 0;
    }
    const long double a = x + std::sqrt(x * x + 1);
    if (a <= 0) {
        e = 13;
        return 0;
    }
    return std::log(a);
}

long double farccosh(long double x, std::uint16_t& e) {
    if (std::fabs(x) >= kLargeArgument) {
        e = 27;
        return 0;
    }
    const long double d = x * x - 1;
    if (d < 0) {
        e = 27;
        return 0;
    }
    const long double a = x + std::sqrt(d);
    if (a <= 0) {
        e = 27;
        return 0;
    }
    return std::log(a);
}

long double farctanh(long double x, std::uint16_t& e) {
    if (x == 1) {
        e = 28;
        return 0;
    }
    const long double q = (1 + x) / (1 - x);
    if (q <= 0) {
        e = 28;
        return 0;
    }
    return std::log(q) / 2;
}

long double farccoth(long double x, std::uint16_t& e) {
    if (x == 1) {
        e = 32;
        return 0;
    }
    const long double q = (x + 1) / (x - 1);
    if (q <= 0) {
        e = 32;
        return 0;
    }
    return std::log(q) / 2;
}

long double farcsech(long double x, std::uint16_t& e) {
    if (std::fabs(x) >= kLargeArgument) {
        e = 15;
        return 0;
    }
    const long double d = 1 - x * x;
    if (x == 0 || d < 0) {
        e = 33;
        return 0;
    }
    const long double q = (1 + std::sqrt(d)) / x;
    if (q <= 0) {
        e = 33;
        return 0;
    }
    return std::log(q);
}

long double farccsch(long double x, std::uint16_t& e) {
    if (x == 0) {
        e = 34;
        return 0;
    }
    if (std::fabs(x) >= kLargeArgument) return 0;
    const long double a = std::fabs(x);
    const long double r = std::log((1 + std::sqrt(1 + a * a)) / a);
    return x < 0 ? -r : r;
}

long double fsinc(long double x, std::uint16_t&) {
    if (x == 0) return 1;
    const long double a = std::fabs(x);
    return std::sin(a) / a;
}

long double fround(long double x, std::uint16_t&) { return std::nearbyint(x); }

// Toward zero; exact integers come back unchanged.
long double ftrunc(long double x, std::uint16_t&) { return std::trunc(x); }

long double ffac(long double x, std::uint16_t& e) {
    if (x < 0) {
        e = 20;
        return 0;
    }
    if (x >= 1754) {
        e = 21;
        return 0;
    }
    const int n = static_cast<int>(std::nearbyint(x));
    long double r = 1;
    for (int i = 1; i <= n; ++i) r *= i;
    return r;
}

long double frnd(long double x, std::uint16_t&) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(randomdraw()) << (8 * k);
    const auto r = static_cast<std::int64_t>(bits);
    return x * static_cast<long double>(r) / 9223372036854775807.0L;
}

}  // namespace

const TFunctionEntry functiontable[kFunctionCount] = {
    {"ABS(", fabs_},       {"TANH(", ftanh},       {"SINH(", fsinh},       {"COSH(", fcosh},
    {"ARCTAN(", farctan},  {"COS(", fcos},         {"EXP(", fexp},         {"LN(", fln},
    {"ROUND(", fround},    {"SIN(", fsin},         {"SQRT(", fsqrt},       {"SQR(", fsqr},
    {"ARCSIN(", farcsin},  {"ARCCOS(", farccos},   {"TRUNC(", ftrunc},     {"TAN(", ftan},
    {"LOG(", flog},        {"COT(", fcot},         {"CSC(", fcsc},         {"SEC(", fsec},
    {"ARCCSC(", farccsc},  {"ARCSEC(", farcsec},   {"ARCCOT(", farccot},   {"ARCSINH(", farcsinh},
    {"ARCCOSH(", farccosh}, {"ARCTANH(", farctanh}, {"COTH(", fcoth},      {"SECH(", fsech},
    {"CSCH(", fcsch},      {"ARCCOTH(", farccoth}, {"ARCSECH(", farcsech}, {"ARCCSCH(", farccsch},
    {"SINC(", fsinc},      {"FAC(", ffac},         {"RND(", frnd},
};

void setrandomseed(std::uint32_t seed) { randomstate = seed; }

}  // namespace ondulo
