// Time: every wait of the program and the date on the label go through one clock service, which
// tests replace so that nothing sleeps.
#pragma once

namespace lablet {

struct DosDate {
  int Year = 1980;
  int Month = 1;      // 1..12
  int Day = 1;        // 1..31
  int DayOfWeek = 2;  // 0 = Sunday
};

class ClockService {
 public:
  virtual ~ClockService() = default;
  virtual void DelayMs(unsigned delay_ms) = 0;
  virtual DosDate Today() = 0;  // local time
};

// nullptr goes back to the system clock. Not owned.
void SetClock(ClockService* clock);
// Presents the screen first, so that what was drawn shows during the wait.
void DelayMs(unsigned delay_ms);
DosDate GetDate();

}  // namespace lablet
