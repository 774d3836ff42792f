// Read-only file streams.
//
// Opening a missing or unreadable file raises EFOpenError ("Cannot open file ...");
// readbuffer() raises EReadError ("Stream read error") when fewer bytes than asked
// are left; read() at the end of the file simply delivers nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

using ByteOffset = std::int64_t;

// Errors of the file layer; the application's default error report shows what().
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class FileStream {
public:
    explicit FileStream(const std::string& path);  // read-only; throws EFOpenError
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    std::size_t read(void* buffer, std::size_t count);
    // Reads exactly count bytes or throws EReadError.
    void readbuffer(void* buffer, std::size_t count);
    void seek(ByteOffset position);
    ByteOffset position() const { return position_; }
    ByteOffset size() const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    ByteOffset position_ = 0;
};

}  // namespace platform
