// The text of one part of the trace ring, cut wherever the wrap fell.
#include "trace/trace_text.h"

namespace phone {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// The length of the sequence a lead byte starts (1 for ASCII and for a stray byte).
int sequence_length(char byte) {
  auto lead = static_cast<unsigned char>(byte);
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

}  // namespace

QString whole_characters(const QByteArray& bytes) {
  qsizetype begin = 0;
  qsizetype end = bytes.size();
  while (begin < end && is_continuation(bytes[begin])) ++begin;
  // The last lead byte and whether its sequence is complete.
  qsizetype last = end;
  while (last > begin && is_continuation(bytes[last - 1])) --last;
  if (last > begin && last - 1 + sequence_length(bytes[last - 1]) > end) end = last - 1;
  return QString::fromUtf8(bytes.constData() + begin, end - begin);
}

}  // namespace phone
