/*
 * Waits and date requests go to a replacement clock while one is set, and to the system's
 * otherwise. The choice is made anew on each call, so a switch takes effect at the next one.
 */
#include "platform/runtime/clock.hpp"

#include <cerrno>
#include <ctime>

#include "platform/screen/backend.hpp"

namespace lablet {
namespace {

class SystemClock : public ClockService {
 public:
  void DelayMs(unsigned delay_ms) override {
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a whole second
    // or more.
    timespec left{time_t(delay_ms / 1000), long(delay_ms % 1000) * 1000000L};
    // A signal that interrupts the pause does not shorten it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  DosDate Today() override {
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return DosDate{};
    return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
  }
};

SystemClock system_clock;
ClockService* current = nullptr;

ClockService& Clock() { return current != nullptr ? *current : system_clock; }

}  // namespace

void SetClock(ClockService* clock) { current = clock; }

void DelayMs(unsigned delay_ms) {
  PresentScreen();
  Clock().DelayMs(delay_ms);
}

DosDate GetDate() { return Clock().Today(); }

}  // namespace lablet
