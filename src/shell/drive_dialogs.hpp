// The two windows that say a drive is not ready. Neither tests the drive: the caller decides
// from its own failed operation when to show one and what to do after it.
#pragma once

namespace lablet {

// Offers "ESC to abort"; returns the key that closed it (27 gives up, any other retries).
int DriveNotReadyDialog();
// No way out: returns after any key, and the caller tries again.
void DriveNotReadyNotice();

}  // namespace lablet
