// The tokenizer: plain numbers (readnumber) and the token list of an expression text.
#include <cmath>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "evaluator/parser.h"

namespace ondulo {

namespace {

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }
bool isletter(char c) { return c >= 'A' && c <= 'Z'; }

// The decimal value of the pieces, converted with correct rounding whatever the locale.
long double composenumber(bool negative, std::string_view whole, std::string_view fraction,
                          std::string_view exponent) {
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
    if (stop == 0 && i < n) stop = i + 1;
    value = composenumber(negative, whole, fraction, exponent);
    return stop;
}

bool findfunction(const char* text, std::size_t length, std::size_t& position, TToken& token) {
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
        if (lettersfollow && findfunction(text, length, p, token)) return;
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

std::size_t tokenize(const char* text, std::size_t length, TToken* tokens) {
    std::size_t position = 0;
    std::size_t count = 0;
    for (;;) {
        TToken& token = tokens[count++];
        nexttoken(text, length, position, token);
        if (token.kind == tkEnd || token.kind == tkBad) return count;
    }
}

}  // namespace ondulo
