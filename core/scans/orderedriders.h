// Processors that ride on reads other scans make of a file and must still see the file's
// frames in order (a measure over fixed blocks, a running checksum): every frame 0 to end - 1
// once, in file order, whichever scans happen to read them.
#pragma once

#include <memory>
#include <vector>

#include "core/intake/filestream.h"
#include "core/scans/scandriver.h"

namespace ondulo {

class FrameReader;

// Hand it to the scans that read the file, as their processor (it never ends a scan): a
// block handed in again, or partly again, passes on only its new frames, and a block that
// starts past the next frame due has the frames in between read first through the file's
// source. `complete` then reads what no scan got to. The riders' begin() comes before
// their first frame, their end() once, from `complete`.
class OrderedRiders final : public FrameProcessor {
public:
    // The frames 0 to end - 1 of the file at `file`; null riders are left out.
    OrderedRiders(fileio::ByteSource file, FrameIndex end, std::vector<FrameProcessor*> riders);
    ~OrderedRiders() override;
    OrderedRiders(const OrderedRiders&) = delete;
    OrderedRiders& operator=(const OrderedRiders&) = delete;

    std::size_t frames(const FrameBlock& block) override;
    // Reads the frames after the last one handed on, up to `end`, and ends the riders: End
    // at `end`, or at the first frame the file no longer held (fileendedearly). Throws the
    // file layer's errors. Frames handed in afterwards are passed over.
    ScanResult complete();
    // The next frame the riders are due.
    FrameIndex next() const { return next_; }

private:
    void handon(const FrameBlock& block);
    // Reads frames next_ .. to - 1 through the file's source; false when the file ended first.
    bool readupto(FrameIndex to);

    fileio::ByteSource file_;
    FrameIndex end_;
    std::vector<FrameProcessor*> riders_;
    FrameIndex next_ = 0;
    bool begun_ = false;
    bool done_ = false;
    bool fileended_ = false;  // a read of the gaps met the file's end
    std::unique_ptr<FrameReader> reader_;  // made for the first gap
};

}  // namespace ondulo
