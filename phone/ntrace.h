// NTrace's file side: the SIP trace ring file "Tvx.log" in the caches folder (about 100 KB, the newest text wrapping
// over the oldest), written with the stack's trace lines and read back oldest first.
//
// Threads: main thread only (the stack's trace sink posts its lines there). The file is process-wide; it holds
// whole SIP messages, so it is made 0600 in a 0700 folder.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <string>

#include "engine/calls/phone_services.h"

namespace phone {

// What LoadTextInto fills: the trace window's text view, or a test's recorder.
class TraceTextSink {
 public:
  virtual ~TraceTextSink() = default;
  virtual void clear() = 0;
  virtual void append(const QString& text) = 0;
};

class NTrace {
 public:
  // The write position beyond which the next write starts over at the beginning.
  static constexpr qint64 kRingSize = 102400;
  // The most read of each part of the ring.
  static constexpr qint64 kPartLimit = 103424;

  // Closes an open ring file, makes the caches folder and opens the file: emptied (truncate) or at `seek`. False
  // when it cannot be opened; writes are then dropped until the next successful open.
  static bool OpenTraceFile(bool truncate, qint64 seek);
  // The write position, and the file closed; 0 when none was open.
  static qint64 CloseTraceFile();
  // Writes the bytes at the write position, first starting over when it is past kRingSize.
  static void StoreText(QByteArrayView bytes);
  // One trace text, as its UTF-8 bytes, and appended to the open trace window; an empty text does nothing.
  static void AddString(const QString& text);
  // The open trace window that AddString appends to (AddAttrString); null while none is open. Not owned.
  static void SetOpenWindow(TraceTextSink* window);
  // Empties the sink and fills it with the file's text, oldest first; a character cut by the wrap is left out.
  static void LoadTextInto(TraceTextSink& sink);
  // The ring file's path.
  static QString TraceFilePath();
};

// The trace log as the engine's trace sink reaches it.
class NTraceLog final : public engine::TraceLog {
 public:
  void AddString(const std::string& line) override;
};

}  // namespace phone
