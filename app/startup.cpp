#include "app/startup.h"

namespace ondulo {
void startup() {}
}
