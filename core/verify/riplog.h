// Ripping logs: the per-track figures a ripper wrote when it made the rip, to check the files
// against after transcoding or retagging. Three layouts are read: the Windows ripper's English
// text log ("Track  1" sections with "Copy CRC", "Accurately ripped (confidence N)"), the macOS
// ripper's log ("Track 01" sections with "CRC32 hash", "CRC32 hash (skip zero)", "AccurateRip
// v1/v2 signature") and the Linux ripper's YAML log ("Tracks:" with "Copy CRC" and
// "AccurateRip v1/v2:" maps holding "Local CRC"). A log comes from anywhere: a line that does
// not fit is passed over, a figure that is not eight hex digits makes the log an error, never a
// crash. UTF-16 logs (with their byte-order mark) are read too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/verify/trackchecksums.h"

namespace ondulo::verify {

enum class LogLayout { Windows, Mac, Linux };
const char* loglayoutname(LogLayout layout);  // "windows", "mac", "linux"

struct LogTrack {
    int number = 0;
    std::optional<std::uint32_t> copycrc;  // the CRC of the track as the ripper kept it
    std::optional<std::uint32_t> testcrc;
    std::optional<std::uint32_t> crcnonull;  // a CRC that skips the null samples, where given apart
    std::optional<std::uint32_t> arv1, arv2;
    // The copy CRC itself leaves the null samples out (the Windows ripper's "Null samples used
    // in CRC calculations: No").
    bool copycrcskipsnulls = false;
    bool claimsaccurate = false;  // the log says AccurateRip found the track
};

struct RipLog {
    LogLayout layout = LogLayout::Windows;
    std::string drive;
    std::optional<int> readoffset;  // the read offset correction, in frames
    bool claimsaccurate = false;    // every track claims an accurate rip
    std::vector<LogTrack> tracks;
    std::string error;  // empty when the log was read; else why it cannot be checked against
    bool ok() const { return error.empty(); }
    const LogTrack* track(int number) const;
};

RipLog parseriplog(std::string_view bytes);

struct LogComparison {
    std::uint32_t logcrc = 0;
    bool matches = false;
    std::vector<std::string> differs;  // "crc32", "crc32_nonull", "ar_v1", "ar_v2"
};

// The figures the log gives for the track against the file's.
LogComparison comparewithlog(const LogTrack& log, const TrackChecksumResult& sums);

}  // namespace ondulo::verify
