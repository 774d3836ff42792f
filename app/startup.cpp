#include "app/startup.h"

#include <QString>

#include "evaluator/parser.h"
#include "platform/dialogs.h"

namespace ondulo {

void startup() {
    parserstartup();
    // Evaluator errors: the default beep, then a task-modal box with only OK.
    seterrorreport([](const std::string& message, const std::string& caption) {
        platform::dialogs().beep();
        platform::dialogs().okbox(QString::fromStdString(message), QString::fromStdString(caption));
    });
}

}  // namespace ondulo
