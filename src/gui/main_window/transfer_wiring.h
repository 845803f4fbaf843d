#pragma once

// The transfer window's hooks as the program wires them: the password
// prompt, the site dialog, the entry editor, the local delete into the
// trash, the file-information popup, the report viewer and the main
// window's own duties. Every dialog is opened without waiting.

#include "transfer_window/transfer_hooks.h"

#include <QPointer>
#include <memory>

class TForm1;
class Ttransform;

// The hooks of one window; *window must be set once the window exists
// (the hooks are given to its constructor).
TTransferHooks ProgramTransferHooks(TForm1 *main, std::shared_ptr<QPointer<Ttransform>> window);
