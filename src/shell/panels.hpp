// The three panels of the main screen, drawn anew on every pass of the main loop.
#pragma once

namespace lablet {

void DrawDiskPanel();
void DrawStatusPanel();
void DrawFilePanel();

}  // namespace lablet
