#include "platform/screen/terminal_backend.hpp"

#include <curses.h>
#include <term.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include "platform/runtime/fatal.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

// Long enough for a cursor key's sequence to arrive whole, short enough that Esc feels at once.
constexpr int EscapeDelayMs = 25;

// PC colour numbers (blue first) to curses colour numbers (red first).
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What a signal handler needs to put the terminal back without calling into ncurses: the
// terminal modes found at start and the sequences that leave the full-screen mode.
struct SignalRestore {
  bool Active = false;
  bool HaveModes = false;
  termios Modes{};
  char Sequence[256] = {};
  size_t SequenceLength = 0;
};

volatile sig_atomic_t signal_restore_armed = 0;
SignalRestore signal_restore;

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[sizeof(HandledSignals) / sizeof(HandledSignals[0])];

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  const size_t n = std::strlen(value);
  if (signal_restore.SequenceLength + n >= sizeof(signal_restore.Sequence)) return;
  std::memcpy(signal_restore.Sequence + signal_restore.SequenceLength, value, n);
  signal_restore.SequenceLength += n;
}

// The terminal stops reporting the mouse: the sequence its description gives for that, or the
// one of xterm and its kin, which other terminals ignore.
void AppendMouseOff() {
  char* xm = tigetstr(const_cast<char*>("XM"));
  const char* off = "\033[?1000l";
  if (xm != nullptr && xm != reinterpret_cast<char*>(-1)) {
    const char* from_description = tiparm(xm, 0);
    if (from_description != nullptr) off = from_description;
  }
  const size_t n = std::strlen(off);
  if (signal_restore.SequenceLength + n >= sizeof(signal_restore.Sequence)) return;
  std::memcpy(signal_restore.Sequence + signal_restore.SequenceLength, off, n);
  signal_restore.SequenceLength += n;
}

void OnSignal(int signo) {
  if (signal_restore_armed) {
    // Only write(2) and tcsetattr(3) here: both are safe inside a signal handler.
    ssize_t ignored = write(STDOUT_FILENO, signal_restore.Sequence, signal_restore.SequenceLength);
    (void)ignored;
    if (signal_restore.HaveModes) tcsetattr(STDIN_FILENO, TCSANOW, &signal_restore.Modes);
  }
  RemoveFileOnStop();
  _exit(128 + signo);
}

class TerminalBackend : public ScreenBackend {
 public:
  bool Start(std::string& error);
  void Present() override;
  int ReadKey() override;
  void Restore() override;
  void Shutdown();
  int ColorCount() const { return active_ && colour_ ? COLORS : 0; }
  void WantMouse(bool on) { mouse_wanted_ = on; }

 private:
  bool LargeEnough() const { return LINES >= ScreenRows && COLS >= ScreenColumns; }
  bool Addressable(std::string& error);
  void DrawNotice();
  void DrawCells();
  short PairFor(uint8_t attr, attr_t& extra);
  int TranslateKey(int kind, wint_t ch) const;
  bool TranslateMouse(MouseEvent& event) const;

  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool colour_ = false;
  bool sixteen_ = false;
  short pair_of_[256] = {};
  short next_pair_ = 1;
  short max_pair_ = 0;
  uint64_t drawn_generation_ = 0;
  bool must_redraw_ = true;
  bool notice_shown_ = false;
  bool mouse_wanted_ = true;
  bool mouse_on_ = false;
};

TerminalBackend terminal;
bool exit_hooks_installed = false;
std::terminate_handler previous_terminate = nullptr;

// The terminal's description is looked at before anything is sent to it: one that cannot put
// the cursor where it is told (dumb, or a type the terminfo database does not know) cannot
// show the screen, and the program says so rather than draw something nobody can use.
bool TerminalBackend::Addressable(std::string& error) {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  const std::string advice = ": set TERM to the type of this terminal, for instance xterm-256color";
  if (name.empty()) {
    error = "TERM is not set" + advice;
    return false;
  }
  int found = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
    error = found == 0 ? "the terminal type \"" + name + "\" is not in the terminfo database" + advice
                       : "no terminfo database was found for the terminal type \"" + name + "\"";
    return false;
  }
  const char* move = tigetstr(const_cast<char*>("cup"));
  const bool can_move = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!can_move) {
    error = "the terminal type \"" + name + "\" cannot move the cursor" + advice;
    return false;
  }
  return true;
}

bool TerminalBackend::Start(std::string& error) {
  if (active_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return false;
  }
  // The glyphs are wide characters, which ncursesw writes only in a UTF-8 locale.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    error = "no UTF-8 locale is available (set LANG, for instance LANG=C.UTF-8)";
    return false;
  }
  if (!Addressable(error)) return false;
  signal_restore = SignalRestore{};
  signal_restore.HaveModes = tcgetattr(STDIN_FILENO, &signal_restore.Modes) == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    error = std::string("cannot use the terminal type \"") + (term != nullptr ? term : "") + "\"";
    return false;
  }
  set_term(screen_);
  active_ = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(EscapeDelayMs);

  // Fewer than the eight PC colours cannot show the screen's pairs: such a terminal counts as
  // one without colours, and so does any terminal while NO_COLOR is set (and not empty).
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colour_refused = no_colour != nullptr && *no_colour != '\0';
  colour_ = !colour_refused && has_colors() && start_color() == OK && COLORS >= 8;
  sixteen_ = colour_ && COLORS >= 16;
  max_pair_ = colour_ ? short(COLOR_PAIRS - 1 > 32767 ? 32767 : COLOR_PAIRS - 1) : 0;
  for (short& pair : pair_of_) pair = -1;
  next_pair_ = 1;

  signal_restore.SequenceLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(cap);
  // Clicks and the wheel; each press is reported at once, with no wait to tell a click from a
  // double click.
  mouse_on_ = false;
  if (mouse_wanted_) {
    mouseinterval(0);
    mouse_on_ = mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr) != 0;
    if (mouse_on_) AppendMouseOff();
  }
  signal_restore_armed = 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof(HandledSignals) / sizeof(HandledSignals[0]); ++i)
    sigaction(HandledSignals[i], &action, &previous_actions[i]);

  must_redraw_ = true;
  return true;
}

void TerminalBackend::Restore() {
  if (!active_) return;
  // The handler stays armed until endwin has done its work: a signal in between still finds the
  // terminal put back, at worst twice.
  curs_set(1);
  endwin();
  signal_restore_armed = 0;
  active_ = false;
  for (size_t i = 0; i < sizeof(HandledSignals) / sizeof(HandledSignals[0]); ++i)
    sigaction(HandledSignals[i], &previous_actions[i], nullptr);
}

void TerminalBackend::Shutdown() {
  Restore();
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
}

short TerminalBackend::PairFor(uint8_t attr, attr_t& extra) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  extra = A_NORMAL;
  if (!colour_) {
    // Without colours the highlight is reverse video: whatever stands on a background of its
    // own (the red windows) and whatever is drawn bright (values, fields, the selected heading
    // and item, the hot keys) on the screen's black.
    if (bg != 0 || fg >= 8) extra |= A_REVERSE;
    return 0;
  }
  short cfg = CursesColour[fg & 7];
  short cbg = CursesColour[bg & 7];
  if (sixteen_) {
    if (fg >= 8) cfg = short(cfg + 8);
    if (bg >= 8) cbg = short(cbg + 8);
  } else if (fg >= 8) {
    extra |= A_BOLD;
  }
  const int key = sixteen_ ? attr : ((bg & 7) << 4) | (fg & 7);
  if (pair_of_[key] >= 0) return pair_of_[key];
  if (cfg == COLOR_WHITE && cbg == COLOR_BLACK) {
    pair_of_[key] = 0;  // pair 0 is white on black already
    return 0;
  }
  if (next_pair_ > max_pair_) return 0;  // out of pairs: the default colours rather than none
  const short pair = next_pair_++;
  init_pair(pair, cfg, cbg);
  pair_of_[key] = pair;
  return pair;
}

void TerminalBackend::DrawCells() {
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenColumns; ++col) {
      const Cell cell = ScreenCell(col, row);
      attr_t extra = A_NORMAL;
      const short pair = PairFor(cell.Attr, extra);
      const wchar_t glyph[2] = {wchar_t(Cp437ToUnicode(cell.Ch)), L'\0'};
      cchar_t cc;
      setcchar(&cc, glyph, extra, pair, nullptr);
      mvadd_wch(row - 1, col - 1, &cc);
    }
  }
  if (CursorVisible()) {
    move(WhereY() - 1, WhereX() - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
}

// The notice is set in words that are never broken: "80 x 25" and the terminal's own size stay
// whole on their line. Ctrl-C is the way out while the screen cannot be shown.
void TerminalBackend::DrawNotice() {
  erase();
  attrset(A_NORMAL);
  curs_set(0);
  // Each entry is one word for the wrap, blanks and all.
  const std::vector<std::string> words = {
      "Lablet", "needs", "a", "terminal", "of", "at", "least", "80 x 25;", "this", "one", "is",
      std::to_string(COLS) + " x " + std::to_string(LINES) + ".", "Enlarge", "it,", "or", "press",
      "Ctrl-C", "to", "quit."};
  const size_t width = COLS > 0 ? size_t(COLS) : 1;
  std::vector<std::string> rows_of_text(1);
  for (const std::string& w : words) {
    std::string& row = rows_of_text.back();
    if (!row.empty() && row.size() + 1 + w.size() > width) rows_of_text.emplace_back();
    if (!rows_of_text.back().empty()) rows_of_text.back() += ' ';
    rows_of_text.back() += w;
  }
  for (size_t row = 0; row < rows_of_text.size() && row < size_t(LINES > 0 ? LINES : 1); ++row)
    mvaddnstr(int(row), 0, rows_of_text[row].c_str(), int(width));
}

void TerminalBackend::Present() {
  if (!active_) return;
  const bool large = LargeEnough();
  if (!large) {
    DrawNotice();
    notice_shown_ = true;
    refresh();
    return;
  }
  if (notice_shown_) {
    erase();
    notice_shown_ = false;
    must_redraw_ = true;
  }
  if (!must_redraw_ && drawn_generation_ == ScreenGeneration()) return;
  DrawCells();
  drawn_generation_ = ScreenGeneration();
  must_redraw_ = false;
  refresh();
}

int TerminalBackend::TranslateKey(int kind, wint_t ch) const {
  if (kind == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP: return KeyUp;
      case KEY_DOWN: return KeyDown;
      case KEY_LEFT: return KeyLeft;
      case KEY_RIGHT: return KeyRight;
      case KEY_HOME: return KeyHome;
      case KEY_END: return KeyEnd;
      case KEY_PPAGE: return KeyPgUp;
      case KEY_NPAGE: return KeyPgDn;
      case KEY_IC: return KeyIns;
      case KEY_DC: return KeyDel;
      case KEY_BACKSPACE: return KeyBackspace;
      case KEY_ENTER: return KeyEnter;
      case KEY_BTAB: return 0;
      default:
        if (ch >= wint_t(KEY_F(1)) && ch <= wint_t(KEY_F(10))) return KeyF1 + int(ch - KEY_F(1));
        return 0;
    }
  }
  switch (ch) {
    case 8:
    case 127: return KeyBackspace;
    case 9: return KeyTab;
    case 10:
    case 13: return KeyEnter;
    case 27: return KeyEsc;
    default: break;
  }
  // Other control codes would end up in a title or a label that goes to the printer as ESC/P.
  if (ch < 32) return 0;
  const int code = UnicodeToCp437(char32_t(ch));
  // A character the code page lacks, or a box-drawing one whose code is that of a cursor or
  // function key, is dropped rather than read as something else.
  if (code < 32 || IsExtendedKey(code)) return 0;
  return code;
}

bool TerminalBackend::TranslateMouse(MouseEvent& event) const {
  MEVENT raw{};
  if (getmouse(&raw) != OK) return false;
  if (raw.bstate & BUTTON1_PRESSED) {
    event.Action = MouseAction::Click;
  } else if (raw.bstate & BUTTON4_PRESSED) {
    event.Action = MouseAction::WheelUp;
  } else if (raw.bstate & BUTTON5_PRESSED) {
    event.Action = MouseAction::WheelDown;
  } else {
    return false;
  }
  event.Col = raw.x + 1;
  event.Row = raw.y + 1;
  return true;
}

int TerminalBackend::ReadKey() {
  if (!active_) return KeyEsc;
  int failed_reads = 0;
  for (;;) {
    Present();
    wint_t ch = 0;
    const int kind = get_wch(&ch);
    if (kind == ERR) {
      // A blocking read fails only when interrupted or when the terminal has gone; a run of
      // failures means nobody can answer any more, so end as a hang-up would.
      if (++failed_reads >= 100 || !isatty(STDIN_FILENO)) {
        Restore();
        std::exit(128 + SIGHUP);
      }
      continue;
    }
    failed_reads = 0;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      must_redraw_ = true;
      clearok(curscr, TRUE);
      continue;
    }
    // While the notice shows the user cannot see what a key would do, so keys wait for the resize.
    if (!LargeEnough()) continue;
    if (kind == KEY_CODE_YES && ch == KEY_MOUSE) {
      MouseEvent event;
      if (!TranslateMouse(event)) continue;
      SetLastMouseEvent(event);
      return KeyMouse;
    }
    const int code = TranslateKey(kind, ch);
    if (code != 0) return code;
  }
}

void RestoreAtExit() { terminal.Restore(); }

[[noreturn]] void RestoreOnTerminate() {
  terminal.Restore();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

bool StartTerminal(std::string& error) {
  if (!terminal.Start(error)) return false;
  if (!exit_hooks_installed) {
    std::atexit(RestoreAtExit);
    previous_terminate = std::set_terminate(RestoreOnTerminate);
    exit_hooks_installed = true;
  }
  SetBackend(&terminal);
  return true;
}

int TerminalColorCount() { return terminal.ColorCount(); }

void SetTerminalMouse(bool on) { terminal.WantMouse(on); }

void StopTerminal() {
  if (&CurrentBackend() == &terminal) SetBackend(nullptr);
  terminal.Shutdown();
}

}  // namespace lablet
