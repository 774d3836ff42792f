// Read-only byte streams: files, and bytes held in memory.
//
// Opening a missing or unreadable file raises EFOpenError ("Cannot open file ...");
// readbuffer() raises EReadError ("Stream read error") when fewer bytes than asked
// are left; read() at the end simply delivers nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

class ReadStream {
public:
    virtual ~ReadStream() = default;
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Reads exactly count bytes or throws EReadError.
    void readbuffer(void* buffer, std::size_t count);
    // Any position from 0 on, also past the end (a read there delivers nothing); a negative
    // one throws EReadError.
    virtual void seek(ByteOffset position) = 0;
    ByteOffset position() const { return position_; }
    virtual ByteOffset size() const = 0;
    const std::string& path() const { return path_; }

protected:
    explicit ReadStream(std::string path) : path_(std::move(path)) {}
    std::string path_;
    ByteOffset position_ = 0;
};

class FileStream final : public ReadStream {
public:
    explicit FileStream(const std::string& path);  // read-only; throws EFOpenError
    ~FileStream() override;

    std::size_t read(void* buffer, std::size_t count) override;
    void seek(ByteOffset position) override;
    ByteOffset size() const override;

private:
    int fd_ = -1;
};

// Bytes in memory read as a file; `name` stands where a file's path would. The bytes are
// not copied: they must outlive the stream.
class MemoryStream final : public ReadStream {
public:
    MemoryStream(const unsigned char* bytes, std::size_t size, std::string name);

    std::size_t read(void* buffer, std::size_t count) override;
    void seek(ByteOffset position) override;
    ByteOffset size() const override { return static_cast<ByteOffset>(size_); }

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// Where a reader's bytes come from: a file by its path (what the program reads), or bytes in
// memory (tests and fuzzing feed the scans this way, without files). A path converts to it,
// so every call that takes a source takes a path as well. A source in memory does not copy
// the bytes: they must outlive every stream opened on it.
class ByteSource {
public:
    ByteSource(std::string path) : name_(std::move(path)) {}  // NOLINT: a path is a source
    ByteSource(const char* path) : name_(path) {}             // NOLINT
    static ByteSource inmemory(const unsigned char* bytes, std::size_t size, std::string name);

    // A new stream at position 0; throws EFOpenError as opening the file does.
    std::unique_ptr<ReadStream> open() const;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool inmemory_ = false;
};

}  // namespace platform
