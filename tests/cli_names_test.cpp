// File names and expressions are bytes: JSON keeps every byte (\udcXX for each byte that
// is not valid UTF-8), text output and stderr escape control characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runcli.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

namespace {

// The three spellings stand in the table as literals, so no expected value comes from the escaping
// code under test.
struct NameRow {
    std::string name;      // the file name's bytes
    std::string injson;    // how it stands inside the JSON string
    std::string intext;    // how text output and stderr show it
};

const std::vector<NameRow>& namerows() {
    static const std::vector<NameRow> rows = {
        {"plain.wav", "plain.wav", "plain.wav"},
        {"bad\xff\xfe.wav", "bad\\udcff\\udcfe.wav", "bad\\xff\\xfe.wav"},
        {"cut\xe2\x82.wav", "cut\\udce2\\udc82.wav", "cut\\xe2\\x82.wav"},     // a sequence cut short
        {"over\xc0\xaf.wav", "over\\udcc0\\udcaf.wav", "over\\xc0\\xaf.wav"},  // overlong '/'
        {"sur\xed\xa0\x80.wav", "sur\\udced\\udca0\\udc80.wav", "sur\\xed\\xa0\\x80.wav"},  // a surrogate
        {"ctl\x1b[31m\n\t\x7f.wav", "ctl\\u001b[31m\\n\\t\x7f.wav", "ctl\\x1b[31m\\x0a\\x09\\x7f.wav"},
        {"csi\xc2\x9b" "2J.wav", "csi\xc2\x9b" "2J.wav", "csi\\xc2\\x9b2J.wav"},  // U+009B, a C1 control
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5.wav",
         "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5.wav"},
        {"q\"b\\.wav", "q\\\"b\\\\.wav", "q\"b\\.wav"},
    };
    return rows;
}

// Searching backwards from position 0 can only match at the start; a text shorter than the prefix
// gives false.
bool startswith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(CliNames, shouldEchoEveryFileNameExactlyInJsonAndEscapedInText) {
    TempDir dir;
    // The folder goes unescaped into the expected JSON and text, so the temporary path must hold
    // no character that either of them escapes.
    const std::string folder = dir.path().string() + "/";
    for (const auto& row : namerows()) {
        SCOPED_TRACE(row.intext);
        // The file is created under the raw bytes, so the file system has to accept names that
        // hold a newline or invalid UTF-8.
        const std::string path = folder + row.name;
        wavgen::writecdwav(path, std::vector<wavgen::TStereoFrame>(4, {1, 2}));

        const auto json = runcli({"info", "--json", path});
        EXPECT_EQ(json.exitcode, 0);
        // A record is one line: a newline in the name that reached the output raw would split it
        // and fail here, before lines()[0] is read.
        ASSERT_EQ(json.lines().size(), 1u);
        EXPECT_TRUE(startswith(json.lines()[0], "{\"file\":\"" + folder + row.injson + "\",\"accepted\":true,"))
            << json.lines()[0];

        const auto text = runcli({"info", path});
        // Four frames last 4 / 44100 = 0.00009070295 s.
        EXPECT_EQ(text.out, folder + row.intext + ": accepted, 4 frames, 0.00009070295  sec\n");

        const auto histogram = runcli({"histogram", path});
        EXPECT_TRUE(startswith(histogram.out, folder + row.intext + "\n")) << histogram.out;
        const auto clipping = runcli({"clipping", path});
        EXPECT_TRUE(startswith(clipping.out, folder + row.intext + "\n")) << clipping.out;
        const auto clippingjson = runcli({"clipping", "--json", path});
        EXPECT_TRUE(startswith(clippingjson.out, "{\"file\":\"" + folder + row.injson + "\",")) << clippingjson.out;
        const auto compare = runcli({"compare", path, path});
        EXPECT_TRUE(startswith(compare.out, folder + row.intext + "\ncompared with " + folder + row.intext + "\n"))
            << compare.out;
        const auto comparejson = runcli({"compare", "--json", path, path});
        EXPECT_TRUE(startswith(comparejson.out, "{\"file1\":\"" + folder + row.injson + "\",\"file2\":\"" + folder +
                                                    row.injson + "\","))
            << comparejson.out;

        // A file that cannot be opened: its name in the message and in the error line.
        const std::string missing = path + ".missing";
        const auto error = runcli({"info", "--json", missing});
        EXPECT_EQ(error.exitcode, 2);
        ASSERT_EQ(error.lines().size(), 1u);
        // The name stands twice in the record, the second time inside the message, whose own
        // quotes are escaped as well. Only the start is compared, up to the space before whatever
        // follows the message.
        EXPECT_TRUE(startswith(error.lines()[0], "{\"file\":\"" + folder + row.injson + ".missing\",\"error\":\"Cannot open file \\\""
                                                 + folder + row.injson + ".missing\\\". "))
            << error.lines()[0];
        EXPECT_TRUE(startswith(error.err, folder + row.intext + ".missing: Cannot open file \"" + folder + row.intext +
                                              ".missing\". "))
            << error.err;
    }
}

TEST(CliNames, shouldEchoTheExpressionOfEvalTheSameWay) {
    // The byte 0xff makes the expression invalid, yet the record is still printed, with value "0"
    // and exit code 1.
    const auto bad = runcli({"eval", "--json", "1+\xff"});
    EXPECT_EQ(bad.exitcode, 1);
    EXPECT_EQ(bad.out, "{\"expr\":\"1+\\udcff\",\"value\":\"0\",\"error\":\"error in string\"}\n");

    const auto control = runcli({"eval", "--json", "2*\x1b"});
    EXPECT_EQ(control.out, "{\"expr\":\"2*\\u001b\",\"value\":\"0\",\"error\":\"error in string\"}\n");

    // A bad --x ends with exit code 2 and a plain message on stderr. Printed raw, these bytes
    // would set a terminal's title.
    const auto x = runcli({"eval", "X", "--x", "\x1b]0;owned\x07"});
    EXPECT_EQ(x.exitcode, 2);
    EXPECT_EQ(x.err, "--x \\x1b]0;owned\\x07: error in string\n");
}

}  // namespace
