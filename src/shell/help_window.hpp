// The help window that F1 brings up at the menu bar: the keys and the mouse, the drives and the
// printer in force and the sizes of the disk last read, closed by any key.
#pragma once

namespace lablet {

void HelpWindow();

}  // namespace lablet
