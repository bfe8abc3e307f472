// Where the screen and the keys meet the outside world. The terminal backend draws on an ncursesw
// terminal; the headless backend keeps the screen in memory and takes its keys from a script.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/screen/keys.hpp"

namespace lablet {

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // Shows the cells and cursor of screen.hpp as they are now.
  virtual void Present() = 0;
  // Waits for one key and returns its PC code (keys.hpp), or KeyMouse for a mouse event after
  // recording it with SetLastMouseEvent.
  virtual int ReadKey() = 0;
  // Puts the terminal back as it was found; safe to call more than once.
  virtual void Restore() {}
};

// The backend in use; the headless one until another is set. Not owned.
void SetBackend(ScreenBackend* backend);
ScreenBackend& CurrentBackend();
void PresentScreen();

// Keys from a script. When the script runs dry the handler is called; by default it throws
// KeysRanDry, so that a test ends instead of waiting for ever.
struct KeysRanDry {};

class HeadlessBackend : public ScreenBackend {
 public:
  void Present() override { ++presents_; }
  int ReadKey() override;
  void PushKey(int code) { keys_.push_back(code); }
  void PushKeys(std::initializer_list<int> codes) { keys_.insert(keys_.end(), codes); }
  void PushText(std::string_view cp437);  // each byte as its key
  void PushMouse(MouseAction action, int col, int row);
  size_t KeysLeft() const { return keys_.size(); }
  int KeysRead() const { return read_; }
  int Presents() const { return presents_; }
  void Clear() { keys_.clear(); mice_.clear(); read_ = 0; presents_ = 0; }
  void OnDry(std::function<int()> handler) { dry_ = std::move(handler); }

 private:
  std::deque<int> keys_;
  std::deque<MouseEvent> mice_;  // one for each KeyMouse in keys_, in order
  std::function<int()> dry_;
  int read_ = 0;
  int presents_ = 0;
};

HeadlessBackend& DefaultHeadless();

}  // namespace lablet
