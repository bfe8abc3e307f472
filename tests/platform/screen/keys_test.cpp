/*
 * Checks the input and delay calls against a scripted backend and a substitute clock. Input comes
 * back in queue order: GetKey passes over mouse events, GetKeyOrMouse reports them as KeyMouse
 * with the details in LastMouseEvent, and ReadKeyDirect turns keys without a character into 0.
 * Both reading a key and delaying present the screen first, so the user sees the latest drawing
 * while the program waits.
 */
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <ctime>

#include "platform/runtime/clock.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

using KeyReading = testing::ScreenTest;

TEST_F(KeyReading, GetKeyPresentsTheScreenThenReadsInOrder) {
  Keys({'a', KeyUp, KeyEnter});
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(keys().Presents(), 1);
  EXPECT_EQ(GetKey(), KeyUp);
  EXPECT_EQ(GetKey(), KeyEnter);
  EXPECT_EQ(keys().KeysRead(), 3);
}

TEST_F(KeyReading, DirectReadGivesZeroForKeysWithoutACharacter) {
  // Codes up to 0xFF pass through unchanged, including Esc, Enter and Backspace. Function, cursor
  // and editing keys such as F1, Up and Del give 0.
  struct Case {
    int key, direct;
  } cases[] = {
      {'a', 'a'},   {KeyEsc, KeyEsc}, {KeyEnter, KeyEnter}, {0x82, 0x82},  // e acute
      {0xE1, 0xE1}, {0xFF, 0xFF},     {KeyF1, 0},           {KeyF10, 0},
      {KeyUp, 0},   {KeyDel, 0},      {KeyPgDn, 0},         {KeyHome, 0},
      {KeyBackspace, KeyBackspace},
  };
  for (const Case& c : cases) {
    Keys({c.key});
    EXPECT_EQ(ReadKeyDirect(), c.direct) << c.key;
  }
}

TEST_F(KeyReading, TheMouseIsNoKeyForGetKeyButComesBackWhenAskedFor) {
  keys().PushMouse(MouseAction::Click, 10, 20);
  Keys({'a'});
  keys().PushMouse(MouseAction::WheelDown, 60, 8);
  Keys({KeyUp});
  EXPECT_EQ(GetKey(), 'a') << "the click is passed over";
  EXPECT_EQ(GetKeyOrMouse(), KeyMouse);
  EXPECT_EQ(LastMouseEvent().Action, MouseAction::WheelDown);
  EXPECT_EQ(LastMouseEvent().Col, 60);
  EXPECT_EQ(LastMouseEvent().Row, 8);
  keys().PushMouse(MouseAction::Click, 1, 1);
  Keys({KeyF1});
  EXPECT_EQ(ReadKeyDirect(), 0) << "the exit confirmation's read passes the mouse over too";
}

TEST_F(KeyReading, TypedTextArrivesAsItsBytes) {
  // Bytes from 0x80 up must arrive as positive codes: '\xFF' has to read as 255, not as -1.
  Type("A\x82\xFF");
  EXPECT_EQ(GetKey(), 'A');
  EXPECT_EQ(GetKey(), 0x82);
  EXPECT_EQ(GetKey(), 0xFF);
}

TEST_F(KeyReading, ARunDryScriptFailsTheTestInsteadOfWaiting) {
  // An empty script both records a test failure and throws. The inner macro takes the throw and
  // the outer one the recorded failure, so this test itself passes.
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(GetKey(), KeysRanDry), "ran dry");
}

// A backend used without the fixture reports an empty queue by the exception alone.
TEST(HeadlessBackend, ThrowsWhenDryWithoutAHandler) {
  HeadlessBackend backend;
  backend.PushKey('q');
  EXPECT_EQ(backend.ReadKey(), 'q');
  EXPECT_THROW(backend.ReadKey(), KeysRanDry);
}

TEST_F(KeyReading, DelaysGoToTheClockServiceAfterPresenting) {
  DelayMs(500);
  DelayMs(200);
  // The substitute clock records the requested waits, so their order and lengths can be compared.
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{500, 200}));
  EXPECT_EQ(keys().Presents(), 2);
  EXPECT_EQ(GetDate().Year, 1991);
  EXPECT_EQ(GetDate().DayOfWeek, 1);
}

TEST(SystemClock, GivesTodaysLocalDate) {
  // Null selects the system clock, whatever clock an earlier test installed.
  SetClock(nullptr);
  DelayMs(0);
  const DosDate date = GetDate();
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The tm structure counts years from 1900 and months from 0. Weekdays match directly, with
  // Sunday as 0.
  EXPECT_EQ(date.Year, local.tm_year + 1900);
  EXPECT_EQ(date.Month, local.tm_mon + 1);
  EXPECT_EQ(date.DayOfWeek, local.tm_wday);
}

}  // namespace
}  // namespace lablet
