#include "shell/app.hpp"

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "catalog/volume_label.hpp"
#include "ordering/priority.hpp"
#include "ordering/resort.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/runtime/version.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/text.hpp"
#include "printing/alignment.hpp"
#include "printing/label_job.hpp"
#include "printing/printer_channel.hpp"
#include "shell/edit_dialogs.hpp"
#include "shell/help_window.hpp"
#include "shell/panels.hpp"
#include "shell/settings.hpp"

namespace lablet {

MenuDefinition MainMenu;
StartDrivesRecord StartDrives;
uint8_t MainPick = 1;
uint8_t SubPick = 1;
bool Quit = false;
uint8_t SavedTextAttr = 0x07;

namespace {

// A boolean read from a file may hold any byte: anything but 0 counts as on, and a flip always
// stores 0 or 1, so a stray 7 turns off at the first flip.
uint8_t Flipped(uint8_t value) { return value != 0 ? 0 : 1; }

// Menu entries that the toggles rewrite.
constexpr int EntryIncludeSubs = 7;
constexpr int EntryTitleIsVolId = 8;
constexpr int EntryLibRefIsVolId = 9;
constexpr int EntryIbmGraphics = 12;
constexpr int EntryPriorityExt = 13;

void SetEntry(int index, std::string_view text) { MainMenu.Entries[index] = text; }

// Keys the bar leaves unused, while it waits with no pull-down showing: the file panel's
// columns and the help.
bool MainBarWait(int key) {
  int columns = 0;
  if (key == KeyPgDn) columns = 1;
  if (key == KeyPgUp) columns = -1;
  if (key == KeyMouse) {
    const MouseEvent& mouse = LastMouseEvent();
    const bool over_panel = mouse.Col >= 52 && mouse.Col <= 80 && mouse.Row >= 4 && mouse.Row <= 24;
    if (over_panel && mouse.Action == MouseAction::WheelDown) columns = 1;
    if (over_panel && mouse.Action == MouseAction::WheelUp) columns = -1;
  }
  if (columns != 0) {
    if (!Settings.ShowFiles || !ScrollFilePanel(columns)) return false;
    DrawFilePanel();
    return true;
  }
  if (key == KeyF1 || key == '?') {
    HelpWindow();
    return true;
  }
  return false;
}

void SetMainMenuSettings() {
  SetMenuColours(1);
  MenuSettings.WaitHook = MainBarWait;
}

void DispatchOption(int item) {
  switch (item) {
    case 1:
      Settings.ShowFiles = Flipped(Settings.ShowFiles);
      break;
    case 2:
      Settings.IncludeSubs = Flipped(Settings.IncludeSubs);
      SetEntry(EntryIncludeSubs, Settings.IncludeSubs ? "Include Subs" : "Exclude Subs");
      break;
    case 3:
      Settings.TitleIsVolId = Flipped(Settings.TitleIsVolId);
      SetEntry(EntryTitleIsVolId, Settings.TitleIsVolId ? "Title = Vol ID" : "Title <> Vol ID");
      break;
    case 4:
      Settings.LibRefIsVolId = Flipped(Settings.LibRefIsVolId);
      SetEntry(EntryLibRefIsVolId,
               Settings.LibRefIsVolId ? "LibRef = Vol ID" : "Lib Ref <> Vol ID");
      break;
    case 5:
      Settings.BarFill = Settings.BarFill == 1 ? 2 : 1;
      break;
    case 6:
      Settings.ConvertUnderBar = Flipped(Settings.ConvertUnderBar);
      break;
    case 7:
      Settings.IbmGraphicsSet = Flipped(Settings.IbmGraphicsSet);
      SetEntry(EntryIbmGraphics, Settings.IbmGraphicsSet ? "IBM Graphics Set" : "Non-Graphics Set");
      break;
    case 8:
      Settings.UsePriorityExt = Flipped(Settings.UsePriorityExt);
      SetEntry(EntryPriorityExt, Settings.UsePriorityExt ? "Use priority ext" : "No Priority Ext");
      if (DiskInfo.ListedCount > 0) ResortFileList();
      ResetFilePanelScroll();
      break;
    case 9:
      Settings.Aspect = AspectDialog();
      break;
    case 10:
      Settings.GraphicsModeChar = uint8_t(ModeCharDialog());
      break;
    default:
      break;
  }
}

void DispatchCommand(int item) {
  switch (item) {
    case 1:
      LoadConfigCommand();
      // The loaded file may hold other options and extensions than the menus show.
      RefreshOptionEntries();
      RefreshExtensionMenu();
      break;
    case 2: SaveConfigCommand(); break;
    case 3: SetVolIdCommand(); break;
    case 4: MicrofeedCommand(); break;
    case 5:
      SetExtensionsDialog();
      ResetFilePanelScroll();  // a changed extension re-sorts the list
      break;
    case 6: SetColors(); break;
    case 7: AlignLabelMenu(); break;
    default: break;
  }
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& args) {
  NoPrinterCheck = !args.empty() && UpperCase(args.front()) == "/N";
}

void BuildMainMenu() {
  ClearMenuDefinition(MainMenu);
  const char* const fixed[32] = {
      "\\\xF0",          "\\Title   ",         "\\Lib Ref   ",   "\\Read  ",
      "\\Print  ",       "\\Options   ",       "Show File Names", nullptr,
      nullptr,           nullptr,              "Bar Fill Type",   "Convert Under Bars",
      nullptr,           nullptr,              "Change Aspect",   "1920 Mode Char",
      "\\Drive   ",      " A: ",               " B: ",            " C: ",
      " D: ",            " E: ",               " F: ",            "\\Commands ",
      "Load Config",     "Save Config",        "Set Vol ID",      "Microfeed",
      "Set Extensions",  "Set Colors",         "Align Label",     "\\\\",
  };
  for (int i = 0; i < 32; ++i) {
    if (fixed[i] != nullptr) SetEntry(i, fixed[i]);
  }
  RefreshOptionEntries();
}

void RefreshOptionEntries() {
  SetEntry(EntryIncludeSubs, Settings.IncludeSubs ? "Include Subs" : "Exclude Subs");
  SetEntry(EntryTitleIsVolId, Settings.TitleIsVolId ? "Title = Vol ID" : "Title <> Vol ID");
  SetEntry(EntryLibRefIsVolId,
           Settings.LibRefIsVolId ? "Lib Ref = Vol ID" : "Lib Ref <> Vol ID");
  SetEntry(EntryIbmGraphics, Settings.IbmGraphicsSet ? "IBM Graphics Set" : "Non-Graphics Set");
  SetEntry(EntryPriorityExt, Settings.UsePriorityExt ? "Use Priority Ext" : "No Priority Ext");
}

void AboutBox(uint16_t delay_ms) {
  const int fg = ColourOf(Settings.Foreground);
  const int bg = ColourOf(Settings.Background);
  const int hi_fg = ColourOf(Settings.HiForeground);
  const int hi_bg = ColourOf(Settings.HiBackground);
  const std::string rule(28, '\xC4');
  OpenWindow(10, 3, 70, 16, hi_fg, hi_bg, 4);
  WriteCentred(10, 70, 5, hi_fg, hi_bg, ProgramName);
  WriteCentred(10, 70, 6, fg, bg, std::string("Version ") + ProgramVersion);
  WriteCentred(10, 70, 7, fg, bg, "Free software for your disk shelf");
  WriteCentred(10, 70, 8, fg, bg, rule);
  WriteCentred(10, 70, 9, fg, bg, "Written by the Lablet developers");
  WriteCentred(10, 70, 10, fg, bg, "For Linux terminals and");
  WriteCentred(10, 70, 11, fg, bg, "ESC/P dot-matrix printers");
  WriteCentred(10, 70, 12, fg, bg, rule);
  WriteCentred(10, 70, 13, fg, bg, "Pick a drive and Read the disk,");
  WriteCentred(10, 70, 14, fg, bg, "then Print its label.");
  DelayMs(delay_ms);
  WriteCentred(10, 70, 16, hi_fg, hi_bg, "\xB5 Press a key to continue. \xC6");
  GetKey();
  CloseWindow();
}

bool ConfirmExit() {
  OpenWindow(25, 12, 58, 14, 15, 4, 1);
  WriteAt(27, 13, 15, 4, "Are you sure you want to exit?");
  // The direct read gives 0 for a key without a character, which counts as yes.
  const int key = ReadKeyDirect();
  CloseWindow();
  return key == 'Y' || key == 'y' || key == KeyEnter || key == 0;
}

void StartProgram(const std::vector<std::string>& args) {
  // The printer channel comes up before the kits, so the run starts with no job open.
  InitPrinterChannel();
  InitMenus();
  InitCatalog();
  // From here on a notice posted during a command shows at once, not only on the next pass: a
  // configuration file that cannot be loaded says why on row 25 while its window waits.
  SetNoticePainter([] {
    DrawNoticeLine();
    PresentScreen();
  });
  InitSettings();
  // The drive in force reads what the command line named, so that the first Read works at once.
  const uint8_t drive = Settings.Drive;
  std::string error;
  if (!StartDrives.FolderForDrive.empty() && drive >= 1 && drive <= 6)
    MapDrive(char('A' + drive - 1), StartDrives.FolderForDrive, error);
  if (StartDrives.SelectA) Settings.Drive = 1;
  ClearScreen();
  ParseCommandLine(args);
  SavedTextAttr = TextAttr();
  Quit = false;
  SetTextColor(ColourOf(Settings.Foreground));
  SetTextBackground(ColourOf(Settings.Background));
  BuildMainMenu();
  BuildColorMenu();
  MainPick = 1;
  SubPick = 1;
  PrepareExtensionMenu();
  DiskInfo.FileCount = 0;
  DiskInfo.VolumeId = "";
  DiskInfo.DiskSize = 0;
  DiskInfo.DiskFree = 0;
  DiskInfo.ListedCount = 0;
  DiskInfo.DiskTitle = "";
  DiskInfo.LibraryRef = "";
  AboutBox(1);
  ClearScreen();
}

void MainLoopPass() {
  SetMainMenuSettings();
  DrawStatusPanel();
  DrawDiskPanel();
  if (Settings.ShowFiles) {
    DrawFilePanel();
  } else {
    FramedBox(52, 4, 80, 24, ColourOf(Settings.Foreground), ColourOf(Settings.Background), 1);
  }
  PullMenu(MainMenu, MainPick, SubPick);
  DispatchPick();
}

void DispatchPick() {
  // A command starts: the notice of the one before has been seen, and goes. Esc at the bar is
  // not a command.
  if (MainPick != 0 && HasNotice()) {
    ClearNotice();
    DrawNoticeLine();
  }
  // Each disk the command touches is opened once, and closed when it ends.
  DriveScope scope;
  switch (MainPick) {
    case 0:
      if (ConfirmExit()) {
        Quit = true;
      } else {
        MainPick = 1;
      }
      break;
    case 1: AboutBox(1); break;
    case 2: EditTitle(); break;
    case 3: EditLibraryRef(); break;
    case 4:
      ReadDisk();
      ResetFilePanelScroll();
      break;
    case 5:
      PrintLabel();
      MainPick = 4;  // the bar comes back on Read, ready for the next disk
      break;
    case 6: DispatchOption(SubPick); break;
    case 7:
      if (SubPick >= 1 && SubPick <= 6) Settings.Drive = SubPick;
      break;
    case 8: DispatchCommand(SubPick); break;
    default: break;
  }
}

int EndProgram() {
  SetNoticePainter(nullptr);
  SetTextAttr(SavedTextAttr);
  ClearScreen();
  return 0;
}

int RunProgram(const std::vector<std::string>& args) {
  StartProgram(args);
  while (!Quit) MainLoopPass();
  return EndProgram();
}

}  // namespace lablet
