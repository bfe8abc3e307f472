/*
 * Moves the head over the paper, cuts the paper into forms and keeps the struck dots. Most
 * vertical moves first call Anchor, which gives label stock its place once something has printed;
 * from then on `out_.pages` is never empty and PageTop reads its last entry as the current page.
 * Dots go into storage that runs ahead of `dot_count_`, so taking back a line or a character only
 * lowers that count. Finish has to come last, as it trims the storage to the count and adds the
 * pages that low dots still need.
 */
#include "preview/escp_paper.hpp"

#include <algorithm>

namespace lablet::escp {

Paper::Paper(const PrinterOptions& options, PrintedStream& out)
    : out_(out),
      power_on_length_(std::clamp<int64_t>(options.page_length_units, 0, MaxPageLengthUnits)),
      carriage_(options.carriage_units > 0 ? options.carriage_units : NarrowCarriageUnits),
      right_margin_(carriage_),
      page_length_(power_on_length_ > 0 ? power_on_length_ : LabelPitchUnits),
      dot_count_(out.dots.size()),
      dot_room_(dot_count_),
      dot_storage_(out.dots.data()) {
  out_.carriage_units = static_cast<int32_t>(carriage_);
  out_.label_stock = power_on_length_ == 0;
  if (out_.label_stock) {
    // The user lines the head up with a label's first line, a pin pitch below its top.
    top_margin_ = PinPitchUnits;
  } else {
    // A set form length fixes the first page at 0 at once, without waiting for a printed line as
    // label stock does.
    anchored_ = true;
    StartPage(0, page_length_);
  }
}

bool Paper::MoveTo(int64_t x) {
  if (x < left_margin_ || x >= right_margin_) return false;
  x_ = x;
  return true;
}

// Unlike MoveTo, this can leave the head on the right margin itself, where Strike counts dots
// instead of printing them.
void Paper::MoveRightBy(int64_t units) { x_ = std::clamp(x_ + units, left_margin_, right_margin_); }

void Paper::SetLeftMargin(int64_t units) {
  if (units < 0 || units >= right_margin_) return;
  // Read before the margin changes: a head resting at the old margin follows the new one, even
  // when that lies further left.
  const bool at_line_start = x_ == left_margin_;
  left_margin_ = units;
  if (at_line_start || x_ < left_margin_) x_ = left_margin_;
}

void Paper::SetRightMargin(int64_t units) {
  if (units <= left_margin_ || units > carriage_) return;
  right_margin_ = units;
  x_ = std::min(x_, right_margin_);
}

void Paper::ResetMargins() {
  left_margin_ = 0;
  right_margin_ = carriage_;
  x_ = std::min(x_, right_margin_);
}

void Paper::StrikeBeyondMargin(int64_t x) {
  if (x < 0) return;
  if (x >= carriage_) ++out_.dots_beyond_carriage;
  else ++out_.dots_beyond_margin;
  out_.widest_wanted_x_units = static_cast<int32_t>(
      std::max<int64_t>(out_.widest_wanted_x_units, std::min<int64_t>(x, INT32_MAX)));
}

void Paper::FirstDot() {
  out_.printed = true;
  // The head's own position, not that of the dot: a first character whose top pins stay idle still
  // places the label by its line.
  out_.first_line_y_units = static_cast<int32_t>(y_);
  line_anchors_ = true;
}

bool Paper::Grow() {
  const size_t size = out_.dots.size();
  if (size >= MaxPrintedDots) return false;
  // Storage grows from 0 to 1024, then 2048, 4096 and so on, with the last step cut to the bound.
  out_.dots.resize(std::clamp<size_t>(2 * size, 1024, MaxPrintedDots));
  // Resizing may move the storage, so the cached pointer and room are renewed together.
  dot_storage_ = out_.dots.data();
  dot_room_ = out_.dots.size();
  return true;
}

bool Paper::MakeRoom(size_t count) {
  while (dot_room_ - dot_count_ < count)
    if (!Grow()) return false;
  return true;
}

int64_t Paper::PageTop() const { return anchored_ ? out_.pages.back().top_y_units : 0; }

void Paper::StartPage(int64_t top, int64_t length) {
  out_.pages.push_back({static_cast<int32_t>(top), static_cast<int32_t>(length)});
  if (out_.pages.size() > MaxPaperPages) Stop();
}

void Paper::NextPage() { StartPage(PageTop() + page_length_, page_length_); }

// Label stock takes its place on the paper from the first line that printed.
void Paper::Anchor() {
  if (anchored_ || !out_.printed) return;
  anchored_ = true;
  // With the first line at y = 0 the label starts at -30 and the next one at 6450.
  StartPage(out_.first_line_y_units - PinPitchUnits, page_length_);
}

// The paper ends where the bound on it stands, however the head came there.
void Paper::KeepOnPaper() {
  if (y_ > MaxPaperUnits) {
    y_ = MaxPaperUnits;
    Stop();
  }
}

void Paper::FeedForward(int64_t units) {
  Anchor();
  y_ += std::max<int64_t>(0, units);
  KeepOnPaper();
  if (!anchored_) return;
  // The rest of the feed is dropped at the bottom margin. On a 6480 page with margins at 30 and
  // 6120, feeding 360 from 6000 reaches 6360, so the head lands at 6510, the next page's top
  // margin.
  if (bottom_margin_ > 0 && y_ >= PageTop() + bottom_margin_) {
    NextPage();
    y_ = PageTop() + top_margin_;
    KeepOnPaper();
    return;
  }
  while (y_ >= PageTop() + page_length_ && !stopped()) NextPage();
}

void Paper::FeedBackward(int64_t units) {
  Anchor();
  y_ = std::max(PageTop(), y_ - std::max<int64_t>(0, units));
}

void Paper::MoveToVertical(int64_t units_below_top_margin) {
  Anchor();
  const int64_t target = PageTop() + top_margin_ + std::max<int64_t>(0, units_below_top_margin);
  if (target >= y_) FeedForward(target - y_);
  else FeedBackward(y_ - target);
}

// Before anything printed, a form feed on label stock finds the paper standing at a label's
// first line already.
void Paper::FormFeed() {
  Anchor();
  x_ = left_margin_;
  if (!anchored_) return;
  NextPage();
  y_ = PageTop() + top_margin_;
  KeepOnPaper();
}

void Paper::SetFormLength(int64_t units) {
  units = std::clamp<int64_t>(units, PinPitchUnits, MaxPageLengthUnits);
  Anchor();
  out_.label_stock = false;
  page_length_ = units;
  top_margin_ = bottom_margin_ = 0;
  if (!anchored_) {
    anchored_ = true;
    StartPage(y_, units);
    return;
  }
  PaperPage& page = out_.pages.back();
  // A page already begun is cut off at the head: with its top at 0 and the head at 1000, a new
  // length of 3000 leaves a page of 1000 and starts one from 1000 to 4000. At the page's top the
  // length is changed in place, which avoids a page of no height.
  if (y_ > page.top_y_units) {
    page.height_units = static_cast<int32_t>(y_ - page.top_y_units);
    StartPage(y_, units);
  } else {
    page.height_units = static_cast<int32_t>(units);
  }
}

void Paper::SetPageFormat(int64_t top_units, int64_t bottom_units) {
  // Has to come before the margins are stored, because SetFormLength clears both.
  if (!anchored_ && !out_.printed) SetFormLength(page_length_);
  Anchor();
  if (top_units < 0 || top_units >= page_length_) return;
  top_margin_ = top_units;
  bottom_margin_ = bottom_units > top_units && bottom_units < page_length_ ? bottom_units : 0;
  y_ = std::max(y_, PageTop() + top_margin_);
}

void Paper::SetSkipOverPerforation(int64_t units) {
  // The skip is measured up from the page's end: 360 on a 6480 page puts the bottom margin at
  // 6120.
  if (units <= 0) bottom_margin_ = 0;
  else if (page_length_ - units > top_margin_) bottom_margin_ = page_length_ - units;
}

void Paper::PowerOnForm() {
  bottom_margin_ = 0;
  if (power_on_length_ > 0) {
    SetFormLength(power_on_length_);
    return;
  }
  // Label stock keeps its grid; a form length set by the stream gives way to it again, from here.
  if (out_.label_stock) {
    top_margin_ = PinPitchUnits;
    return;
  }
  SetFormLength(LabelPitchUnits);
}

void Paper::LinePrinted() {
  // Runs while the line's dots can no longer be taken back, so the label grid is fixed by a line
  // that stays printed.
  Anchor();
  line_start_dot_ = dot_count_;
  line_start_x_ = x_;
  line_anchors_ = false;
  character_dot_ = SIZE_MAX;
}

void Paper::CancelLine() {
  dot_count_ = std::min(dot_count_, line_start_dot_);
  x_ = std::clamp(line_start_x_, left_margin_, right_margin_);
  character_dot_ = SIZE_MAX;
  // The cancelled line held the stream's first dots, so the stream counts as unprinted again and a
  // later line sets `first_line_y_units`.
  if (line_anchors_ && dot_count_ == 0) {
    out_.printed = false;
    line_anchors_ = false;
  }
}

void Paper::CharacterBegins() {
  character_dot_ = dot_count_;
  character_x_ = x_;
}

void Paper::DeleteCharacter() {
  // SIZE_MAX means no character is marked. The mark is cleared after use, so a second DEL in a row
  // does nothing.
  if (character_dot_ == SIZE_MAX || character_dot_ < line_start_dot_) return;
  dot_count_ = std::min(dot_count_, character_dot_);
  x_ = std::clamp(character_x_, left_margin_, right_margin_);
  character_dot_ = SIZE_MAX;
  if (line_anchors_ && dot_count_ == 0) {
    out_.printed = false;
    line_anchors_ = false;
  }
}

void Paper::ShiftLine(int64_t units) {
  if (units <= 0) return;
  for (size_t i = line_start_dot_; i < dot_count_; ++i) {
    const int64_t x = out_.dots[i].x_units + units;
    if (x < right_margin_) out_.dots[i].x_units = static_cast<int32_t>(x);
  }
}

bool Paper::LineHasInk() const { return dot_count_ > line_start_dot_; }

void Paper::Finish() {
  out_.dots.resize(dot_count_);
  Anchor();
  out_.paper_end_y_units = static_cast<int32_t>(y_);
  // Nothing was printed and no form was set: the stream still gets one page, from 0.
  if (!anchored_) {
    out_.pages.assign(1, {0, static_cast<int32_t>(page_length_)});
    return;
  }
  // The pins of the last lines may reach below the page the head stood on.
  while (max_dot_y_ >= PageTop() + page_length_ && out_.pages.size() < MaxPaperPages + 32)
    out_.pages.push_back({static_cast<int32_t>(PageTop() + page_length_),
                          static_cast<int32_t>(page_length_)});
  // Dots still below the last page (short forms set after the dots were struck far down) are
  // past the bound on pages: the stream says so rather than losing them unsaid.
  if (max_dot_y_ >= PageTop() + page_length_) Stop();
}

}  // namespace lablet::escp
