// Draws every frame style, the box characters, all 256 code page 437 glyphs and the 16 colours
// through the terminal backend, then waits for a key and exits 0. With "keys" as its argument it
// then shows the code of every key until Esc; with "pid FILE" it first writes its process id
// to FILE.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "platform/screen/terminal_backend.hpp"
#include "platform/text/text.hpp"

using namespace lablet;

namespace {

void DrawFrames() {
  const int styles[] = {0, 1, 2, 3, 4, '*'};
  for (int i = 0; i < 6; ++i) {
    const int left = 1 + i * 11;
    FramedBox(left, 2, left + 9, 5, 15, 1, styles[i]);
    WriteAt(left + 1, 3, 14, 1, "style " + IntToStr(styles[i]));
  }
  const int shadowed[] = {6, 7, 8, 9};
  for (int i = 0; i < 4; ++i) {
    const int left = 1 + i * 15;
    OpenWindow(left, 6, left + 11, 9, 0, 7, shadowed[i]);
    WriteAt(left + 1, 7, 0, 7, "shadow " + IntToStr(shadowed[i]));
  }
}

void DrawCodePage() {
  static const char hex[] = "0123456789ABCDEF";
  for (int line = 0; line < 8; ++line) {
    const int first = line * 32;
    std::string label = {hex[first >> 4], hex[first & 15], 'h', ':'};
    WriteAt(1, 11 + line, 7, 0, label);
    std::string bytes;
    for (int b = first; b < first + 32; ++b) bytes.push_back(char(b));
    WriteAt(5, 11 + line, 7, 0, bytes);
  }
}

void DrawColours() {
  static const char hex[] = "0123456789ABCDEF";
  for (int bg = 0; bg < 16; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      PutCell(40 + (bg / 8) * 20 + fg, 11 + bg % 8, uint8_t(hex[fg]), MakeAttr(fg, bg));
}

void DrawBoxCharacters() {
  WriteAt(1, 20, 7, 0, "box:");
  std::string line;
  for (int b = 0xB0; b <= 0xDF; ++b) line.push_back(char(b));
  WriteAt(5, 20, 7, 0, line);
}

}  // namespace

int main(int argc, char** argv) {
  bool echo_keys = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "keys") == 0) {
      echo_keys = true;
    } else if (std::strcmp(argv[i], "pid") == 0 && i + 1 < argc) {
      FILE* out = std::fopen(argv[++i], "w");
      if (out == nullptr) return 1;
      std::fprintf(out, "%d\n", int(getpid()));
      std::fclose(out);
    }
  }
  std::string error;
  if (!StartTerminal(error)) {
    std::fprintf(stderr, "screen_check: %s\n", error.c_str());
    return 1;
  }
  InitScreen();
  ClearScreen();
  WriteAt(1, 1, 15, 0, "Lablet screen check");
  DrawFrames();
  DrawCodePage();
  DrawBoxCharacters();
  DrawColours();
  PutCell(80, 25, 'E', 0x07);
  WriteAt(1, 23, 7, 0, "Press a key");
  GotoXY(12, 23);
  int key = GetKey();
  while (echo_keys && key != KeyEsc) {
    WriteAt(1, 24, 7, 0, JustifyLeft("key " + IntToStr(key), 20));
    key = GetKey();
  }
  StopTerminal();
  return 0;
}
