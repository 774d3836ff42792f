// ondulo-cli eval EXPR: a text read as a numeric field reads it.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/common.h"
#include "evaluator/parser.h"

namespace cli {

namespace {
struct EvalOptions {
    std::string expr;
    std::optional<std::string> x;
    bool asint = false;
    bool json = false;
};

std::string formatvalue(long double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.18Lg", v);
    return buffer;
}

void runeval(const EvalOptions& o) {
    ondulo::parserstartup();
    std::optional<std::string> error;
    ondulo::seterrorreport([&error](const std::string& message, const std::string&) {
        if (!error) error = message;
    });

    long double x = 0;
    if (o.x) {
        try {
            x = ondulo::exprtofloat(*o.x);
        } catch (const ondulo::EMathError& e) {
            error = e.what();
        }
        if (error) {
            std::cerr << "--x " << printable(*o.x) << ": " << *error << '\n';
            raise(kUsageOrFileError);
            return;
        }
    }

    std::string value = "0";
    try {
        const long double v = ondulo::exprtofloat(o.expr, x);
        if (!error) value = o.asint ? formatvalue(ondulo::toint32(v)) : formatvalue(v);
    } catch (const ondulo::EMathError& e) {
        error = e.what();
    }
    raise(error ? kSomethingToReport : kNothingToReport);

    if (o.json)
        printjson(Json{{"expr", o.expr}, {"value", value}, {"error", error ? Json(*error) : Json(nullptr)}});
    else if (error)
        std::cout << "error: " << *error << '\n';
    else
        std::cout << value << '\n';
}
}  // namespace

void addeval(CLI::App& app) {
    auto options = std::make_shared<EvalOptions>();
    auto* sub = app.add_subcommand(
        "eval", "Read EXPR as a numeric field does: a plain number, or an expression evaluated with X = 0");
    sub->add_option("EXPR", options->expr, "a number or an expression such as 'SQRT(2)/2'; put it after -- "
                                           "when it begins with '-'")
        ->required();
    sub->add_option("--x", options->x, "value of the variable X (a number or an expression)");
    sub->add_flag("--int", options->asint, "round half to even to a 64-bit integer and give its low 32 bits");
    sub->add_flag("--json", options->json, "one JSON object on one line");
    sub->callback([options] { runeval(*options); });
}

}  // namespace cli
