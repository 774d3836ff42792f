// Streams that read through another stream and watch the reads: a source whose streams count
// the bytes read through them, for progress over many files read on several threads at once
// (the album check's bar and its window), and the base for streams that stop or hold back a
// read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/intake/filestream.h"

namespace fileio {

// Reads, seeks and sizes through `inner`; before() is told of each read before it is made (it
// may throw to end the read, or wait), after() of the bytes it delivered.
class ForwardingStream : public ReadStream {
public:
    explicit ForwardingStream(std::unique_ptr<ReadStream> inner);
    std::size_t read(void* buffer, std::size_t count) final;
    void seek(ByteOffset position) final;
    ByteOffset size() const final;

protected:
    virtual void before(std::size_t /*count*/) {}
    virtual void after(std::size_t /*delivered*/) {}

private:
    std::unique_ptr<ReadStream> inner_;
};

// The file at `path`; every byte read through any of its streams is added to `count`, which
// must outlive the source and its streams. A file read twice is counted twice.
ByteSource countingsource(const std::string& path, std::atomic<std::uintmax_t>& count);
// The same over the streams of another source.
ByteSource countingsource(const ByteSource& inner, std::atomic<std::uintmax_t>& count);

}  // namespace fileio
