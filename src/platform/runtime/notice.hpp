// The notice line: one message for the user on row 25 of the main screen, where the maker's line
// stands otherwise. Any module may post one (a Read that met failures, a write that failed, a
// printing job's progress and outcome); the shell shows it until the next command starts. While
// a failure is posted, a later success does not replace it. Texts are code page 437.
#pragma once

#include <string>
#include <string_view>

namespace lablet {

enum class NoticeKind { Success, Failure };

// Posts a message and, when the shell has set a painter, shows it at once (so that a long job's
// "Printing to ..." is seen while it runs). A success does not replace a posted failure.
void PostNotice(NoticeKind kind, std::string_view text);
// Drops the message: the next command is starting.
void ClearNotice();
// Drops the message if it is still `text` (a condition that has passed, such as a drive that is
// ready again) and shows the line without it at once.
void WithdrawNotice(std::string_view text);
bool HasNotice();
NoticeKind CurrentNoticeKind();
const std::string& CurrentNotice();

// What draws the line now; nullptr for none (the batch programs, most tests).
using NoticePainter = void (*)();
void SetNoticePainter(NoticePainter painter);

}  // namespace lablet
