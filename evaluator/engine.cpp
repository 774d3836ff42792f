// The evaluation engine: a table-driven shift-reduce parser over the token list, the
// retry around X, the error report, and the reading of numeric fields.
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "evaluator/internal.h"
#include "evaluator/parser.h"

namespace ondulo {

using evaluatorinternal::checked;
using evaluatorinternal::kInvalid;

// ---- Error report --------------------------------------------------------------------

namespace {

ErrorReport& errorreport() {
    static ErrorReport report;
    return report;
}

}  // namespace

void seterrorreport(ErrorReport report) { errorreport() = std::move(report); }

// ---- The engine ----------------------------------------------------------------------

namespace {

enum class Symbol : std::uint8_t { expression, term, factor, unary, primary, operand };

enum class Act : std::uint8_t { error, shift, call, reduce, accept };

struct Action {
    Act act;
    std::uint8_t arg;  // the state to shift to, the rule to reduce by, or the error code
};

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
        return kind == tkTimes ? shift(14) : kind == tkDivide ? shift(15) : reduce(3);
    case 3: return reduce(6);
    case 4: return kind == tkPower ? shift(16) : reduce(8);
    case 5:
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
    return std::fmod(y / 2, 1.0L) != 0 ? -r : r;
}

}  // namespace

Tparser::Tparser(const std::string& expression) {
    text = expression.empty() ? std::string("emty string") : expression;
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::size_t n = text.size();
    if (n > kMaxLength) {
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

long double Tparser::calculate() {
    errorcode = 0;
    std::size_t top = 0;  // index of the top entry
    stack[0] = TStackEntry{};
    std::size_t next = 0;
    TToken current;
    auto read = [&] {
        current = tokens[next < tokencount ? next : tokencount - 1];
        ++next;
        if (current.kind == tkVariable) {
            current.kind = tkNumber;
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
            push(11, 0, current.function);
            push(20, 0, nullptr);
            read();
            break;
        case Act::reduce: {
            const Rule rule = kRules[a.arg];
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
                if (right == 0)
                    error = 10;
                else
                    v = left / right;
                break;
            case 7: v = power(left, right, error); break;
            case 9: v = -right; break;
            case 14: v = stack[base + 1].value; break;
            case 16: v = stack[base].function->handler(stack[base + 2].value, error); break;
            default: break;  // a single entry passes its value on
            }
            if (error != 0) {
                errorcode = error;
                return 0;
            }
            checked(v);
            top = base - 1;
            push(gotostate(rule.result, stack[top].state), v, nullptr);
            break;
        }
        }
    }
}

void Tparser::limitretry(long double& result) {
    const long double x0 = x;
    const long double h = x0 != 0 ? std::ldexp(x0, -63) : 1e-1000L;
    // Neighbours that cannot be told from X, or that lie beyond the range, bridge
    // nothing: the first error stands.
    if (h == 0 || !std::isfinite(x0 - h) || !std::isfinite(x0 + h)) return;
    x = x0 - h;
    const long double a = calculate();
    if (errorcode > 9) return;
    x = x0 + h;
    const long double b = calculate();
    if (errorcode > 9) return;
    if (std::fabs((b - a) / h) <= 1e20L) {
        // Both neighbours are finite, but their sum need not be.
        result = checked((a + b) / 2);
        return;
    }
    x = x0;
    result = calculate();
}

void Tparser::showerror() {
    if (flags & kReported) return;
    const std::string message = errorcode < kErrorCodeCount ? errormessages[errorcode] : "error in string";
    if (errorreport())
        errorreport()(message, text);
    else
        std::cerr << text << ": " << message << '\n';
    flags |= kReported;
}

long double Tparser::evaluate(long double xvalue) {
    x = xvalue;
    long double r = calculate();
    if (errorcode > 9) limitretry(r);
    if (errorcode != 0) showerror();
    return r;
}

// ---- Numeric fields ------------------------------------------------------------------

long double exprtofloat(const std::string& text, long double xvalue) {
    long double value = 0;
    if (readnumber(text, value) == 0) return checked(value);
    Tparser parser(text);
    return parser.evaluate(xvalue);
}

std::int32_t toint32(long double value) {
    checked(value);
    const long double r = std::nearbyint(value);
    if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) throw EMathError(kInvalid);
    const auto wide = static_cast<std::int64_t>(r);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

std::int32_t exprtoint(const std::string& text) { return toint32(exprtofloat(text)); }

void parserstartup() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // ((hour * 60 + minute) * 60 + second) * 1000 + millisecond of the UTC time of day
    setrandomseed(static_cast<std::uint32_t>(ms % 86400000));
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace ondulo
