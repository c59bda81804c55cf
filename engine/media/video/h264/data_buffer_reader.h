// A byte buffer read through the nalparser::DataReader interface (read, peek, move, position) over one linear buffer of
// 512 KiB: written at its fill position, read from its read position.
#pragma once

#include <cstdint>
#include <vector>

namespace nalparser {

class DataReader {
 public:
  using ClassNameFunction = const char* (*)();

  virtual bool TryStrongCasting(ClassNameFunction class_name) const;
  virtual bool TryWeakCasting(ClassNameFunction class_name) const;
  virtual ~DataReader() = default;
  virtual int Init(void* parameters) = 0;
  virtual int Close() = 0;
  virtual int Reset() = 0;
  // Copies up to *count bytes into buffer and moves past them; *count becomes the bytes copied.
  virtual int ReadData(uint8_t* buffer, uint32_t* count) = 0;
  virtual int MovePosition(uint64_t offset) = 0;
  // Copies up to *count bytes into buffer without moving; *count becomes the bytes copied.
  virtual int CacheData(uint8_t* buffer, uint32_t* count) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual uint64_t GetSize() const = 0;
  virtual int SetPosition(double position) = 0;
  // A position behind the current one goes back to 0 first, then forward.
  virtual int SetPosition(uint64_t position);
  virtual int OpenView() = 0;

  static const char* GetClassName();
};

class DataBufferReader : public DataReader {
 public:
  static constexpr uint32_t kCapacity = 524288;

  using DataReader::SetPosition;

  // Allocates the buffer; the parameters are not used.
  int Init(void* parameters) override;
  int Close() override;
  int Reset() override;
  int ReadData(uint8_t* buffer, uint32_t* count) override;
  int MovePosition(uint64_t offset) override;
  int CacheData(uint8_t* buffer, uint32_t* count) override;
  uint64_t GetPosition() const override { return read_; }
  // Bytes not read yet.
  uint64_t GetSize() const override { return fill_ - read_; }
  int SetPosition(double position) override;
  int OpenView() override { return 0; }

  // Appends the bytes when they fit into the free space behind the fill position, else stores nothing.
  int InsertData(const uint8_t* bytes, uint32_t count);

 private:
  std::vector<uint8_t> buffer_;  // its size is the capacity
  uint64_t read_ = 0;
  uint64_t fill_ = 0;
};

}  // namespace nalparser
