// ondulo-cli eval: placeholder until the expression evaluator lands.
#include "cli/common.h"

namespace cli {
void addeval(CLI::App&) {}
}  // namespace cli
