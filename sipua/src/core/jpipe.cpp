// Self-wake pipes of the worker thread and of the event consumer.
#include "core/jpipe.h"

#include <fcntl.h>
#include <osipparser2/osip_port.h>
#include <unistd.h>

#include <memory>

#include "core/trace.h"

namespace sipua {

// The record comes from libosip2's allocator, as the stack's other records do, so running out of memory shows here.
jpipe_t* jpipe() {
  void* memory = osip_malloc(sizeof(jpipe_t));
  if (memory == nullptr) return nullptr;
  int ends[2];
  if (::pipe(ends) != 0) {
    osip_free(memory);
    return nullptr;
  }
  auto* pipe_record =
      std::construct_at(static_cast<jpipe_t*>(memory), jpipe_t{tvx::UniqueFd(ends[0]), tvx::UniqueFd(ends[1])});
  const int write_end = pipe_record->write_end.get();
  int flags = fcntl(write_end, F_GETFL);
  if (flags < 0 || fcntl(write_end, F_SETFL, flags | O_NONBLOCK) < 0)
    SIPUA_TRACE(trace_error, "cannot set O_NONBLOCK to the pipe[1]!\n");
  return pipe_record;
}

int jpipe_close(jpipe_t* pipe_record) {
  if (pipe_record == nullptr) return -2;
  std::destroy_at(pipe_record);
  osip_free(pipe_record);
  return 0;
}

int jpipe_write(jpipe_t* pipe_record, const void* bytes, size_t length) {
  if (pipe_record == nullptr) return -2;
  return static_cast<int>(write(pipe_record->write_end.get(), bytes, length));
}

int jpipe_read(jpipe_t* pipe_record, void* buffer, size_t size) {
  if (pipe_record == nullptr) return -2;
  return static_cast<int>(read(pipe_record->read_end.get(), buffer, size));
}

int jpipe_get_read_descr(jpipe_t* pipe_record) {
  if (pipe_record == nullptr) return -2;
  return pipe_record->read_end.get();
}

void jpipe_drain(jpipe_t* pipe_record) {
  char discarded[kDrainBytes];
  jpipe_read(pipe_record, discarded, sizeof discarded);
}

}  // namespace sipua
