// The evaluator on any text and any X: it must give a finite value or an error, never an
// infinity or NaN, and the tokenizer must read nothing past the length it is given.
//
// Input: the expression text up to the first newline; the bytes after it (up to 10, the
// rest zero) are the 80-bit X, so X may be any bit pattern, infinities, NaNs and invalid
// encodings included. Without a newline X is 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/parser.h"
#include "fuzz/fuzzcheck.h"

namespace {

// A value, or 0 together with an error code; an EMathError is the other allowed answer.
void checkanswer(long double value, std::uint16_t errorcode) {
    FUZZ_CHECK(std::isfinite(value));
    if (errorcode != 0) FUZZ_CHECK(value == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ondulo::seterrorreport([](const std::string&, const std::string&) {});
        return true;
    }();
    (void)quiet;

    const auto* begin = reinterpret_cast<const char*>(data);
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', size));
    const std::string text(begin, newline ? static_cast<std::size_t>(newline - begin) : size);
    long double x = 0;
    if (newline) {
        unsigned char bits[sizeof(long double)] = {};
        const std::size_t rest = size - text.size() - 1;
        std::memcpy(bits, newline + 1, rest < 10 ? rest : 10);
        std::memcpy(&x, bits, sizeof x);
    }

    // The tokenizer on a buffer that ends where the text ends: a read past the length is
    // an AddressSanitizer report.
    if (text.size() <= ondulo::Tparser::kMaxLength) {
        const std::size_t n = text.size();
        std::unique_ptr<char[]> exact(new char[n]);
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[i];
            exact[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        std::vector<ondulo::TToken> tokens(n + 1);
        const std::size_t count = ondulo::tokenize(exact.get(), n, tokens.data());
        FUZZ_CHECK(count >= 1 && count <= n + 1);
        const auto last = tokens[count - 1].kind;
        FUZZ_CHECK(last == ondulo::tkEnd || last == ondulo::tkBad);
        for (std::size_t i = 0; i + 1 < count; ++i)
            FUZZ_CHECK(tokens[i].kind != ondulo::tkEnd && tokens[i].kind != ondulo::tkBad);
    }

    // One object, evaluated at X and again at 0 (the reported flag set or not).
    {
        ondulo::Tparser parser(text);
        for (const long double at : {x, 0.0L}) {
            try {
                const long double v = parser.evaluate(at);
                checkanswer(v, parser.errorcode);
            } catch (const ondulo::EMathError&) {
            }
        }
    }

    // The field functions: a plain number first, then the evaluator.
    try {
        const long double v = ondulo::exprtofloat(text, x);
        FUZZ_CHECK(std::isfinite(v));
        ondulo::toint32(v);
    } catch (const ondulo::EMathError&) {
    }
    return 0;
}
