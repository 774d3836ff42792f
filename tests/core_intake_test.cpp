// Taking files in: WAV files of every chunk layout, and FLAC files, read through the one
// frame reader.
#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/intake/framereader.h"
#include "core/intake/wavfile.h"
#include "tests/support/tempdir.h"
#include "tools/wavgen.h"

using namespace ondulo;

namespace {

using wavgen::Chunk;
using Bytes = std::vector<unsigned char>;

// Ten frames whose first is (1, -2).
std::vector<TStereoFrame> tenframes() {
    std::vector<TStereoFrame> frames;
    for (int i = 0; i < 10; ++i) frames.push_back({static_cast<SampleValue>(3 * i + 1), static_cast<SampleValue>(-7 * i - 2)});
    return frames;
}

Bytes cdformat() { return wavgen::formatbody(TWavHeader::cdaudio(0)); }
Bytes shortformat() {
    Bytes b = cdformat();
    b.resize(14);  // without the bits per sample
    return b;
}
Bytes data() { return wavgen::framebytes(tenframes()); }
// What ffmpeg writes before the data: its name in an INFO list.
Bytes listbody() {
    const char text[] = "INFOISFT\x0e\0\0\0Lavf59.27.100";
    return Bytes(text, text + 26);
}
Bytes withformat(std::uint16_t tag, int bits) {
    TWavHeader h = TWavHeader::cdaudio(0);
    h.formattag = tag;
    h.bitspersample = static_cast<std::uint16_t>(bits);
    h.blockalign = static_cast<std::uint16_t>(2 * bits / 8);
    h.bytespersec = 44100 * h.blockalign;
    return wavgen::formatbody(h);
}

// The canonical file with every number big-endian: a RIFX file.
Bytes rifx() {
    Bytes b = wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data()}});
    std::memcpy(b.data(), "RIFX", 4);
    auto swap = [&b](std::size_t at, int n) { std::reverse(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + n); };
    swap(4, 4);
    swap(16, 4);
    for (const std::size_t at : {20, 22, 32, 34}) swap(at, 2);
    for (const std::size_t at : {24, 28, 40}) swap(at, 4);
    return b;
}

struct Layout {
    const char* name;
    Bytes bytes;
    std::vector<std::string> reasons;
    ByteOffset dataoffset;  // worked out by hand: 12 + each chunk before the data (8 + body + pad) + 8
    FrameCount frames;      // of an accepted file
};

std::vector<Layout> layouts() {
    const std::uint32_t streamed = 0xFFFFFFFFu;
    return {
        {"canonical", wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data()}}), {}, 44, 10},
        {"list before data (ffmpeg)", wavgen::riffbytes({{"fmt ", cdformat()}, {"LIST", listbody()}, {"data", data()}}),
         {}, 12 + 24 + 34 + 8, 10},
        {"list after data", wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data()}, {"LIST", listbody()}}), {}, 44, 10},
        {"junk, fact", wavgen::riffbytes({{"JUNK", Bytes(28, 0)}, {"fmt ", cdformat()}, {"fact", {10, 0, 0, 0}}, {"data", data()}}),
         {}, 12 + 36 + 24 + 12 + 8, 10},
        {"odd chunk and its pad byte", wavgen::riffbytes({{"fmt ", cdformat()}, {"bext", Bytes(7, 'x')}, {"data", data()}}),
         {}, 12 + 24 + 16 + 8, 10},
        {"extensible 16 bits", wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(16, 16)}, {"data", data()}}), {}, 12 + 48 + 8, 10},
        {"data size 0xFFFFFFFF", wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data(), streamed}}), {}, 44, 10},
        {"data size beyond the file", wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data(), 400}}), {}, 44, 100},
        {"extensible 24 bits", wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(24, 24)}, {"data", data()}}),
         {kMsgNotBytesPerSec, kMsgBytesPerSample}, 68, 0},
        {"extensible floating point", wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(32, 32, 3)}, {"data", data()}}),
         {kMsgNotBytesPerSec, kMsgBytesPerSample, kMsgNotPcm}, 68, 0},
        {"floating point", wavgen::riffbytes({{"fmt ", withformat(3, 32)}, {"data", data()}}),
         {kMsgNotBytesPerSec, kMsgBytesPerSample, kMsgNotPcm}, 44, 0},
        {"extensible, 12 of 16 bits", wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(16, 12)}, {"data", data()}}),
         {kMsgNotPcm}, 68, 0},
        {"no data chunk", wavgen::riffbytes({{"fmt ", cdformat()}, {"LIST", listbody()}}), {kMsgNoDataChunk}, 44, 0},
        {"no fmt chunk", wavgen::riffbytes({{"LIST", listbody()}, {"data", data()}}), {kMsgNotNormalWav, kMsgNoFormatChunk},
         12 + 34 + 8, 0},
        {"fmt of 14 bytes", wavgen::riffbytes({{"fmt ", shortformat()}, {"data", data()}}),
         {kMsgShortFormatChunk}, 12 + 22 + 8, 0},
        {"rifx", rifx(), {kMsgNotNormalWav, kMsgRifx}, 44, 0},
    };
}

TEST(Intake, shouldFindTheFormatAndTheDataInEveryChunkLayout) {
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(l.name);
        const auto source = fileio::ByteSource::inmemory(l.bytes.data(), l.bytes.size(), l.name);
        const Intake in = readintake(source);
        EXPECT_EQ(in.format, SoundFormat::Wav);
        EXPECT_EQ(in.reasons, l.reasons);
        EXPECT_EQ(in.dataoffset, l.dataoffset);
        if (!in.accepted()) continue;
        EXPECT_EQ(framecount(in.header), l.frames);
        FrameReader reader(source);
        TStereoFrame first{};
        ASSERT_TRUE(reader.next(first));
        EXPECT_EQ(first.left, 1);
        EXPECT_EQ(first.right, -2);
        EXPECT_EQ(reader.fileframes(), static_cast<FrameIndex>((l.bytes.size() - static_cast<std::size_t>(l.dataoffset)) / 4));
        // Only the chunks before the data and the format fields differ from a canonical file.
        EXPECT_TRUE(sameheaders(in, readintake(fileio::ByteSource::inmemory(layouts()[0].bytes.data(),
                                                                                layouts()[0].bytes.size(), "canonical"))) ||
                    l.frames != 10);
    }
}

TEST(Intake, shouldSayWhatARefusedFileHoldsAndHowToConvertIt) {
    const Bytes b = wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(24, 24)}, {"data", data()}});
    const Intake in = readintake(fileio::ByteSource::inmemory(b.data(), b.size(), "24"));
    EXPECT_EQ(in.found.samplerate, 44100);
    EXPECT_EQ(in.found.channels, 2);
    EXPECT_EQ(in.found.bits, 24);
    EXPECT_EQ(refusaldetail(in),
              "This file holds 44100 samples per second, 2 channels, 24 bits. To make CD audio of it: sox in.wav -r 44100 "
              "-b 16 -c 2 out.wav");
    const Bytes none = wavgen::riffbytes({{"data", data()}});
    EXPECT_EQ(refusaldetail(readintake(fileio::ByteSource::inmemory(none.data(), none.size(), "none"))).rfind(
                  "What this file holds could not be read. ", 0),
              0u);
}

TEST(Intake, shouldTakeTwoFilesThatDifferOnlyInOtherChunksAsHavingTheSameHeader) {
    auto intake = [](const Bytes& b) { return readintake(fileio::ByteSource::inmemory(b.data(), b.size(), "f")); };
    const Intake canonical = intake(wavgen::riffbytes({{"fmt ", cdformat()}, {"data", data()}}));
    const Intake withlist = intake(wavgen::riffbytes({{"fmt ", cdformat()}, {"LIST", listbody()}, {"data", data()}}));
    const Intake extensible = intake(wavgen::riffbytes({{"fmt ", wavgen::extensiblebody(16, 16)}, {"data", data()}}));
    const Intake longer = intake(wavgen::riffbytes({{"fmt ", cdformat()}, {"data", wavgen::framebytes(std::vector<TStereoFrame>(11))}}));
    const Intake nodata = intake(wavgen::riffbytes({{"fmt ", cdformat()}, {"LIST", listbody()}}));
    EXPECT_TRUE(sameheaders(canonical, withlist));
    EXPECT_TRUE(sameheaders(withlist, extensible));
    EXPECT_FALSE(sameheaders(canonical, longer));
    EXPECT_FALSE(sameheaders(canonical, nodata));
    EXPECT_FALSE(sameheaderbytes(canonical.header, withlist.header));  // their RIFF sizes differ
}

// --- FLAC ---------------------------------------------------------------------------------

std::vector<TStereoFrame> noise(FrameIndex frames, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<TStereoFrame> out(static_cast<std::size_t>(frames));
    for (auto& f : out) f = {static_cast<SampleValue>(random()), static_cast<SampleValue>(random() % 2001) };
    return out;
}

class FlacIntake : public ::testing::Test {
protected:
    TempDir dir;
    const std::vector<TStereoFrame> frames = noise(100000, 5);
    std::string flac = dir.file("a.flac");
    void SetUp() override { wavgen::writeflac(flac, frames); }
};

TEST_F(FlacIntake, shouldStandForTheCanonicalHeaderOfTheSameAudio) {
    const Intake in = readintake(flac);
    EXPECT_EQ(in.format, SoundFormat::Flac);
    EXPECT_TRUE(in.accepted());
    EXPECT_EQ(framecount(in.header), 100000);
    wavgen::writecdwav(dir.file("a.wav"), frames);
    EXPECT_TRUE(sameheaders(in, readintake(dir.file("a.wav"))));
    EXPECT_EQ(fileframes(flac), 100000);
}

TEST_F(FlacIntake, shouldGiveOneReasonForEachWayTheAudioIsNotCdAudio) {
    struct {
        wavgen::FlacOptions options;
        std::vector<std::string> reasons;
    } cases[] = {
        {{48000, 2, 16}, {kMsgNotSamplesPerSec}},
        {{44100, 1, 16}, {kMsgNotStereo}},
        {{44100, 2, 24}, {kMsgBytesPerSample}},
        {{96000, 1, 24}, {kMsgNotSamplesPerSec, kMsgNotStereo, kMsgBytesPerSample}},
    };
    const std::vector<TStereoFrame> some(1000, {1000, -1000});
    for (const auto& c : cases) {
        wavgen::writeflac(dir.file("x.flac"), some, c.options);
        const Intake in = readintake(dir.file("x.flac"));
        EXPECT_EQ(in.reasons, c.reasons) << c.options.samplerate << " " << c.options.channels << " " << c.options.bits;
        EXPECT_EQ(in.found.bits, c.options.bits);
        EXPECT_EQ(fileframes(dir.file("x.flac")), 0);  // never read
    }
    wavgen::writebytes(dir.file("bad.flac"), {'f', 'L', 'a', 'C', 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(readintake(dir.file("bad.flac")).reasons, std::vector<std::string>{kMsgFlacUnreadable});
}

// Every frame the reader delivers, wherever it is asked to start, is the frame encoded there:
// at the start, across FLAC frames, near the end and after jumps both ways.
TEST_F(FlacIntake, shouldDeliverTheEncodedFramesFromAnyPosition) {
    FrameReader reader(flac, 3000);
    EXPECT_EQ(reader.fileframes(), 100000);
    std::mt19937 random(9);
    std::vector<FrameIndex> starts = {0, 1, 4095, 4096, 4097, 99999, 100000, 99000, 5, 50000, 50001, 60000, 4000};
    for (int i = 0; i < 60; ++i) starts.push_back(static_cast<FrameIndex>(random() % 100010));
    for (const FrameIndex at : starts) {
        reader.seek(at);
        const unsigned char* bytes = nullptr;
        const std::size_t n = reader.nextblock(bytes, 1 + random() % 9000);
        ASSERT_EQ(n == 0, at >= 100000) << at;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(framebits(bytes + 4 * k), framebits(frames[static_cast<std::size_t>(at) + k])) << at << " + " << k;
    }
}

// A file whose bytes change: a flipped bit in a frame, or the file cut short.
Bytes readall(const std::string& path) {
    auto stream = fileio::ByteSource(path).open();
    Bytes b(static_cast<std::size_t>(stream->size()));
    stream->readbuffer(b.data(), b.size());
    return b;
}

// Where FLAC frame number `n` of the file begins, as libFLAC finds it.
std::size_t framestart(const std::string& path, int n) {
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, nullptr);
    FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    for (int i = 0; i < n; ++i) FLAC__stream_decoder_process_single(decoder);
    FLAC__uint64 position = 0;
    FLAC__stream_decoder_get_decode_position(decoder, &position);
    FLAC__stream_decoder_delete(decoder);
    return static_cast<std::size_t>(position);
}

TEST_F(FlacIntake, shouldReportAFrameThatFailsItsChecksumWithItsTime) {
    Bytes b = readall(flac);
    // The last byte before frame 11 is the checksum of frame 10, which holds frames 40960 to 45055.
    b[framestart(flac, 11) - 1] ^= 0x01;
    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "damaged.flac");
    FrameReader reader(source);
    EXPECT_EQ(reader.fileframes(), 100000);
    reader.seek(30000);
    const unsigned char* bytes = nullptr;
    std::size_t got = 0;
    try {
        while (got < 20000) got += reader.nextblock(bytes, 20000 - got);
        FAIL() << "no error";
    } catch (const fileio::EReadError& e) {
        EXPECT_STREQ(e.what(), "The FLAC frame at 0.9287982 s fails its checksum: the file is damaged there");
    }
    EXPECT_LE(got, 40960u - 30000u);
    // The frames before it still read, and so do those after the block behind it: libFLAC's
    // straight decode writes silence for frame 10 and over the start of frame 11, so frame 11
    // reports the damage too, never its own frames nor silence.
    reader.seek(40000);
    ASSERT_EQ(reader.nextblock(bytes, 960), 960u);
    EXPECT_EQ(framebits(bytes + 4 * 959), framebits(frames[40959]));
    reader.seek(45056);
    try {
        reader.nextblock(bytes, 10);
        ADD_FAILURE() << "no error in the block after the damaged one";
    } catch (const fileio::EReadError& e) {
        EXPECT_STREQ(e.what(), "The FLAC frame at 0.9287982 s fails its checksum: the file is damaged there");
    }
    reader.seek(49152);
    ASSERT_EQ(reader.nextblock(bytes, 10), 10u);
    EXPECT_EQ(framebits(bytes), framebits(frames[49152]));
}

// A block whose checksum fails, after which the file is cut: damaged there, not cut there.
TEST_F(FlacIntake, shouldReportAFrameThatFailsItsChecksumWhereTheFileIsCutAfterIt) {
    Bytes b = readall(flac);
    b.resize(framestart(flac, 11));  // frames 0 to 10 whole: frame 10 holds 40960 to 45055
    b.back() ^= 0x01;                // frame 10's checksum
    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "damaged.flac");
    FrameReader reader(source);
    EXPECT_GT(reader.fileframes(), 40960);
    for (const FrameIndex at : {FrameIndex{40000}, FrameIndex{41000}}) {
        reader.seek(at);
        const unsigned char* bytes = nullptr;
        try {
            while (reader.nextblock(bytes, 5000) > 0) {
            }
            ADD_FAILURE() << "no error from " << at;
        } catch (const fileio::EReadError& e) {
            EXPECT_STREQ(e.what(), "The FLAC frame at 0.9287982 s fails its checksum: the file is damaged there");
        }
    }
}

TEST_F(FlacIntake, shouldEndWhereAFileCutShortEnds) {
    Bytes b = readall(flac);
    b.resize(framestart(flac, 7) + 100);  // frames 0 to 6 whole, then part of frame 7
    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "cut.flac");
    FrameReader reader(source);
    EXPECT_EQ(framecount(reader.readheader()), 100000);
    EXPECT_EQ(reader.fileframes(), 7 * 4096);
    reader.seek(7 * 4096 - 5);
    const unsigned char* bytes = nullptr;
    EXPECT_EQ(reader.nextblock(bytes, 100), 5u);
    EXPECT_EQ(reader.nextblock(bytes, 100), 0u);
}

// Reads every position of `bytes` as FLAC through a reader of its own and through a second
// one, as the threads of a scan do, and compares with the frames encoded.
void expectframesfromanyposition(const Bytes& b, const std::vector<TStereoFrame>& frames, const char* name) {
    SCOPED_TRACE(name);
    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), name);
    FrameReader first(source, 3000);
    ASSERT_EQ(first.fileframes(), static_cast<FrameIndex>(frames.size()));
    FrameReader second(first, 3000);
    std::mt19937 random(3);
    for (int i = 0; i < 40; ++i) {
        FrameReader& reader = i % 2 ? second : first;
        const FrameIndex at = static_cast<FrameIndex>(random() % frames.size());
        reader.seek(at);
        const unsigned char* bytes = nullptr;
        const std::size_t n = reader.nextblock(bytes, 1 + random() % 9000);
        ASSERT_GT(n, 0u) << at;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(framebits(bytes + 4 * k), framebits(frames[static_cast<std::size_t>(at) + k])) << at << " + " << k;
    }
}

// STREAMINFO starts at byte 8: block sizes (2 + 2 bytes), frame sizes (3 + 3), then the
// sample rate, channels, bits and the 36-bit total in bytes 18 to 25.
void setblocksizes(Bytes& b, unsigned min, unsigned max) {
    b[8] = static_cast<unsigned char>(min >> 8), b[9] = static_cast<unsigned char>(min);
    b[10] = static_cast<unsigned char>(max >> 8), b[11] = static_cast<unsigned char>(max);
}
void settotal(Bytes& b, std::uint64_t total) {
    b[21] = static_cast<unsigned char>((b[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) b[22 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(total >> (24 - 8 * i));
}

TEST_F(FlacIntake, shouldReadWhatAStraightDecodeReadsWhateverTheBlockSizesAndTheSeekTableSay) {
    const Bytes b = readall(flac);
    // The metadata blocks from byte 4: a header (last flag and type, 24-bit length) each.
    std::size_t table = 4;
    while ((b[table] & 0x7F) != 3) {
        ASSERT_FALSE(b[table] & 0x80) << "a seek table";
        table += 4 + ((std::size_t{b[table + 1]} << 16) | (std::size_t{b[table + 2]} << 8) | b[table + 3]);
    }
    Bytes lyingtable = b;  // seek point 0: sample 50000 at byte 12345
    for (int i = 0; i < 8; ++i) {
        lyingtable[table + 4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(std::uint64_t{50000} >> (56 - 8 * i));
        lyingtable[table + 12 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(std::uint64_t{12345} >> (56 - 8 * i));
    }
    Bytes largestmax = b;
    setblocksizes(largestmax, 4096, 65535);
    Bytes minabovemax = b;
    setblocksizes(minabovemax, 65535, 4096);
    expectframesfromanyposition(lyingtable, frames, "a seek table that lies");
    expectframesfromanyposition(largestmax, frames, "largest block size 65535");
    expectframesfromanyposition(minabovemax, frames, "smallest block size above the largest");
}

// Junk between the metadata and the first frame that holds a copy of a later frame's header
// (its CRC-8 holds) and no frame after it: a straight decode passes it and places the frames
// from the first frame on, whatever block sizes the stream information gives.
TEST_F(FlacIntake, shouldPlaceTheFramesByTheFirstFrameWhenJunkBeforeItHoldsALaterFramesHeader) {
    const Bytes whole = readall(flac);
    const std::size_t first = framestart(flac, 0), last = framestart(flac, 24);  // frame 24: 1696 frames
    // The last frame's header up to its CRC-8 (the first byte that is the CRC-8 of those before).
    std::size_t headerlength = 5;
    for (;; ++headerlength) {
        unsigned crc = 0;
        for (std::size_t i = 0; i < headerlength; ++i) {
            crc ^= whole[last + i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
        if (crc == whole[last + headerlength]) break;
        ASSERT_LT(headerlength, 16u);
    }
    Bytes junk(whole.begin() + static_cast<std::ptrdiff_t>(last),
               whole.begin() + static_cast<std::ptrdiff_t>(last + headerlength + 1));
    junk.push_back(0x80);  // a subframe header that cannot be: the decoder looks for the next frame
    for (const auto& [min, max] : {std::pair<unsigned, unsigned>{65535, 4096}, {4096, 65535}}) {
        SCOPED_TRACE(std::to_string(min) + " " + std::to_string(max));
        Bytes b = whole;
        setblocksizes(b, min, max);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(first), junk.begin(), junk.end());
        const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "junk.flac");
        FrameReader one(source, 3000);
        ASSERT_EQ(one.fileframes(), 100000);
        FrameReader two(one, 3000);
        std::mt19937 random(4);
        for (int i = 0; i < 30; ++i) {
            FrameReader& reader = i % 2 ? two : one;
            // The first block comes after the junk, which the decoder reports: it may be damage.
            const FrameIndex at = i == 0 ? 0 : 4096 + static_cast<FrameIndex>(random() % (100000 - 4096));
            reader.seek(at);
            const unsigned char* bytes = nullptr;
            try {
                const std::size_t n = reader.nextblock(bytes, 1 + random() % 9000);
                ASSERT_GT(n, 0u) << at;
                for (std::size_t k = 0; k < n; ++k)
                    ASSERT_EQ(framebits(bytes + 4 * k), framebits(frames[static_cast<std::size_t>(at) + k])) << at << " + " << k;
            } catch (const fileio::EReadError& e) {
                EXPECT_EQ(at, 0) << e.what();
                EXPECT_NE(std::string(e.what()).find(" 0 s"), std::string::npos) << e.what();
            }
        }
    }
}

// The frames libFLAC writes in a straight decode of the whole file, one after the other.
std::vector<std::uint32_t> straightframes(const std::string& path) {
    std::vector<std::uint32_t> out;
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* client) {
        auto& frames = *static_cast<std::vector<std::uint32_t>*>(client);
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            frames.push_back(static_cast<std::uint16_t>(buffer[0][i]) |
                             (std::uint32_t{static_cast<std::uint16_t>(buffer[1][i])} << 16));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &out);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return out;
}

// A frame's CRC-8 (of its header) and CRC-16 (of all of it), as the format defines them.
void setframechecksums(Bytes& b, std::size_t at, std::size_t headerlength, std::size_t length) {
    unsigned crc8 = 0;
    for (std::size_t i = 0; i < headerlength; ++i) {
        crc8 ^= b[at + i];
        for (int bit = 0; bit < 8; ++bit) crc8 = (crc8 & 0x80) ? ((crc8 << 1) ^ 0x07) & 0xFF : (crc8 << 1) & 0xFF;
    }
    b[at + headerlength] = static_cast<unsigned char>(crc8);
    unsigned crc16 = 0;
    for (std::size_t i = 0; i + 2 < length; ++i) {
        crc16 ^= unsigned{b[at + i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc16 = (crc16 & 0x8000) ? ((crc16 << 1) ^ 0x8005) & 0xFFFF : (crc16 << 1) & 0xFFFF;
    }
    b[at + length - 2] = static_cast<unsigned char>(crc16 >> 8);
    b[at + length - 1] = static_cast<unsigned char>(crc16);
}

// Stream information that cannot be right (its smallest block size above the largest) over
// frames numbered in order whose sizes differ before the last: a straight decode places them
// one after the other, and so does the reader, from any position.
TEST_F(FlacIntake, shouldPlaceFramesOfDifferentSizesAsAStraightDecodeDoes) {
    const Bytes whole = readall(flac);
    const std::size_t tenth = framestart(flac, 10), eleventh = framestart(flac, 11), last = framestart(flac, 24);
    // Frame 10 replaced by the last frame (1696 frames), numbered 10 (header byte 4 is the
    // number), and the last frame taken out.
    Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(tenth));
    b.insert(b.end(), whole.begin() + static_cast<std::ptrdiff_t>(last), whole.end());
    b.insert(b.end(), whole.begin() + static_cast<std::ptrdiff_t>(eleventh), whole.begin() + static_cast<std::ptrdiff_t>(last));
    ASSERT_EQ(b[tenth + 4], 24);
    b[tenth + 4] = 10;
    // The header: 4 bytes, the number, the 16-bit block size (code 7), then its CRC-8.
    ASSERT_EQ(b[tenth + 2] >> 4, 7);
    setframechecksums(b, tenth, 7, whole.size() - last);
    setblocksizes(b, 65535, 4096);
    wavgen::writebytes(dir.file("sizes.flac"), b);
    const std::vector<std::uint32_t> straight = straightframes(dir.file("sizes.flac"));
    ASSERT_EQ(straight.size(), 23u * 4096u + 1696u);  // frames 0 to 9, the short one, frames 11 to 23

    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "sizes.flac");
    FrameReader one(source, 3000);
    ASSERT_EQ(one.fileframes(), static_cast<FrameIndex>(straight.size()));
    FrameReader two(one, 3000);
    std::mt19937 random(6);
    for (int i = 0; i < 30; ++i) {
        FrameReader& reader = i % 2 ? two : one;
        const FrameIndex at = i == 0 ? 40000 : static_cast<FrameIndex>(random() % straight.size());
        reader.seek(at);
        const unsigned char* bytes = nullptr;
        const std::size_t n = reader.nextblock(bytes, 1 + random() % 9000);
        ASSERT_GT(n, 0u) << at;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(framebits(bytes + 4 * k), straight[static_cast<std::size_t>(at) + k]) << at << " + " << k;
    }
}

// A block taken out of the middle, nothing else changed (no checksum fails, the frame numbers
// skip one): a straight decode writes silence for the frames lost and blanks the block after
// them, a decode that begins elsewhere blanks other frames. From any position the reader gives
// the frames the straight decode gives, or reports the damage where the frames were lost.
TEST_F(FlacIntake, shouldReportFramesLostFromTheMiddleWhereTheyWereLostNotOtherSamples) {
    const Bytes whole = readall(flac);
    Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(framestart(flac, 10)));
    b.insert(b.end(), whole.begin() + static_cast<std::ptrdiff_t>(framestart(flac, 11)), whole.end());
    wavgen::writebytes(dir.file("lost.flac"), b);
    const std::vector<std::uint32_t> straight = straightframes(dir.file("lost.flac"));
    ASSERT_EQ(straight.size(), 100000u);  // frames 40960 to 45055 lost, written as silence
    const std::string lost = "at " + secondstext(40960) + " s";

    const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "lost.flac");
    FrameReader one(source, 3000);
    ASSERT_EQ(one.fileframes(), 100000);
    FrameReader two(one, 3000);
    std::mt19937 random(7);
    std::vector<FrameIndex> starts = {0, 40959, 40960, 42000, 45055, 45056, 46000, 47500, 49151, 49152, 50000, 99999};
    for (int i = 0; i < 40; ++i) starts.push_back(static_cast<FrameIndex>(random() % 100000));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        FrameReader& reader = i % 2 ? two : one;
        const FrameIndex at = starts[i];
        const std::size_t want = 1 + random() % 5000;
        reader.seek(at);
        FrameIndex k = at;
        try {
            const unsigned char* bytes = nullptr;
            std::size_t got = 0;
            while (got < want) {
                const std::size_t n = reader.nextblock(bytes, want - got);
                if (n == 0) break;
                for (std::size_t j = 0; j < n; ++j, ++k)
                    ASSERT_EQ(framebits(bytes + 4 * j), straight[static_cast<std::size_t>(k)]) << at << " + " << k - at;
                got += n;
            }
            EXPECT_EQ(got, std::min<std::size_t>(want, static_cast<std::size_t>(100000 - at))) << at;
        } catch (const fileio::EReadError& e) {
            EXPECT_NE(std::string(e.what()).find(lost), std::string::npos) << at << ": " << e.what();
            // Frames before the loss and frames from the block after the blanked one read.
            EXPECT_GT(at + static_cast<FrameIndex>(want), 40960) << at << ": " << e.what();
            EXPECT_LT(at, 49152 + 4096) << at << ": " << e.what();
        }
    }
}

TEST_F(FlacIntake, shouldReportDamageInTheLastFrameAsDamageNotAsACut) {
    const std::size_t last = framestart(flac, 24);  // frame 24 holds frames 98304 to 99999
    const Bytes whole = readall(flac);
    for (const std::size_t at : {last + 2, last + 500, whole.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes b = whole;
        b[at] ^= 0x21;
        const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), "damaged.flac");
        FrameReader reader(source);
        EXPECT_EQ(reader.fileframes(), 100000);
        reader.seek(98000);
        const unsigned char* bytes = nullptr;
        try {
            while (reader.nextblock(bytes, 1000) > 0) {
            }
            FAIL() << "no error";
        } catch (const fileio::EReadError& e) {
            EXPECT_NE(std::string(e.what()).find(secondstext(98304) + " s"), std::string::npos) << e.what();
        }
    }
}

TEST_F(FlacIntake, shouldFindTheStreamBehindId3TagsOfAnySize) {
    const Bytes audio = readall(flac);
    auto tag = [](std::initializer_list<unsigned char> size, unsigned char flags, std::size_t body) {
        Bytes t = {'I', 'D', '3', 4, 0, flags};
        t.insert(t.end(), size);
        t.resize(10 + body, 0);
        return t;
    };
    auto behind = [&](const Bytes& prefix) {
        Bytes b = prefix;
        b.insert(b.end(), audio.begin(), audio.end());
        return b;
    };
    const struct {
        const char* name;
        Bytes prefix;
    } cases[] = {
        {"a right tag", tag({0, 0, 0, 20}, 0, 20)},
        {"a size too small", tag({0, 0, 0, 10}, 0, 20)},
        {"a size that is not sync-safe", tag({0, 0, 0x01, 0x90}, 0, 400)},
        {"a footer flag", tag({0, 0, 0, 20}, 0x10, 20)},
        {"two tags", [&] {
             Bytes t = tag({0, 0, 0, 20}, 0, 20);
             const Bytes u = tag({0, 0, 0, 30}, 0, 30);
             t.insert(t.end(), u.begin(), u.end());
             return t;
         }()},
        {"junk after the tag", [&] {
             Bytes t = tag({0, 0, 0, 20}, 0, 20);
             t.insert(t.end(), 77, 'j');
             return t;
         }()},
    };
    for (const auto& c : cases) {
        const Bytes b = behind(c.prefix);
        const auto source = fileio::ByteSource::inmemory(b.data(), b.size(), c.name);
        EXPECT_TRUE(readintake(source).accepted()) << c.name;
        expectframesfromanyposition(b, frames, c.name);
    }
}

TEST_F(FlacIntake, shouldCountTheFramesOfAStreamWithoutATotalAndSayWhenTheTotalIsShort) {
    Bytes none = readall(flac);
    settotal(none, 0);
    const auto source = fileio::ByteSource::inmemory(none.data(), none.size(), "piped.flac");
    const Intake in = readintake(source);
    EXPECT_TRUE(in.accepted());
    EXPECT_EQ(in.frames(), 100000);
    EXPECT_EQ(in.lengthfrom, LengthFrom::Decoding);
    EXPECT_EQ(in.notes.size(), 1u);
    expectframesfromanyposition(none, frames, "no total");

    Bytes fewer = readall(flac);
    settotal(fewer, 60000);
    FrameReader reader(fileio::ByteSource::inmemory(fewer.data(), fewer.size(), "fewer.flac"));
    EXPECT_EQ(reader.intake().frames(), 60000);
    EXPECT_EQ(reader.fileframes(), 60000);
    ASSERT_EQ(reader.intake().notes.size(), 1u);
    EXPECT_NE(reader.intake().notes[0].find("past the 60000"), std::string::npos);
}

}  // namespace
