// The program's main flow: start-up in a fixed order, the main menu loop with its dispatch, and
// the end. Every command is modal and returns to the loop, which redraws the screen each pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/menu.hpp"

namespace lablet {

extern MenuDefinition MainMenu;
extern uint8_t MainPick;  // heading picked last; the bar reopens there
extern uint8_t SubPick;   // item picked last, 0 for a heading without items
extern bool Quit;
extern uint8_t SavedTextAttr;  // the screen attribute found at start-up, put back at the end

// The program's own command line (after the host options): only the first argument is looked
// at, and "/N" in either case sets NoPrinterCheck.
void ParseCommandLine(const std::vector<std::string>& args);
void BuildMainMenu();
// Rewrites the entries that name a state (Subs, Title, Lib Ref, graphics set, priority order)
// to match Settings, as BuildMainMenu writes them.
void RefreshOptionEntries();
void AboutBox(uint16_t delay_ms);
bool ConfirmExit();

// What the host's command line asks of the drives once the settings are loaded (they hold the
// drive in force): a folder to map to that drive as well (the current folder, when nothing
// else was named), and whether PATH made A: the drive in force. The main file fills it.
struct StartDrivesRecord {
  std::string FolderForDrive;
  bool SelectA = false;
};
extern StartDrivesRecord StartDrives;

// Start-up: the module initialisations, the command line, the menus, the cleared disk facts and
// the about box.
void StartProgram(const std::vector<std::string>& args);
// One pass of the main loop: the panels, the menu bar, and the pick carried out.
void MainLoopPass();
// Carries out MainPick and SubPick.
void DispatchPick();
// Restores the start-up attribute and clears the screen; returns the exit code.
int EndProgram();
// All three phases.
int RunProgram(const std::vector<std::string>& args);

}  // namespace lablet
