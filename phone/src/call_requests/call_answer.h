// What became of the answer to an incoming call, for the SIP manager's line state.
#pragma once

namespace phone {

class NLine;

enum class AnswerOutcome {
  Sent,     // the 200 went out
  Refused,  // a 400 or 415 went out in its place: the call is over
  NotSent,  // nothing went out (no ringing line or record, or the lock stayed busy)
};

// NSIPCommands::AnswerCall with its outcome; main thread, without the stack's lock held.
AnswerOutcome answer_call(const NLine* line);

}  // namespace phone
