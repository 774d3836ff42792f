// ondulo-cli histogram: placeholder until the level histograms land.
#include "cli/common.h"

namespace cli {
void addhistogram(CLI::App&) {}
}  // namespace cli
