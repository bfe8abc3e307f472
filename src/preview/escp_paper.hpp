// The paper and print head of the printer model: where the head stands, the margins, the forms
// that the continuous paper is cut into, the line buffer that CAN and DEL reach, and the dots.
#pragma once

#include <cstdint>

#include "preview/escp_interpreter.hpp"

// Lambdas that run once a dot are folded into their caller: called, they would cost more than
// what they do.
#define LABLET_INLINE __attribute__((always_inline))

namespace lablet::escp {

class Paper {
 public:
  Paper(const PrinterOptions& options, PrintedStream& out);

  int64_t x() const { return x_; }
  int64_t y() const { return y_; }
  int64_t left_margin() const { return left_margin_; }
  int64_t right_margin() const { return right_margin_; }
  int64_t carriage() const { return carriage_; }
  bool stopped() const { return out_.reached_limit; }

  // Horizontal. The head never leaves the space between the margins.
  void CarriageReturn() { x_ = left_margin_; }
  bool MoveTo(int64_t x);  // false, and the head stays, when x is not within the margins
  void MoveRightBy(int64_t units);  // stops at the right margin
  void SetLeftMargin(int64_t units);
  void SetRightMargin(int64_t units);
  void ResetMargins();

  // One dot centred at (x, y); beyond the right margin it is counted instead of printed.
  void Strike(int64_t x, int64_t y) {
    // One comparison lets the common dot through: the right margin is always right of column 0.
    if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(right_margin_)) {
      StrikeBeyondMargin(x);
      return;
    }
    // The storage is grown ahead of the dots, never beyond the bound: full at the bound, it stops.
    if (dot_count_ == dot_room_ && !Grow()) {
      Stop();
      return;
    }
    if (!out_.printed) FirstDot();
    if (y > max_dot_y_) max_dot_y_ = y;
    PrintedDot& dot = dot_storage_[dot_count_++];
    dot.x_units = static_cast<int32_t>(x);
    dot.y_units = static_cast<int32_t>(y);
  }

  // Strikes the dots that `draw` hands, one by one, to the function it is given, as Strike would.
  // When no more than `most` of them come, all from x_low to x_high and within the margins, and
  // the storage has room for them all, they go straight into it: a character's dots are checked
  // once for the character, not once a dot.
  template <typename Draw>
  void StrikeAll(size_t most, int64_t x_low, int64_t x_high, Draw&& draw) {
    if (x_low < 0 || x_high >= right_margin_ || !MakeRoom(most)) {
      draw([this](int64_t x, int64_t y) LABLET_INLINE { Strike(x, y); });
      return;
    }
    PrintedDot* const first = dot_storage_ + dot_count_;
    PrintedDot* next = first;
    int64_t lowest = max_dot_y_;
    draw([&next, &lowest](int64_t x, int64_t y) LABLET_INLINE {
      if (y > lowest) lowest = y;
      next->x_units = static_cast<int32_t>(x);
      next->y_units = static_cast<int32_t>(y);
      ++next;
    });
    if (next == first) return;
    if (!out_.printed) FirstDot();
    max_dot_y_ = lowest;
    dot_count_ += static_cast<size_t>(next - first);
  }

  // Vertical. Forward feeds that cross the bottom margin (ESC N, ESC ( c) go on to the next
  // page's top margin; without one the paper runs on across the perforation.
  void FeedForward(int64_t units);
  void FeedBackward(int64_t units);  // never above the current page's top
  void MoveToVertical(int64_t units_below_top_margin);  // ESC ( V
  void FormFeed();
  int64_t PageTop() const;
  int64_t TopMargin() const { return top_margin_; }  // below the page's top
  // A form length from ESC C or ESC ( C: the current line becomes the top of the form, and the
  // margins and the skip over the perforation are cancelled.
  void SetFormLength(int64_t units);
  void SetPageFormat(int64_t top_units, int64_t bottom_units);  // ESC ( c, from the page's top
  void SetSkipOverPerforation(int64_t units);                  // ESC N; 0 cancels (ESC O)
  void PowerOnForm();                                         // ESC @

  // The line buffer: what was struck since the last command that printed it.
  void LinePrinted();
  void CancelLine();  // CAN: the unprinted line is lost, the head goes back to where it began
  void CharacterBegins();
  void DeleteCharacter();  // DEL: the last character of the unprinted line is taken back
  // Moves the unprinted line right by `units` (justification), within the margins.
  void ShiftLine(int64_t units);
  int64_t LineStartX() const { return line_start_x_; }
  bool LineHasInk() const;

  // Cuts the stream's dots to those struck: until then its storage runs ahead of them.
  void Finish();

 private:
  void Anchor();
  void NextPage();
  void StartPage(int64_t top, int64_t length);
  void KeepOnPaper();
  bool Grow();  // more storage for dots; false at the bound on them
  bool MakeRoom(size_t count);  // storage for `count` more dots; false past the bound on them
  void StrikeBeyondMargin(int64_t x);
  void FirstDot();
  void Stop() { out_.reached_limit = true; }

  PrintedStream& out_;
  int64_t power_on_length_;  // 0: the label stock
  int64_t carriage_;
  int64_t x_ = 0, y_ = 0;
  int64_t left_margin_ = 0, right_margin_;
  // The form. Until the first line prints, label stock has no place on the paper yet.
  bool anchored_ = false;
  int64_t page_length_;
  int64_t top_margin_ = 0;
  int64_t bottom_margin_ = 0;  // from the page's top; 0 for none
  int64_t max_dot_y_ = 0;
  size_t dot_count_;  // out_.dots holds these, and blank storage after them
  size_t dot_room_;   // out_.dots.size(), and its data(), kept at hand for every dot
  PrintedDot* dot_storage_;
  // The line buffer.
  size_t line_start_dot_ = 0;
  int64_t line_start_x_ = 0;
  bool line_anchors_ = false;  // the unprinted line holds the stream's first dots
  size_t character_dot_ = SIZE_MAX;
  int64_t character_x_ = 0;
};

}  // namespace lablet::escp
