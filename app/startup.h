#pragma once

namespace ondulo {
// Runs once before the windows exist: seeds the evaluator's generator, sets the point as
// decimal separator and installs the evaluator's error report.
void startup();
}
