#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/runcli.h"

using nlohmann::json;

namespace {

TEST(CliEval, shouldAnswerValuesAndEvaluatorErrorsAsJsonLines) {
    struct Row {
        std::vector<std::string> args;
        std::string expr;
        std::string value;
        json error;
        int exitcode;
    };
    const std::vector<Row> rows = {
        {{"1+2*3"}, "1+2*3", "7", nullptr, 0},
        {{"--", "-2^2"}, "-2^2", "4", nullptr, 0},
        {{"pi"}, "pi", "3.14159265358979324", nullptr, 0},
        {{"SIN(X)/X", "--x", "0"}, "SIN(X)/X", "1", nullptr, 0},
        {{"1/x", "--x", "4-4"}, "1/x", "0", "Divide by zero", 1},
        {{"3*X", "--x", "SQRT(4)"}, "3*X", "6", nullptr, 0},
        {{"--int", "2.5"}, "2.5", "2", nullptr, 0},
        {{"--int", "2147483648"}, "2147483648", "-2147483648", nullptr, 0},
        {{"--int", "2^63"}, "2^63", "0", "Invalid floating point operation", 1},
        {{""}, "", "0", "error in string", 1},
        {{"COTH(0)"}, "COTH(0)", "0", "Floating point division by zero", 1},
        {{"1E4000*1E4000"}, "1E4000*1E4000", "0", "Floating point overflow", 1},
        // the retry around X makes its value like any other step
        {{"X/X-1E4932"}, "X/X-1E4932", "0", "Floating point overflow", 1},
        {{"SIN(X)/X*1.1E4932"}, "SIN(X)/X*1.1E4932", "0", "Floating point overflow", 1},
        {{"--int", "X/X-1E4932"}, "X/X-1E4932", "0", "Floating point overflow", 1},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"eval", "--json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.expr);
        const auto run = runcli(args);
        EXPECT_EQ(run.exitcode, row.exitcode);
        EXPECT_EQ(run.err, "");
        const auto lines = run.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(json::parse(lines[0]), json({{"expr", row.expr}, {"value", row.value}, {"error", row.error}}));
    }
}

TEST(CliEval, shouldPrintTheValueOrTheErrorAsText) {
    const auto value = runcli({"eval", "3*60+30"});
    EXPECT_EQ(value.exitcode, 0);
    EXPECT_EQ(value.out, "210\n");
    const auto error = runcli({"eval", "sqrt(-1)"});
    EXPECT_EQ(error.exitcode, 1);
    EXPECT_EQ(error.out, "error: error in SQRT\n");
    EXPECT_EQ(error.err, "");
    EXPECT_EQ(runcli({"eval", "1", "--x", "1/0"}).exitcode, 2);
    EXPECT_EQ(runcli({"eval"}).exitcode, 2);
}

}  // namespace
