#include "core/reports/filecomparison.h"

#include <memory>

namespace ondulo {

DifferenceSearch searchfrom(FrameReader& reader1, FrameReader& reader2, const CompareRange& compared,
                            const CommonFrames& planned, FrameIndex from, ScanObserver* observer) {
    DifferenceSearch out;
    out.first = searchdifference(reader1, reader2, {from, compared.samplecount, compared.offset1, compared.offset2},
                                 observer);
    out.coverage = coverage(reader1, reader2, compared, planned, out.first, false);
    return out;
}

Coverage reportall(FrameReader& reader1, FrameReader& reader2, const CompareRange& compared,
                   const CommonFrames& planned, ScanObserver* observer, DifferenceReport& report,
                   PairProcessor* rider) {
    reportdifferences(reader1, reader2, compared, observer, report, rider);
    return coverage(reader1, reader2, compared, planned, report.end, report.differingframes > 0);
}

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
            std::unique_ptr<FirstFileFrames> rider;
            if (watch.file1frames != nullptr) rider = std::make_unique<FirstFileFrames>(*watch.file1frames, range.offset1);
            out.coverage = reportall(reader1, reader2, range, planned, observer, *out.report, rider.get());
            const FrameIndex k = out.report->firstdifference();
            out.first = k >= 0 ? ScanResult{ScanEnd::Found, k} : out.report->end;
        } else {
            DifferenceSearch found = searchfrom(reader1, reader2, range, planned, range.from, observer);
            out.first = found.first;
            out.coverage = found.coverage;
        }
        return out;
    } catch (const fileio::EStreamError& e) {
        throw PairFailure{failing, e.what(), {}, {}, {}};
    }
}

}  // namespace ondulo
