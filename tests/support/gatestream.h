// A file whose first read past a given byte waits until the test lets it go: the track reading
// it is then surely in flight, whatever the threads' timing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/intake/countingstream.h"
#include "core/intake/filestream.h"

namespace testsupport {

struct Gate {
    std::atomic<bool> reached{false}, open{false};
};

// Holds back the first read that goes past byte `at` until `gate.open`, after setting
// `gate.reached`; later reads pass.
class GateStream final : public fileio::ForwardingStream {
public:
    GateStream(std::unique_ptr<fileio::ReadStream> inner, Gate& gate, fileio::ByteOffset at)
        : ForwardingStream(std::move(inner)), gate_(gate), at_(at) {}

private:
    void before(std::size_t count) override {
        if (position() + static_cast<fileio::ByteOffset>(count) > at_ && !gate_.reached.exchange(true))
            while (!gate_.open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Gate& gate_;
    fileio::ByteOffset at_;
};

// A source whose streams hold back at `gate` the first read past `at` bytes.
inline std::function<fileio::ByteSource(const std::string&)> gatedsource(std::shared_ptr<Gate> gate, fileio::ByteOffset at) {
    return [gate, at](const std::string& path) {
        const fileio::ByteSource file(path);
        return fileio::ByteSource::ofstreams([file, gate, at] { return std::make_unique<GateStream>(file.open(), *gate, at); },
                                             path);
    };
}

}  // namespace testsupport
