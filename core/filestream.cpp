#include "core/filestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileStream::FileStream(const std::string& path) : ReadStream(path) {
    // Non-blocking open, so that a named pipe without a writer cannot hang the program.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        const int err = errno;
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::fstat(fd_, &st) != 0) {
        refusal = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        refusal = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        refusal = "Not a regular file";
    }
    if (refusal) {
        const std::string message = "Cannot open file \"" + path + "\". " + refusal;
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError(message);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::read(void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError("Stream read error");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    position_ += static_cast<ByteOffset>(done);
    return done;
}

void ReadStream::readbuffer(void* buffer, std::size_t count) {
    if (read(buffer, count) != count) throw EReadError("Stream read error");
}

void FileStream::seek(ByteOffset position) {
    if (position < 0 || ::lseek(fd_, position, SEEK_SET) < 0) throw EReadError("Stream read error");
    position_ = position;
}

ByteOffset FileStream::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<ByteOffset>(st.st_size);
}

MemoryStream::MemoryStream(const unsigned char* bytes, std::size_t size, std::string name)
    : ReadStream(std::move(name)), bytes_(bytes), size_(bytes != nullptr ? size : 0) {}

std::size_t MemoryStream::read(void* buffer, std::size_t count) {
    const ByteOffset left = std::max<ByteOffset>(static_cast<ByteOffset>(size_) - position_, 0);
    const std::size_t done = static_cast<std::size_t>(std::min<ByteOffset>(left, static_cast<ByteOffset>(count)));
    if (done > 0) std::memcpy(buffer, bytes_ + position_, done);
    position_ += static_cast<ByteOffset>(done);
    return done;
}

void MemoryStream::seek(ByteOffset position) {
    if (position < 0) throw EReadError("Stream read error");
    position_ = position;
}

ByteSource ByteSource::inmemory(const unsigned char* bytes, std::size_t size, std::string name) {
    ByteSource source(std::move(name));
    source.bytes_ = bytes;
    source.size_ = size;
    source.inmemory_ = true;
    return source;
}

std::unique_ptr<ReadStream> ByteSource::open() const {
    if (inmemory_) return std::make_unique<MemoryStream>(bytes_, size_, name_);
    return std::make_unique<FileStream>(name_);
}

}  // namespace platform
