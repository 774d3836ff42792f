// A source whose streams count the bytes read through them, for progress over many files
// read on several threads at once (the album check's bar and its window).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/intake/filestream.h"

namespace fileio {

// The file at `path`; every byte read through any of its streams is added to `count`, which
// must outlive the source and its streams. A file read twice is counted twice.
ByteSource countingsource(const std::string& path, std::atomic<std::uintmax_t>& count);
// The same over the streams of another source.
ByteSource countingsource(const ByteSource& inner, std::atomic<std::uintmax_t>& count);

}  // namespace fileio
