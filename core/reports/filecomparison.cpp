#include "core/reports/filecomparison.h"

#include <memory>

namespace ondulo {

namespace {

// Two processors on one read of a file, neither of which ends the scan.
class BothProcessors final : public FrameProcessor {
public:
    // Only the first is told when the scan begins and ends.
    BothProcessors(FrameProcessor* a, FrameProcessor* b) : a_(a), b_(b) {}
    void begin() override {
        if (a_ != nullptr) a_->begin();
    }
    void end(const ScanResult& r) override {
        if (a_ != nullptr) a_->end(r);
    }
    std::size_t frames(const FrameBlock& block) override {
        if (a_ != nullptr) a_->frames(block);
        if (b_ != nullptr) b_->frames(block);
        return block.count;
    }

private:
    FrameProcessor* a_;
    FrameProcessor* b_;
};

}  // namespace

PairComparison comparefiles(const fileio::ByteSource& file1, const fileio::ByteSource& file2,
                            const PairRequest& request, const PairWatch& watch) {
    int failing = 1;  // the file the next read is of
    try {
        // The windows compare only a file that Open accepted.
        const Intake intake1 = readintakerefusingshort(file1);
        if (!intake1.accepted()) {
            std::string text;
            for (const auto& r : intake1.reasons) text += (text.empty() ? "" : "; ") + r;
            throw PairFailure{1, text, intake1.reasons, refusaldetail(intake1), kindname(intake1.found.kind)};
        }
        failing = 2;
        const Intake intake2 = readintakerefusingshort(file2);
        failing = 1;
        PairComparison out;
        out.headersequal = sameheaders(intake1, intake2);
        if (!out.headersequal && !intake2.accepted()) throw PairFailure{2, "Not right wav file", intake2.reasons, refusaldetail(intake2), kindname(intake2.found.kind)};

        CompareRange& range = out.range;
        range = {request.from, intake1.frames(), 0, 0};
        if (request.range) {
            range = *request.range;
            range.from = request.from;
        } else if (request.maxoffset) {
            FrameReader reader1(file1);
            failing = 2;
            FrameReader reader2(file2);
            failing = 1;
            out.offsetsearch = findreadoffset(reader1, reader2, *request.maxoffset);
            if (out.offsetsearch->found) {
                range.offset1 = out.offsetsearch->offset1;
                range.offset2 = out.offsetsearch->offset2;
                range.samplecount = out.offsetsearch->samplecount;
            }
        }
        const bool linedup = out.offsetsearch && out.offsetsearch->found;
        if (!out.headersequal && request.align && !linedup && !request.range) {
            // Not aligned: compared from the first frames, over the shorter file's frames.
            const Alignment a = correctdifferentlength(file1, file2);
            out.aligned = a.aligned;
            range.samplecount = a.samplecount;
            if (a.aligned) {
                range.offset1 = a.offset1;
                range.offset2 = a.offset2;
            }
        }
        FrameReader reader1(file1);
        failing = 2;
        FrameReader reader2(file2);
        failing = 1;
        const CommonFrames planned = commonframes(reader1, reader2, range);
        ScanObserver* const observer = watch.progress ? watch.progress(range) : nullptr;
        if (request.all) {
            out.report.emplace();
            FirstFileAhead ahead;
            if (watch.file1inorder != nullptr) ahead = readahead(reader1, range, planned, *watch.file1inorder);
            BothProcessors both(watch.file1frames, watch.file1inorder);
            std::unique_ptr<FirstFileFrames> rider;
            if (watch.file1frames != nullptr || watch.file1inorder != nullptr)
                rider = std::make_unique<FirstFileFrames>(both, range.offset1);
            reportdifferences(reader1, reader2, range, observer, *out.report, rider.get());
            const FrameIndex k = out.report->firstdifference();
            out.first = k >= 0 ? ScanResult{ScanEnd::Found, k} : out.report->end;
            out.coverage =
                coverage(reader1, reader2, range, planned, out.report->end, out.report->differingframes > 0, ahead);
        } else {
            out.first = searchdifference(reader1, reader2, range, observer);
            out.coverage = coverage(reader1, reader2, range, planned, out.first, false);
        }
        return out;
    } catch (const fileio::EStreamError& e) {
        throw PairFailure{failing, e.what(), {}, {}, {}};
    }
}

}  // namespace ondulo
