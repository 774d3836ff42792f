#include <gtest/gtest.h>

#include "tests/support/runcli.h"

namespace {

TEST(Version, bothProgramsPrintTheProjectVersion) {
    const struct {
        const char* program;
        std::string expected;
    } cases[] = {
        {ONDULO_CLI, std::string("ondulo-cli ") + ONDULO_VERSION + "\n"},
        // Answered before the windows' library starts: no display needed.
        {ONDULO_GUI, std::string("Ondulo ") + ONDULO_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = runprogram(c.program, {"--version"});
        EXPECT_EQ(run.exitcode, 0) << c.program;
        EXPECT_EQ(run.out, c.expected) << c.program;
    }
}

}  // namespace
