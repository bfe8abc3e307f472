/*
 * Keeps one message and its kind, and calls the painter after a post or a withdrawal so that the
 * line follows the state.
 */
#include "platform/runtime/notice.hpp"

namespace lablet {
namespace {

bool posted = false;
NoticeKind posted_kind = NoticeKind::Success;
std::string posted_text;
NoticePainter painter = nullptr;

}  // namespace

void PostNotice(NoticeKind kind, std::string_view text) {
  // The refused text is dropped, not queued, and nothing is repainted.
  if (posted && posted_kind == NoticeKind::Failure && kind != NoticeKind::Failure) return;
  posted = true;
  posted_kind = kind;
  posted_text.assign(text);
  if (painter != nullptr) painter();
}

// Does not call the painter; a caller that wants the line redrawn does so itself.
void ClearNotice() {
  posted = false;
  posted_kind = NoticeKind::Success;
  posted_text.clear();
}

void WithdrawNotice(std::string_view text) {
  if (!posted || posted_text != text) return;
  ClearNotice();
  if (painter != nullptr) painter();
}

bool HasNotice() { return posted; }
NoticeKind CurrentNoticeKind() { return posted_kind; }
const std::string& CurrentNotice() { return posted_text; }

void SetNoticePainter(NoticePainter p) { painter = p; }

}  // namespace lablet
