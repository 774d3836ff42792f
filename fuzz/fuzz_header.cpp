// The header test on any bytes: frombytes, checkwavheader and refusalreasons must agree
// with each other, and reading the header from a file must give the same fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/wavfile.h"
#include "fuzz/fuzzcheck.h"
#include "core/filestream.h"

namespace {

bool sameheader(const ondulo::TWavHeader& a, const ondulo::TWavHeader& b) {
    unsigned char x[ondulo::kHeaderBytes], y[ondulo::kHeaderBytes];
    a.tobytes(x);
    b.tobytes(y);
    return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ondulo;
    unsigned char bytes[kHeaderBytes] = {};
    std::memcpy(bytes, data, std::min<std::size_t>(size, kHeaderBytes));

    const TWavHeader header = TWavHeader::frombytes(bytes);
    unsigned char back[kHeaderBytes];
    header.tobytes(back);
    FUZZ_CHECK(std::memcmp(bytes, back, kHeaderBytes) == 0);

    const bool accepted = checkwavheader(header);
    const std::vector<std::string> reasons = refusalreasons(header);
    FUZZ_CHECK(accepted == reasons.empty());
    // The boxes come in their one order, each at most once.
    const std::vector<std::string> order = {kMsgNotNormalWav,   kMsgNotBytesPerSec, kMsgNotSamplesPerSec,
                                            kMsgNotStereo,      kMsgBytesPerSample, kMsgNoDataChunk};
    std::size_t next = 0;
    for (const auto& reason : reasons) {
        while (next < order.size() && order[next] != reason) ++next;
        FUZZ_CHECK(next < order.size());
        ++next;
    }
    if (accepted) {
        FUZZ_CHECK(framecount(header) == header.datasize / 4);
        FUZZ_CHECK(!secondstext(framecount(header)).empty());
    }

    // The same bytes as a file: fewer than 44 is the file layer's read error.
    const MemoryFile file(data, size);
    try {
        const TWavHeader read = readwavheader(file.path());
        FUZZ_CHECK(size >= static_cast<std::size_t>(kHeaderBytes));
        FUZZ_CHECK(sameheader(read, header));
    } catch (const platform::EReadError&) {
        FUZZ_CHECK(size < static_cast<std::size_t>(kHeaderBytes));
    }
    const FrameIndex inthefile = fileframes(file.path());
    FUZZ_CHECK(inthefile == (size > static_cast<std::size_t>(kHeaderBytes)
                                 ? static_cast<FrameIndex>((size - kHeaderBytes) / kFrameBytes)
                                 : 0));
    return 0;
}
