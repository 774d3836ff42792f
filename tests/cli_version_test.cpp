#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

// Takes the display away from the programs this test starts: no X or Wayland display, and
// the X platform asked for, where the windows' library cannot start.
class NoDisplay {
public:
    NoDisplay() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ~NoDisplay() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Version, theWindowedProgramAnswersHelpAndVersionWithoutADisplay) {
    const NoDisplay nodisplay;
    const CliRun version = runprogram(ONDULO_GUI, {"--version"});
    EXPECT_EQ(version.exitcode, 0);
    EXPECT_EQ(version.out, std::string("Ondulo ") + ONDULO_VERSION + "\n");
    for (const char* option : {"--help", "-h"}) {
        const CliRun help = runprogram(ONDULO_GUI, {option});
        EXPECT_EQ(help.exitcode, 0) << option << help.err;
        const std::vector<std::string> lines = help.lines();
        ASSERT_GE(lines.size(), 2u) << option;
        EXPECT_EQ(lines[0], std::string("Usage: ") + ONDULO_GUI + " [options] [FILE]") << option;
        EXPECT_EQ(lines[1], "Checks audio taken from compact discs (CD-audio WAV and FLAC files).") << option;
        EXPECT_NE(help.out.find("  -v, --version"), std::string::npos) << option;
        EXPECT_NE(help.out.find("A CD-audio WAV or FLAC file to open at start."), std::string::npos) << option;
    }
    // Without a display the windows cannot come up: the program says so and fails.
    EXPECT_NE(runprogram(ONDULO_GUI, {}).exitcode, 0);
}

}  // namespace
