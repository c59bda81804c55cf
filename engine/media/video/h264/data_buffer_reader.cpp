// A linear byte buffer behind the DataReader interface.
#include "engine/media/video/h264/data_buffer_reader.h"

#include <algorithm>
#include <cstring>

namespace nalparser {

// Serves bytes first in, first out: InsertData appends at the fill offset, while reads, peeks and
// moves work between the read offset and the fill offset. Init has to run first, because until
// then the buffer has size 0 and no byte fits. Space already read is given back only when a read
// takes everything, or by Reset, Init or Close.
const char* DataReader::GetClassName() { return "DataReader"; }

bool DataReader::TryStrongCasting(ClassNameFunction class_name) const {
  return class_name == &DataReader::GetClassName;
}

bool DataReader::TryWeakCasting(ClassNameFunction class_name) const {
  return class_name != nullptr && strcmp(class_name(), "DataReader") == 0;
}

// MovePosition only goes forward, so a move from 100 back to 40 rewinds to 0 and then advances 40.
// The literal 0.0 selects the double overload, which does the rewind.
int DataReader::SetPosition(uint64_t position) {
  uint64_t current = GetPosition();
  if (position < current) {
    SetPosition(0.0);
    return MovePosition(position);
  }
  return MovePosition(position - current);
}

int DataBufferReader::Init(void*) {
  buffer_.assign(kCapacity, 0);
  read_ = 0;
  fill_ = 0;
  return 0;
}

int DataBufferReader::Close() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  read_ = 0;
  fill_ = 0;
  return 0;
}

int DataBufferReader::Reset() {
  read_ = 0;
  fill_ = 0;
  return 0;
}

int DataBufferReader::InsertData(const uint8_t* bytes, uint32_t count) {
  if (count > buffer_.size() - fill_) return 0;
  memcpy(buffer_.data() + fill_, bytes, count);
  fill_ += count;
  return 0;
}

int DataBufferReader::CacheData(uint8_t* buffer, uint32_t* count) {
  uint32_t copied = static_cast<uint32_t>(std::min<uint64_t>(*count, GetSize()));
  memcpy(buffer, buffer_.data() + read_, copied);
  *count = copied;
  return 0;
}

// A read that takes everything empties the buffer; a shorter one keeps the rest for the next read.
int DataBufferReader::ReadData(uint8_t* buffer, uint32_t* count) {
  // Decided before CacheData runs, because that call overwrites *count with the bytes copied.
  bool takes_all = *count >= GetSize();
  CacheData(buffer, count);
  if (takes_all) return Reset();
  read_ += *count;
  return 0;
}

int DataBufferReader::MovePosition(uint64_t offset) {
  if (offset <= fill_ - read_) read_ += offset;
  return 0;
}

int DataBufferReader::SetPosition(double position) {
  if (position >= 0 && position <= static_cast<double>(fill_)) read_ = static_cast<uint64_t>(position);
  return 0;
}

}  // namespace nalparser
