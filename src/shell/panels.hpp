// The three panels of the main screen, drawn anew on every pass of the main loop.
#pragma once

namespace lablet {

void DrawDiskPanel();
void DrawStatusPanel();
// The names from the list's first, or from where the user has moved them (ScrollFilePanel).
void DrawFilePanel();

// The file panel shows the names from the FilePanelFirst()-th on (0: from the first), in
// columns of FilePanelColumn.
constexpr int FilePanelColumn = 19;
constexpr int FilePanelShown = 2 * FilePanelColumn;
int FilePanelFirst();
// Moves the shown names by `columns` columns (back when negative), as far as the list goes: no
// further than where its last name shows, no further back than its first. True when it moved.
bool ScrollFilePanel(int columns);
// From the first name again, as after a Read or a re-sort.
void ResetFilePanelScroll();
// Row 25 from column 5: the posted notice (platform/runtime/notice.hpp) or the maker's line.
// What a longer earlier text left there is blanked.
void DrawNoticeLine();

}  // namespace lablet
