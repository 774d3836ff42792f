// What `ondulo-cli check` takes from the other subcommands: their options, read the same way,
// and the object of a comparison as `compare --all --find-offset` reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/common.h"
#include "core/intake/filestream.h"
#include "core/views/overview.h"
#include "core/reports/filecomparison.h"

namespace cli {

constexpr std::size_t kCheckRangesKept = 100;      // ranges a track's comparison lists

// The object of `compare --all` for a comparison of file1 with file2, with the first
// `rangeskept` ranges of its report.
Json comparejson(const std::string& file1, const std::string& file2, const ondulo::PairComparison& r,
                 std::size_t rangeskept);

void addminlengthoption(CLI::App* sub, std::int64_t& minlength);
// --find-offset[=MAX]: MAX as given (decimal), "2940" without a value, empty when absent.
void addfindoffsetoption(CLI::App* sub, std::string& maxoffsettext);
// -j N: 1 to kMostJobs tracks at once (each with its own buffers; more than the cores gain nothing).
constexpr std::int64_t kMostJobs = 256;
void addjobsoption(CLI::App* sub, std::int64_t& jobs);

void addcheck(CLI::App& app);

}  // namespace cli
