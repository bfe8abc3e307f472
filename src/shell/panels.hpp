// The three panels of the main screen, drawn anew on every pass of the main loop.
#pragma once

namespace lablet {

void DrawDiskPanel();
void DrawStatusPanel();
void DrawFilePanel();
// Row 25 from column 5: the posted notice (platform/runtime/notice.hpp) or the maker's line.
// What a longer earlier text left there is blanked.
void DrawNoticeLine();

}  // namespace lablet
