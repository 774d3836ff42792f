/*
 * Turns the text of an expression into a number. Text that readnumber accepts whole never reaches
 * the engine; other text goes to a Tparser, whose constructor upper-cases and tokenizes it once,
 * so calculate can run again for new variable values. calculate is a shift-reduce loop: action
 * picks the step from the state on top of the stack and the current token, kRules says how many
 * entries to pop, and gotostate gives the state that follows. Routines signal a foreseen fault by
 * an error code, which ends the run with 0, and other faults by throwing EMathError. evaluate
 * retries beside X after an arithmetic code and then reports what is left. The error report and
 * the state of RND are process-wide and unlocked.
 */
#include "evaluator/parser.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale.h>
#include <utility>

namespace ondulo {

// ---- Errors --------------------------------------------------------------------------

namespace {

// Built on first use, so a report can be installed even while other static objects are still being
// constructed.
ErrorReport& errorreport() {
    static ErrorReport report;
    return report;
}

const char* const kOverflow = "Floating point overflow";
const char* const kDivisionByZero = "Floating point division by zero";
const char* const kInvalid = "Invalid floating point operation";

// Stops at an infinity or NaN so that none leaves the evaluator.
long double checked(long double v) {
    if (std::isnan(v)) throw EMathError(kInvalid);
    if (std::isinf(v)) throw EMathError(kOverflow);
    return v;
}

}  // namespace

void seterrorreport(ErrorReport report) { errorreport() = std::move(report); }

// The index is the error code, so entries must keep their places. The value of a code matters too:
// evaluate treats codes above 9 as arithmetic and retries them beside X.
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
    // Written as a negated comparison so that a NaN is refused as well. The limit also keeps the
    // whole part small enough for the cast to int below.
    if (!(std::fabs(t) < 16384.0L)) {
        error = 12;
        return 0;
    }
    long double whole = 0;
    // modf cuts toward zero and keeps the sign on both parts: -2.5 gives -2 and -0.5, so the
    // result is 0.7071 * 2^-2 = 0.1768. A whole t leaves fraction 0 and gives an exact power of
    // two.
    const long double fraction = std::modf(t, &whole);
    return std::ldexp(std::exp2(fraction), static_cast<int>(whole));
}

namespace {

constexpr long double kLog2e = 1.44269504088896340735992468100189214L;
constexpr long double kLargeArgument = 1e2466L;  // beyond it x*x leaves the extended range

// One sequence for all parsers. It stays at 0 until setrandomseed is called, so an unseeded
// program draws the same numbers on each run.
std::uint32_t randomstate = 0;

// Steps a linear congruential generator modulo 2^32 through unsigned wraparound and hands out the
// top byte, because the low bits of such a generator repeat after short periods. From state 0 the
// first two draws are 0 and 8.
std::uint8_t randomdraw() {
    randomstate = randomstate * 134775813u + 1u;
    return static_cast<std::uint8_t>(randomstate >> 24);
}

// Rewrites e^x as 2^(x * log2 e), so the limit of pow2 becomes error 12 once x is beyond about
// 11356 in either direction.
long double fexp(long double x, std::uint16_t& e) { return pow2(x * kLog2e, e); }

long double fabs_(long double x, std::uint16_t&) { return std::fabs(x); }

long double fsin(long double x, std::uint16_t&) { return std::sin(x); }
long double fcos(long double x, std::uint16_t&) { return std::cos(x); }

long double ftan(long double x, std::uint16_t& e) {
    const long double c = std::cos(x);
    // Only an exact zero is an error. PI/2 is itself rounded, so its cosine is tiny but not 0 and
    // TAN(PI/2) gives a huge number instead of error 16.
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

// Uses the angle of the point (sqrt(1 - x*x), x). At x = 1 the root is 0 and atan2 still gives
// pi/2, where a quotient would divide by zero. The caller passes the code so that ARCCSC can
// report its own.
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
    // With the root as first argument the angle runs from 0 to pi: x = -1 gives atan2(0, -1) = pi.
    return std::atan2(std::sqrt(d), x);
}

long double farcsin(long double x, std::uint16_t& e) { return arcsin(x, e, 17); }
long double farccos(long double x, std::uint16_t& e) { return arccos(x, e, 18); }

// Keeps the result between 0 and pi by moving negative angles up: x = -1 gives -pi/4 + pi =
// 3*pi/4. Zero is answered first because of the 1 / x.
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
    // The check above keeps 1 / x within -1..1, the domain of arcsin: x = 2 becomes arcsin(0.5) =
    // 0.5236.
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
    // A local code keeps the caller's error untouched; false only says that x is out of range, and
    // each caller decides what that means. SINH and COSH report error 12, TANH and COTH answer
    // their limit of 1 or -1, SECH and CSCH answer 0.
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
    // Thrown, not returned as a code, so evaluate neither retries beside X nor calls showerror;
    // the exception goes to its caller.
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
    // The overflow of SINH is no error here, since the reciprocal of a huge value tends to 0; the
    // separate variable keeps code 12 from reaching the caller.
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
    // For a far negative x the 1 is lost beside x * x and the sum cancels to 0: x = -1e10 ends
    // here with error 13, the code LN uses, before std::log could give minus infinity.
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
    // A negative x passes the test on d but ends up at or below 0 here: x = -2 gives -2 + 1.732 =
    // -0.268, hence error 27. x = 1 gives LN(1) = 0.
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
    // The sign of the quotient checks the domain: x = 2 gives -3 and x = -1 gives 0, both refused,
    // while x = 0.5 gives 3 and the result LN(3)/2 = 0.5493. Only x = 1 needs its own test, for
    // the division.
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
    // Accepts the arguments ARCTANH refuses: x = 0 gives -1 and error 32, x = 2 gives 3 and the
    // result 0.5493.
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
    // A negative x between -1 and 0 passes the test on d and is refused here by its negative
    // quotient, which leaves 0 < x <= 1 as the domain.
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
    // The result is close to 1/x for large x, so it is taken as 0 here and a * a below cannot
    // overflow.
    if (std::fabs(x) >= kLargeArgument) return 0;
    const long double a = std::fabs(x);
    const long double r = std::log((1 + std::sqrt(1 + a * a)) / a);
    return x < 0 ? -r : r;
}

long double fsinc(long double x, std::uint16_t&) {
    // Fills the gap at 0 with the limit of SIN(x)/x.
    if (x == 0) return 1;
    const long double a = std::fabs(x);
    return std::sin(a) / a;
}

// Follows the current rounding mode, by default half to even: ROUND(2.5) is 2 and ROUND(3.5) is 4.
long double fround(long double x, std::uint16_t&) { return std::nearbyint(x); }

// Toward zero; exact integers come back unchanged.
long double ftrunc(long double x, std::uint16_t&) { return std::trunc(x); }

long double ffac(long double x, std::uint16_t& e) {
    if (x < 0) {
        e = 20;
        return 0;
    }
    // A value just below the limit, such as 1753.6, still rounds to 1754, and 1754! is the largest
    // factorial that fits the extended range.
    if (x >= 1754) {
        e = 21;
        return 0;
    }
    // Fractions are rounded half to even first, so FAC(2.5) is 2! = 2.
    const int n = static_cast<int>(std::nearbyint(x));
    long double r = 1;
    for (int i = 1; i <= n; ++i) r *= i;
    return r;
}

// Puts eight draws together, lowest byte first, as a signed 64-bit integer and scales it, so the
// result lies roughly between -x and x and not between 0 and x. Each call moves the shared state
// on, so evaluating one expression twice gives different values.
long double frnd(long double x, std::uint16_t&) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(randomdraw()) << (8 * k);
    const auto r = static_cast<std::int64_t>(bits);
    return x * static_cast<long double>(r) / 9223372036854775807.0L;
}

}  // namespace

// findfunction takes the first match, yet the order is free: each name ends in its only "(", so
// none can be the start of another, as with SIN( and SINH(. A name must leave room for the NUL
// that strlen needs, so it has at most 11 characters.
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

// ---- Plain numbers and tokens --------------------------------------------------------

namespace {

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }
// Knows capitals only, which is why the constructor upper-cases the text before tokenizing.
bool isletter(char c) { return c >= 'A' && c <= 'Z'; }

// The decimal value of the pieces, converted with correct rounding whatever the locale.
long double composenumber(bool negative, std::string_view whole, std::string_view fraction,
                          std::string_view exponent) {
    // Without a digit on either side of the point the value stays 0 and an exponent is ignored.
    // Otherwise the pieces are joined again, so ".5E-3" becomes "0.5e-3".
    long double v = 0;
    if (!whole.empty() || !fraction.empty()) {
        std::string s;
        s.reserve(whole.size() + fraction.size() + exponent.size() + 4);
        s.append(whole.empty() ? std::string_view("0") : whole);
        s.push_back('.');
        s.append(fraction);
        if (!exponent.empty()) {
            s.push_back('e');
            s.append(exponent);
        }
        // Created once and kept for the life of the process. Plain strtold would follow the
        // current locale and stop at the point where that locale expects a comma. A number too
        // large comes back as infinity and is left to checked in the callers.
        static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        v = strtold_l(s.c_str(), nullptr, c);
    }
    return negative ? -v : v;
}

}  // namespace

std::size_t readnumber(std::string_view text, long double& value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    value = 0;
    // Nothing follows the blanks and the sign, so the answer is length + 1: " -" gives 3.
    if (i >= n) return i + 1;
    const std::size_t wholestart = i;
    while (i < n && isdigitchar(text[i])) ++i;
    const std::string_view whole = text.substr(wholestart, i - wholestart);
    std::string_view fraction;
    if (i < n && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < n && isdigitchar(text[i])) ++i;
        fraction = text.substr(start, i - start);
    }
    std::string_view exponent;
    std::size_t stop = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        const std::size_t start = ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < n && isdigitchar(text[i])) ++i;
        if (i == digits)
            stop = i + 1;  // the mantissa alone stands
        else
            exponent = text.substr(start, i - start);
    }
    // Does not overwrite a stop already set by a bad exponent. Trailing blanks count as a stop
    // too: "5 " gives 2, and exprtofloat then sends it through the tokenizer, which skips blanks.
    if (stop == 0 && i < n) stop = i + 1;
    value = composenumber(negative, whole, fraction, exponent);
    return stop;
}

bool findfunction(const char* text, std::size_t length, std::size_t& position, TToken& token) {
    // Guards the unsigned subtraction against wrapping and bounds the comparison below, so memcmp
    // stays inside the text.
    const std::size_t left = position < length ? length - position : 0;
    for (const auto& entry : functiontable) {
        const std::size_t len = std::strlen(entry.name);
        if (len <= left && std::memcmp(text + position, entry.name, len) == 0) {
            token.kind = tkFunction;
            token.function = &entry;
            position += len;
            return true;
        }
    }
    return false;
}

void nexttoken(const char* text, std::size_t length, std::size_t& position, TToken& token) {
    std::size_t& p = position;
    token = TToken{};
    while (p < length && text[p] == ' ') ++p;
    if (p >= length) {
        token.kind = tkEnd;
        return;
    }
    const char c = text[p];
    if (c == '.' || isdigitchar(c)) {
        // Longest plain number from here, of any length.
        const std::string_view rest(text + p, length - p);
        long double value = 0;
        // The character here is a digit or a point, so at least one is consumed. The stop is
        // 1-based: for "3*60" it is 2, so one character belongs to the number; 0 means that the
        // rest of the text is all number.
        const std::size_t stop = readnumber(rest, value);
        std::size_t taken = rest.size();
        if (stop != 0) {
            taken = stop - 1;
            readnumber(rest.substr(0, taken), value);
        }
        token.kind = tkNumber;
        token.number = value;
        p += taken;
        return;
    }
    if (isletter(c)) {
        // The text need not end in a NUL: nothing at or past `length` is read.
        const bool lettersfollow = p + 1 < length && isletter(text[p + 1]);
        // Functions are tried before single letters, otherwise EXP( would be read as the constant
        // E followed by X.
        if (lettersfollow && findfunction(text, length, p, token)) return;
        // Three letters share each variable, so U+V means the same as X+Y. Letters side by side
        // become separate tokens, and calculate refuses the second: XY gives error 2.
        switch (c) {
        case 'K': case 'U': case 'X':
            token.kind = tkVariable;
            token.variable = 0;
            ++p;
            return;
        case 'L': case 'V': case 'Y':
            token.kind = tkVariable;
            token.variable = 1;
            ++p;
            return;
        case 'M': case 'W': case 'Z':
            token.kind = tkVariable;
            token.variable = 2;
            ++p;
            return;
        case 'P':
            token.kind = tkNumber;
            token.number = kPi;
            p += p + 1 < length && text[p + 1] == 'I' ? 2 : 1;
            return;
        case 'E':
            token.kind = tkNumber;
            token.number = std::exp(1.0L);
            ++p;
            return;
        default:
            token.kind = tkBad;
            return;
        }
    }
    switch (c) {
    case '+': token.kind = tkPlus; break;
    case '-': token.kind = tkMinus; break;
    case '*': token.kind = tkTimes; break;
    case '/': token.kind = tkDivide; break;
    case '^': token.kind = tkPower; break;
    case '(': token.kind = tkOpen; break;
    case ')': token.kind = tkClose; break;
    default: token.kind = tkBad; return;
    }
    ++p;
}

// Each token before the last consumes at least one character, so length + 1 entries are enough:
// "XY" fills three, the last being the end token.
std::size_t tokenize(const char* text, std::size_t length, TToken* tokens) {
    std::size_t position = 0;
    std::size_t count = 0;
    for (;;) {
        TToken& token = tokens[count++];
        nexttoken(text, length, position, token);
        if (token.kind == tkEnd || token.kind == tkBad) return count;
    }
}

// ---- The engine ----------------------------------------------------------------------

namespace {

enum class Symbol : std::uint8_t { expression, term, factor, unary, primary, operand };

// A call differs from a shift in pushing two entries for one token, because a function token
// already contains its "(".
enum class Act : std::uint8_t { error, shift, call, reduce, accept };

struct Action {
    Act act;
    std::uint8_t arg;  // the state to shift to, the rule to reduce by, or the error code
};

// The rules fix the precedence. The minus sits below the power, so -2^2 is (-2)^2 = 4, and rule 7
// repeats on its right side, so 2^3^2 is 2^9 = 512.
struct Rule {
    std::uint8_t popped;
    Symbol result;
};

// Rules 1..16; 11 and 13 do not occur.
constexpr Rule kRules[17] = {
    {0, Symbol::expression},
    {3, Symbol::expression},  // R1  expression + term
    {3, Symbol::expression},  // R2  expression - term
    {1, Symbol::expression},  // R3  term
    {3, Symbol::term},        // R4  term * factor
    {3, Symbol::term},        // R5  term / factor
    {1, Symbol::term},        // R6  factor
    {3, Symbol::factor},      // R7  unary ^ factor
    {1, Symbol::factor},      // R8  unary
    {2, Symbol::unary},       // R9  - primary
    {1, Symbol::unary},       // R10 primary
    {0, Symbol::expression},
    {1, Symbol::primary},     // R12 operand
    {0, Symbol::expression},
    {3, Symbol::operand},     // R14 ( expression )
    {1, Symbol::operand},     // R15 number
    {4, Symbol::operand},     // R16 function expression )
};

constexpr Action shift(std::uint8_t s) { return {Act::shift, s}; }
constexpr Action reduce(std::uint8_t r) { return {Act::reduce, r}; }
constexpr Action error(std::uint8_t e) { return {Act::error, e}; }

// Chooses the next step. In "2+3*4" the term 3 leaves state 21, where the "*" is shifted before
// rule 1 may add, so 12 is formed first and the result is 14. A variable never arrives here, since
// calculate has already turned it into a number.
Action action(std::uint8_t state, std::uint8_t kind) {
    switch (state) {
    case 0: case 9: case 12: case 13: case 14: case 15: case 16: case 20:
        switch (kind) {
        case tkNumber: return shift(10);
        case tkFunction: return {Act::call, 0};
        case tkMinus: return shift(5);
        case tkOpen: return shift(9);
        default: return error(1);
        }
    case 1:
        switch (kind) {
        case tkEnd: return {Act::accept, 0};
        case tkPlus: return shift(12);
        case tkMinus: return shift(13);
        default: return error(2);
        }
    case 2:
        // Reduces on any other token without judging it; a misplaced token is caught later in
        // state 1, 19 or 28, before it could be shifted.
        return kind == tkTimes ? shift(14) : kind == tkDivide ? shift(15) : reduce(3);
    case 3: return reduce(6);
    case 4: return kind == tkPower ? shift(16) : reduce(8);
    case 5:
        // A second minus is not accepted here, so "--2" gives error 3, while "3+-2" passes because
        // state 12 does allow one.
        switch (kind) {
        case tkNumber: return shift(10);
        case tkFunction: return {Act::call, 0};
        case tkOpen: return shift(9);
        default: return error(3);
        }
    case 6: return reduce(10);
    case 8: return reduce(12);
    case 10: return reduce(15);
    case 17: return reduce(9);
    case 19:
    case 28:
        switch (kind) {
        case tkPlus: return shift(12);
        case tkMinus: return shift(13);
        // State 19 is inside plain parentheses and 28 inside a call. The two closing states differ
        // because rule 14 pops three entries and rule 16 four.
        case tkClose: return shift(state == 19 ? 27 : 29);
        default: return error(6);
        }
    case 21:
        return kind == tkTimes ? shift(14) : kind == tkDivide ? shift(15) : reduce(1);
    case 22:
        return kind == tkTimes ? shift(14) : kind == tkDivide ? shift(15) : reduce(2);
    case 23: return reduce(4);
    case 24: return reduce(5);
    case 25: return reduce(7);
    case 27: return reduce(14);
    case 29: return reduce(16);
    default: return error(1);
    }
}

// `top` is the state uncovered by the pop, so it tells what the result is for: a term over state
// 12 is the right side of a "+" and leads to 21, over 13 that of a "-" and leads to 22, and
// elsewhere it starts an expression in 2.
std::uint8_t gotostate(Symbol result, std::uint8_t top) {
    switch (result) {
    case Symbol::expression: return top == 0 ? 1 : top == 9 ? 19 : 28;
    case Symbol::term: return top == 12 ? 21 : top == 13 ? 22 : 2;
    case Symbol::factor: return top == 14 ? 23 : top == 15 ? 24 : top == 16 ? 25 : 3;
    case Symbol::unary: return 4;
    case Symbol::primary: return top == 5 ? 17 : 6;
    case Symbol::operand: return 8;
    }
    return 0;
}

// x^y: 0 for x = 0, error 11 for a negative x with a fractional y.
long double power(long double x, long double y, std::uint16_t& error) {
    if (x == 0) return 0;
    if (x > 0) return pow2(y * std::log2(x), error);
    if (std::fmod(y, 1.0L) != 0) {
        error = 11;
        return 0;
    }
    const long double r = pow2(y * std::log2(-x), error);
    // An odd y leaves a half when divided by 2: (-2)^3 gives 8 and 1.5, hence -8, while (-2)^2
    // gives 4 and 1, hence 4.
    return std::fmod(y / 2, 1.0L) != 0 ? -r : r;
}

}  // namespace

Tparser::Tparser(const std::string& expression) {
    // The words take the place of an empty text so that the report has a caption. They are
    // tokenized like any expression and fail as a syntax error.
    text = expression.empty() ? std::string("emty string") : expression;
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::size_t n = text.size();
    if (n > kMaxLength) {
        // A lone bad token makes calculate stop at once with error 1; the long text is still kept
        // for the report.
        tokens.assign(1, TToken{});
        tokens[0].kind = tkBad;
    } else {
        std::vector<TToken> scratch(n + 1);
        scratch.resize(tokenize(text.c_str(), n, scratch.data()));
        tokens = std::move(scratch);
        tokens.shrink_to_fit();
    }
    tokencount = tokens.size();
    flags = 0;
    // Every token pushes at most two entries (a function token its call and its "("),
    // and the end token none.
    stacksize = 2 * tokencount + 1;
    stack.resize(stacksize);
}

// Can be repeated at will, since it only reads the tokens and starts again from entry 0 and a
// cleared errorcode. The runs share the member stack, so one object must not be used by two
// threads at once.
long double Tparser::calculate() {
    errorcode = 0;
    std::size_t top = 0;  // index of the top entry
    stack[0] = TStackEntry{};
    std::size_t next = 0;
    TToken current;
    auto read = [&] {
        // Reading past the list repeats its last token, an end or bad one.
        current = tokens[next < tokencount ? next : tokencount - 1];
        ++next;
        if (current.kind == tkVariable) {
            current.kind = tkNumber;
            // Variables are looked up during the run, which is how a new X takes effect without
            // tokenizing again.
            current.number = current.variable == 0 ? x : current.variable == 1 ? y : z;
        }
    };
    auto push = [&](std::uint8_t state, long double value, const TFunctionEntry* function) {
        ++top;
        stack[top].state = state;
        stack[top].value = value;
        stack[top].function = function;
    };
    read();
    for (;;) {
        const Action a = action(stack[top].state, current.kind);
        switch (a.act) {
        case Act::error:
            errorcode = a.arg;
            return 0;
        case Act::accept:
            return stack[top].value;
        case Act::shift:
            if (top + 1 >= stacksize) {
                errorcode = 6;
                return 0;
            }
            push(a.arg, current.kind == tkNumber ? current.number : 0, current.function);
            read();
            break;
        case Act::call:
            if (top + 2 >= stacksize) {
                errorcode = 6;
                return 0;
            }
            // State 11 only carries the function for rule 16. State 20 always lies above it in
            // place of the "(", so action never sees 11.
            push(11, 0, current.function);
            push(20, 0, nullptr);
            read();
            break;
        case Act::reduce: {
            const Rule rule = kRules[a.arg];
            // In "2+3" the entries 1 to 3 hold 2, "+" and 3: top is 3, three are popped, and base
            // is 1. For a rule that pops one entry, base and top are the same.
            const std::size_t base = top - rule.popped + 1;  // the deepest popped entry
            const long double left = stack[base].value;
            const long double right = stack[top].value;
            long double v = right;
            std::uint16_t error = 0;
            switch (a.arg) {
            case 1: v = left + right; break;
            case 2: v = left - right; break;
            case 4: v = left * right; break;
            case 5:
                // Returned as a code and not thrown, so that evaluate can try the neighbours of X.
                if (right == 0)
                    error = 10;
                else
                    v = left / right;
                break;
            case 7: v = power(left, right, error); break;
            case 9: v = -right; break;
            case 14: v = stack[base + 1].value; break;
            // From base upwards lie the function, its "(", the argument and the ")".
            case 16: v = stack[base].function->handler(stack[base + 2].value, error); break;
            default: break;  // a single entry passes its value on
            }
            if (error != 0) {
                errorcode = error;
                return 0;
            }
            // Each number passes here through rule 15 and each result through its own rule, so an
            // infinity or NaN throws before it can be used further.
            checked(v);
            // Entry 0 is never popped, so a state always remains to choose the next one. The
            // current token is not consumed by a reduction and is looked at again.
            top = base - 1;
            push(gotostate(rule.result, stack[top].state), v, nullptr);
            break;
        }
        }
    }
}

void Tparser::limitretry(long double& result) {
    const long double x0 = x;
    // A step of about one unit in the last place of X; at X = 0, where no relative step exists, a
    // tiny fixed one.
    const long double h = x0 != 0 ? std::ldexp(x0, -63) : 1e-1000L;
    // Neighbours that cannot be told from X, or that lie beyond the range, bridge
    // nothing: the first error stands.
    if (h == 0 || !std::isfinite(x0 - h) || !std::isfinite(x0 + h)) return;
    x = x0 - h;
    const long double a = calculate();
    // Only arithmetic codes give up here. With "1/X+" at 0 the neighbours get past the division
    // and stop at the missing operand, so the syntax code is the one finally reported.
    if (errorcode > 9) return;
    x = x0 + h;
    const long double b = calculate();
    if (errorcode > 9) return;
    // A small slope means a gap, a steep one a pole. (X*X-1)/(X-1) at 1 gives 2 on both sides, so
    // the result is 2 and errorcode stays 0. 1/X at 0 gives -1e1000 and 1e1000, a slope far above
    // the limit.
    if (std::fabs((b - a) / h) <= 1e20L) {
        // Both neighbours are finite, but their sum need not be.
        result = checked((a + b) / 2);
        return;
    }
    // The runs beside X cleared errorcode, so the expression is run once more at X itself to bring
    // the first error back.
    x = x0;
    result = calculate();
}

void Tparser::showerror() {
    // The flag belongs to the object and is never cleared, so a parser evaluated for many X values
    // reports only its first error.
    if (flags & kReported) return;
    const std::string message = errorcode < kErrorCodeCount ? errormessages[errorcode] : "error in string";
    if (errorreport())
        errorreport()(message, text);
    else
        std::cerr << text << ": " << message << '\n';
    flags |= kReported;
}

long double Tparser::evaluate(long double xvalue) {
    // Sets X alone; Y and Z keep what the caller stored in the object, 0 by default.
    x = xvalue;
    long double r = calculate();
    if (errorcode > 9) limitretry(r);
    if (errorcode != 0) showerror();
    return r;
}

// ---- Numeric fields ------------------------------------------------------------------

long double exprtofloat(const std::string& text, long double xvalue) {
    long double value = 0;
    // This path accepts a leading plus, which the engine does not: "+5" is 5, but "+5*2" gives
    // error 1.
    if (readnumber(text, value) == 0) return checked(value);
    Tparser parser(text);
    return parser.evaluate(xvalue);
}

std::int32_t toint32(long double value) {
    checked(value);
    const long double r = std::nearbyint(value);
    // Tested before the cast, which is undefined outside the 64-bit range. The lower bound itself
    // is allowed, the upper one is not.
    if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) throw EMathError(kInvalid);
    const auto wide = static_cast<std::int64_t>(r);
    // Keeps the low 32 bits without a range error: 4294967297 becomes 1 and 2147483648 becomes
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

std::int32_t exprtoint(const std::string& text) { return toint32(exprtofloat(text)); }

void setrandomseed(std::uint32_t seed) { randomstate = seed; }

void parserstartup() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // ((hour * 60 + minute) * 60 + second) * 1000 + millisecond of the UTC time of day
    setrandomseed(static_cast<std::uint32_t>(ms % 86400000));
    // Changes the numeric locale of the whole process, so it belongs at start-up, before other
    // threads format numbers. Reading numbers does not depend on it, since composenumber uses a
    // locale of its own.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace ondulo
