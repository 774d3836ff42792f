// CUE sheets: what is read from good sheets, where each track's frames lie, and the line
// named for each broken sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/verify/cuesheet.h"

using namespace ondulo;
using namespace ondulo::verify;

namespace {

CueParse parse(const std::string& text) { return parsecuesheet(text); }

// Frames of mm:ss:ff, worked out by hand in each test's comments: (mm x 60 + ss) x 75 + ff
// sectors of 588 frames.
constexpr FrameIndex sectors(FrameIndex n) { return n * 588; }

}  // namespace

TEST(CueSheet, shouldReadAnImageSheetWithGapsFlagsAndTexts) {
    const std::string text =
        "\xEF\xBB\xBFREM GENRE Electronic\r\n"
        "REM DATE 1998\r\n"
        "CATALOG 0724384960650\r\n"
        "PERFORMER \"Recoil\"\r\n"
        "TITLE \"Liquid, \xC3\xA9" "dition\"\r\n"
        "FILE \"Recoil - Liquid.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n"
        "    TITLE \"Jump\"\r\n"
        "    FLAGS DCP PRE\r\n"
        "    ISRC GBAJH9800001\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n"
        "    PERFORMER Recoil and Maggie\r\n"
        "    INDEX 00 02:48:10\r\n"   // 12610 sectors
        "    INDEX 01 02:50:17\r\n"   // 12767
        "  TRACK 03 AUDIO\r\n"
        "    INDEX 00 08:58:00\r\n"   // 40350
        "    INDEX 01 09:00:00\r\n"   // 40500
        "    INDEX 02 09:01:00\r\n";
    const CueParse p = parse(text);
    ASSERT_TRUE(p.ok()) << p.error;
    const CueSheet& s = p.sheet;
    EXPECT_EQ(s.catalog, "0724384960650");
    EXPECT_EQ(s.performer, "Recoil");
    EXPECT_EQ(s.title, "Liquid, \xC3\xA9" "dition");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "Recoil - Liquid.wav");
    EXPECT_EQ(s.files[0].type, CueFileType::Wave);
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.tracks[0].title, "Jump");
    EXPECT_TRUE(s.tracks[0].flags.preemphasis);
    EXPECT_TRUE(s.tracks[0].flags.copypermitted);
    EXPECT_FALSE(s.tracks[0].flags.fourchannel);
    EXPECT_FALSE(s.tracks[1].flags.preemphasis);
    EXPECT_EQ(s.tracks[0].isrc, "GBAJH9800001");
    EXPECT_EQ(s.tracks[1].performer, "Recoil and Maggie");
    EXPECT_EQ(s.tracks[1].indexes[0].at, 12610);
    EXPECT_EQ(s.tracks[2].index01().at, 40500);
    EXPECT_EQ(s.tracks[2].indexes.size(), 3u);
    EXPECT_EQ(s.hiddentracksectors(), 0);

    // The image holds 50000 sectors. Each track runs to the next one's INDEX 01, its gap
    // (INDEX 00) with the track before.
    const CueSpans spans = trackspans(s, {sectors(50000) + 100});
    ASSERT_TRUE(spans.ok()) << spans.error;
    ASSERT_EQ(spans.spans.size(), 3u);
    EXPECT_EQ(spans.spans[0].first, 0);
    EXPECT_EQ(spans.spans[0].count, sectors(12767));
    EXPECT_EQ(spans.spans[1].first, sectors(12767));
    EXPECT_EQ(spans.spans[1].count, sectors(40500 - 12767));
    EXPECT_EQ(spans.spans[2].first, sectors(40500));
    EXPECT_EQ(spans.spans[2].count, sectors(50000 - 40500) + 100);

    // An image that is not whole sectors makes no disc; one that is does.
    EXPECT_FALSE(cuetoc(s, {sectors(50000) + 100}).has_value());
    const auto toc = cuetoc(s, {sectors(50000)});
    ASSERT_TRUE(toc.has_value());
    EXPECT_EQ(toc->audiostarts, (std::vector<SectorAddress>{150, 12917, 40650}));
    EXPECT_EQ(toc->audioend, 50150);
}

TEST(CueSheet, shouldReadOneFilePerTrackWithGapsInEitherFileAndSheetGaps) {
    // Unquoted names with blanks; track 2's gap at the end of the first file; track 3's gap at
    // the start of its own file; a PREGAP and a POSTGAP the sheet adds as silence.
    const std::string text =
        "FILE 01 Intro.wav WAVE\n"
        "TRACK 01 AUDIO\n"
        "INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n"
        "INDEX 00 00:10:00\n"  // 750 sectors into the first file
        "FILE \"02.wav\" WAVE\n"
        "INDEX 01 00:00:00\n"
        "POSTGAP 00:01:00\n"   // 75 sectors
        "FILE 03.wav WAVE\n"
        "TRACK 03 AUDIO\n"
        "PREGAP 00:00:30\n"    // 30 sectors
        "INDEX 00 00:00:00\n"
        "INDEX 01 00:02:00\n"; // 150 sectors
    const CueParse p = parse(text);
    ASSERT_TRUE(p.ok()) << p.error;
    const CueSheet& s = p.sheet;
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].name, "01 Intro.wav");
    EXPECT_EQ(s.files[2].name, "03.wav");
    EXPECT_EQ(s.tracks[1].indexes[0].file, 0u);
    EXPECT_EQ(s.tracks[1].index01().file, 1u);
    EXPECT_EQ(s.tracks[1].postgap, 75);
    EXPECT_EQ(s.tracks[2].pregap, 30);

    const std::vector<FrameIndex> files{sectors(1000), sectors(2000), sectors(3000)};
    const CueSpans spans = trackspans(s, files);
    ASSERT_TRUE(spans.ok()) << spans.error;
    EXPECT_EQ(spans.spans[0].file, 0u);
    EXPECT_EQ(spans.spans[0].count, sectors(1000));  // track 2's gap included
    EXPECT_EQ(spans.spans[1].file, 1u);
    EXPECT_EQ(spans.spans[1].count, sectors(2000));
    EXPECT_EQ(spans.spans[2].file, 2u);
    EXPECT_EQ(spans.spans[2].first, sectors(150));
    EXPECT_EQ(spans.spans[2].count, sectors(2850));

    // The disc: file 1 at 150, file 2 at 1150, its POSTGAP, file 3 after the PREGAP at
    // 1150 + 2000 + 75 + 30 = 3255, track 3 at 3255 + 150; the end 3255 + 3000.
    const auto toc = cuetoc(s, files);
    ASSERT_TRUE(toc.has_value());
    EXPECT_EQ(toc->audiostarts, (std::vector<SectorAddress>{150, 1150, 3405}));
    EXPECT_EQ(toc->audioend, 6255);
}

TEST(CueSheet, shouldReportAHiddenTrackBeforeTrackOne) {
    const CueParse p = parse(
        "FILE image.wav WAVE\n"
        "  TRACK 01 AUDIO\n"
        "    INDEX 00 00:00:00\n"
        "    INDEX 01 01:02:03\n"  // (62 x 75) + 3 = 4653 sectors
        "  TRACK 02 AUDIO\n"
        "    INDEX 01 03:00:00\n");
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.sheet.hiddentracksectors(), 4653);
    const CueSpans spans = trackspans(p.sheet, {sectors(20000)});
    ASSERT_TRUE(spans.ok());
    EXPECT_EQ(spans.spans[0].first, sectors(4653));
    EXPECT_EQ(spans.spans[0].count, sectors(13500 - 4653));
}

TEST(CueSheet, shouldNameTheLineOfEveryFault) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* says;
    };
    const std::string head = "FILE a.wav WAVE\nTRACK 01 AUDIO\n";
    const Case cases[] = {
        {"times out of order", head + "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", 5, "is not after the index on line 3"},
        {"gap after its index", head + "INDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 00 00:09:74\nINDEX 01 00:11:00\n", 5, "not after"},
        {"missing INDEX 01", head + "INDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n", 2, "has no INDEX 01"},
        {"missing INDEX 01 at the end", head + "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\n", 4, "has no INDEX 01"},
        {"INDEX 02 before 01", head + "INDEX 00 00:00:00\nINDEX 02 00:01:00\n", 4, "does not follow INDEX 0"},
        {"seconds of 60", head + "INDEX 01 00:60:00\n", 3, "is not a time"},
        {"frames of 75", head + "INDEX 01 00:00:75\n", 3, "is not a time"},
        {"letters in a time", head + "INDEX 01 00:0x:00\n", 3, "is not a time"},
        {"a time without frames", head + "INDEX 01 00:00\n", 3, "is not a time"},
        {"TRACK before FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "before the first FILE"},
        {"INDEX before TRACK", "FILE a.wav WAVE\nINDEX 01 00:00:00\n", 2, "before the first TRACK"},
        {"track numbers skip", head + "INDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n", 4, "does not follow track 1"},
        {"track 0", "FILE a.wav WAVE\nTRACK 00 AUDIO\n", 2, "start at 1"},
        {"unknown mode", "FILE a.wav WAVE\nTRACK 01 VIDEO\n", 2, "unknown track mode"},
        {"unknown file type", "FILE a.wav OGG\n", 1, "unknown file type"},
        {"FILE without a type", "FILE \"a.wav\"\n", 1, "takes a name and a type"},
        {"unterminated quote", "FILE \"a.wav WAVE\n", 1, "quote is not closed"},
        {"unknown command", head + "INDEX 01 00:00:00\nFOO bar\n", 4, "unknown command \"FOO\""},
        {"unknown flag", head + "FLAGS PRE XYZ\nINDEX 01 00:00:00\n", 3, "unknown flag"},
        {"bad ISRC", head + "ISRC ABC\nINDEX 01 00:00:00\n", 3, "ISRC takes"},
        {"bad CATALOG", "CATALOG 12ab\n" + head + "INDEX 01 00:00:00\n", 1, "CATALOG takes"},
        {"PREGAP after INDEX", head + "INDEX 01 00:00:00\nPREGAP 00:02:00\n", 4, "PREGAP after an INDEX"},
        {"INDEX after POSTGAP", head + "INDEX 01 00:00:00\nPOSTGAP 00:02:00\nINDEX 02 00:03:00\n", 5, "after the track's POSTGAP"},
        {"no tracks", "REM nothing\r\nFILE a.wav WAVE\r\n", 3, "holds no TRACK"},
        {"a FILE with no index", head + "INDEX 01 00:00:00\nFILE b.wav WAVE\n", 4, "holds no INDEX"},
        {"empty sheet", "", 1, "holds no TRACK"},
        {"text after a quoted title", head + "TITLE \"a\" b\nINDEX 01 00:00:00\n", 3, "after its closing quote"},
        {"CR line ends", "FILE a.wav WAVE\rTRACK 01 AUDIO\rINDEX 01 00:00:75\r", 3, "is not a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueParse p = parse(c.text);
        EXPECT_FALSE(p.ok());
        EXPECT_EQ(p.errorline, c.line) << p.error;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
        EXPECT_EQ(p.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << p.error;
    }
}

TEST(CueSheet, shouldRefuseIndexesAtOrPastTheirFilesEnd) {
    const CueParse p = parse(
        "FILE a.wav WAVE\n"
        "TRACK 01 AUDIO\n"
        "INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n"
        "INDEX 00 00:10:00\n"   // 750 sectors
        "INDEX 01 00:12:00\n"); // 900 sectors
    ASSERT_TRUE(p.ok()) << p.error;
    struct Case {
        FrameIndex frames;
        int line;  // 0: no error
    };
    const Case cases[] = {{sectors(900) + 1, 0}, {sectors(900), 6}, {sectors(800), 6}, {sectors(750), 5}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const CueSpans spans = trackspans(p.sheet, {c.frames});
        EXPECT_EQ(spans.errorline, c.line) << spans.error;
        EXPECT_EQ(spans.ok(), c.line == 0);
        if (c.line) {
            EXPECT_NE(spans.error.find("past the end of \"a.wav\""), std::string::npos) << spans.error;
        }
    }
    EXPECT_FALSE(trackspans(p.sheet, {}).ok());
}

TEST(CueSheet, shouldLeaveADataTrackOfItsOwnOutOfTheDisc) {
    const std::string audio =
        "FILE audio.wav WAVE\n"
        "TRACK 01 AUDIO\n"
        "INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n"
        "INDEX 01 00:10:00\n";  // 750 sectors
    struct Case {
        const char* name;
        std::string text;
        std::vector<FrameIndex> files;
        bool disc;
    };
    const Case cases[] = {
        {"data after the audio, in a file of its own",
         audio + "FILE data.bin BINARY\nTRACK 03 MODE1/2352\nINDEX 01 00:00:00\n", {sectors(2000), 1000000}, true},
        {"data in the audio's file", audio + "TRACK 03 MODE1/2352\nINDEX 01 00:20:00\n", {sectors(2000)}, false},
        {"data before the audio",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE audio.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {1000000, sectors(2000)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueParse p = parse(c.text);
        ASSERT_TRUE(p.ok()) << p.error;
        const auto toc = cuetoc(p.sheet, c.files);
        ASSERT_EQ(toc.has_value(), c.disc);
        if (c.disc) {
            EXPECT_EQ(toc->audiostarts, (std::vector<SectorAddress>{150, 900}));
            EXPECT_EQ(toc->audioend, 2150);
            EXPECT_FALSE(toc->datatrack.has_value());
        }
    }
}

// PREGAP and POSTGAP are silence the sheet adds, in no file: a POSTGAP comes after all of its
// track's audio (so it moves the next track, and the end, in the same image too), a PREGAP
// before its track's INDEX 01. Worked out by hand from the sheet's times (75 sectors a second).
TEST(CueSheet, shouldPlaceThePregapsAndPostgapsOnTheDisc) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<FrameIndex> files;
        std::vector<SectorAddress> starts;
        SectorAddress end;
    };
    const Case cases[] = {
        {"POSTGAP inside an image",
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
         "TRACK 02 AUDIO\nINDEX 01 00:10:00\nTRACK 03 AUDIO\nINDEX 01 00:20:00\n",
         {sectors(3000)},
         {150, 150 + 750 + 150, 150 + 1500 + 150},
         150 + 3000 + 150},
        {"POSTGAP of the last track",
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\nPOSTGAP 00:00:40\n",
         {sectors(1000)},
         {150, 150 + 750},
         150 + 1000 + 40},
        {"PREGAP and POSTGAP inside an image",
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\n"
         "TRACK 02 AUDIO\nPREGAP 00:00:20\nINDEX 01 00:01:00\n",
         {sectors(200)},
         {150, 150 + 5 + 20 + 75},
         150 + 200 + 25},
        {"POSTGAP at the end of a track's own file",
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:01:00\n"
         "FILE b.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {sectors(300), sectors(400)},
         {150, 150 + 300 + 75},
         150 + 300 + 75 + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueParse p = parse(c.text);
        ASSERT_TRUE(p.ok()) << p.error;
        const auto toc = cuetoc(p.sheet, c.files);
        ASSERT_TRUE(toc.has_value());
        EXPECT_EQ(toc->audiostarts, c.starts);
        EXPECT_EQ(toc->audioend, c.end);
        // The gaps are in no file: each track's frames are still cut at the INDEX 01 times.
        const CueSpans spans = trackspans(p.sheet, c.files);
        ASSERT_TRUE(spans.ok()) << spans.error;
        EXPECT_EQ(spans.spans[0].first, 0);
    }
}
