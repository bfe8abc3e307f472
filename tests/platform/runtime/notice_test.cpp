/*
 * Follows the current notice through posts and clears: a failure holds its place against successes
 * until another failure replaces it or it is cleared.
 */
#include "platform/runtime/notice.hpp"

#include <gtest/gtest.h>

namespace lablet::testing {
namespace {

int paints = 0;

TEST(NoticeTest, AFailureOutranksLaterSuccessesUntilItIsCleared) {
  ClearNotice();
  SetNoticePainter([] { ++paints; });
  PostNotice(NoticeKind::Success, "Printing to LPT1.PRN...");
  PostNotice(NoticeKind::Failure, "A: = x.img: no such file");
  PostNotice(NoticeKind::Success, "Label sent to LPT1.PRN");
  EXPECT_EQ(CurrentNotice(), "A: = x.img: no such file");
  EXPECT_EQ(CurrentNoticeKind(), NoticeKind::Failure);
  PostNotice(NoticeKind::Failure, "a later failure");
  EXPECT_EQ(CurrentNotice(), "a later failure");
  // The first success and the two failures paint once each, which makes 3.
  EXPECT_EQ(paints, 3);  // the success that lost was not shown
  ClearNotice();
  EXPECT_FALSE(HasNotice());
  PostNotice(NoticeKind::Success, "Label sent to LPT1.PRN");
  EXPECT_EQ(CurrentNotice(), "Label sent to LPT1.PRN");
  // Painter and notice outlast the test, so both are reset for whatever runs next.
  SetNoticePainter(nullptr);
  ClearNotice();
}

}  // namespace
}  // namespace lablet::testing
