// The expression evaluator behind the numeric edit fields: plain numbers, or arithmetic
// expressions such as 'SQRT(2)/2' or '3*60+30' over 80-bit extended values.
//
// A Tparser reads its text once into a token list and evaluates it for any value of X
// with a table-driven shift-reduce engine. Errors are reported once per object through
// the installed ErrorReport and give the value 0. Floating-point faults that no check of
// the evaluator covers (overflow, COTH(0), ...) throw EMathError instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ondulo {

// ---- Errors --------------------------------------------------------------------------

// An overflow, a division by zero or an invalid operation that the evaluator does not
// check itself; the text is "Floating point overflow", "Floating point division by
// zero" or "Invalid floating point operation". No infinity or NaN leaves the evaluator.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows an evaluator error: the message of the error code and the upper-cased expression
// as caption. The application's report beeps and shows a task-modal box with only OK.
using ErrorReport = std::function<void(const std::string& message, const std::string& caption)>;
// Installs `report`; an empty one writes "caption: message" to stderr.
void seterrorreport(ErrorReport report);

// Codes 1..9 are syntax errors, 10 and above arithmetic errors.
constexpr int kErrorCodeCount = 35;
extern const char* const errormessages[kErrorCodeCount];

// ---- Tokens --------------------------------------------------------------------------

// A function routine: the result for argument x, or a nonzero error code in `error`.
using TFunctionHandler = long double (*)(long double x, std::uint16_t& error);

struct TFunctionEntry {
    char name[12];  // upper-case name followed by "(", NUL-padded
    TFunctionHandler handler;
};
constexpr int kFunctionCount = 35;
extern const TFunctionEntry functiontable[kFunctionCount];

enum TokenKind : std::uint8_t {
    tkNumber = 0,
    tkVariable = 1,
    tkFunction = 2,
    tkPlus = 3,
    tkMinus = 4,
    tkTimes = 5,
    tkDivide = 6,
    tkPower = 7,
    tkOpen = 8,
    tkClose = 9,
    tkEnd = 10,
    tkBad = 11,
};

struct TToken {
    std::uint8_t kind = tkEnd;
    long double number = 0;                   // tkNumber
    std::uint8_t variable = 0;                // tkVariable: 0 = X, 1 = Y, 2 = Z
    const TFunctionEntry* function = nullptr;  // tkFunction
};

// π to 64 significant bits.
constexpr long double kPi = 0xC.90FDAA22168C235p-2L;

// Reads `text` as a plain number: optional blanks, one optional sign, digits, an optional
// fraction and an optional exponent. Gives 0 when the whole text is such a number, else
// the 1-based position where reading stopped (length + 1 for the end of the text).
// `value` is the number on success; on failure it holds what was read before the stop
// (a mantissa without its incomplete exponent, as in '2.5E').
std::size_t readnumber(std::string_view text, long double& value);

// The tokenizer reads the first `length` characters of `text` and nothing beyond them;
// the text need not end in a NUL.
//
// Looks the text at `position` up in functiontable; on a match fills `token`, advances
// `position` past the name and its "(" and answers true.
bool findfunction(const char* text, std::size_t length, std::size_t& position, TToken& token);
// Reads one token at `position` of the upper-cased text of `length` characters.
void nexttoken(const char* text, std::size_t length, std::size_t& position, TToken& token);
// Fills `tokens` (room for length + 1) up to and including an end or bad token; gives
// the count.
std::size_t tokenize(const char* text, std::size_t length, TToken* tokens);

// ---- The engine ----------------------------------------------------------------------

struct TStackEntry {
    std::uint8_t state = 0;
    long double value = 0;
    const TFunctionEntry* function = nullptr;  // in an entry of state 11
};

class Tparser {
public:
    // Texts longer than this are refused as a whole ("error in string").
    static constexpr std::size_t kMaxLength = 65535;
    static constexpr std::uint16_t kReported = 0x40;

    explicit Tparser(const std::string& expression);
    Tparser(const Tparser&) = delete;
    Tparser& operator=(const Tparser&) = delete;
    virtual ~Tparser() = default;

    // The value of the expression for X = `xvalue`, or 0 after an error (reported once).
    long double evaluate(long double xvalue);
    // One run of the engine with the current variable values; sets `errorcode`.
    long double calculate();
    // After an arithmetic error: the mean of the values just left and right of X when the
    // expression has a removable gap there.
    void limitretry(long double& result);
    // Reports `errorcode` unless this object has reported before.
    void showerror();

    std::string text;  // prepared: "emty string" for an empty text, upper-cased
    std::vector<TToken> tokens;
    // Room for two entries per token and one more, so texts with unclosed calls
    // reach their syntax error without running out of stack.
    std::vector<TStackEntry> stack;
    std::size_t stacksize = 0;
    std::uint16_t errorcode = 0;
    long double x = 0;
    long double y = 0;
    long double z = 0;
    std::size_t tokencount = 0;
    std::uint16_t flags = 0;
};

// 2^t; error 12 when |t| >= 16384.
long double pow2(long double t, std::uint16_t& error);

// ---- Numeric fields ------------------------------------------------------------------

// A plain number as such, anything else through a Tparser with X = `xvalue` (0 for a
// field); 0 after an error.
long double exprtofloat(const std::string& text, long double xvalue = 0);
// exprtofloat rounded half to even as a 64-bit integer; its low 32 bits.
std::int32_t exprtoint(const std::string& text);
// The rounding of exprtoint; EMathError beyond the 64-bit range.
std::int32_t toint32(long double value);

// Start-up of the evaluator: seeds the generator of RND with the UTC time of day in
// milliseconds and makes number formatting use a point whatever the locale.
void parserstartup();
// Sets the state of the generator of RND.
void setrandomseed(std::uint32_t seed);

}  // namespace ondulo
