#pragma once

class QDialog;
class QWidget;

namespace zorva {

// Runs `dialog` until it ends, blocking `owner` (its window) and the windows
// that own it in turn, alone, the way a dialog that is modal to one window
// behaves: their own controls take no input and their close boxes do
// nothing, while the other windows they own (and every other window) stay
// usable. Qt's window modality cannot do this, since it blocks the owned
// windows with their owner. The dialog shows above the owner. Returns the
// dialog's result; a quit request ends the wait too.
int ExecModalToOwner(QDialog& dialog, QWidget& owner);

}  // namespace zorva
