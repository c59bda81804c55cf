// Self-wake pipes of the worker thread and of the event consumer.
#include "core/jpipe.h"

#include <fcntl.h>
#include <osipparser2/osip_port.h>
#include <unistd.h>

#include <cstdlib>

#include "core/osip_alloc.h"
#include "core/trace.h"

namespace sipua {

jpipe_t* jpipe() {
  auto* pipe_record = osip_new<jpipe_t>();
  if (pipe_record == nullptr) return nullptr;
  if (::pipe(pipe_record->pipes) != 0) {
    osip_free(pipe_record);
    return nullptr;
  }
  int flags = fcntl(pipe_record->pipes[1], F_GETFL);
  if (flags < 0 || fcntl(pipe_record->pipes[1], F_SETFL, flags | O_NONBLOCK) < 0)
    SIPUA_TRACE(trace_error, "cannot set O_NONBLOCK to the pipe[1]!\n");
  return pipe_record;
}

int jpipe_close(jpipe_t* pipe_record) {
  if (pipe_record == nullptr) return -2;
  close(pipe_record->pipes[0]);
  close(pipe_record->pipes[1]);
  osip_free(pipe_record);
  return 0;
}

int jpipe_write(jpipe_t* pipe_record, const void* bytes, size_t length) {
  if (pipe_record == nullptr) return -2;
  return static_cast<int>(write(pipe_record->pipes[1], bytes, length));
}

int jpipe_read(jpipe_t* pipe_record, void* buffer, size_t size) {
  if (pipe_record == nullptr) return -2;
  return static_cast<int>(read(pipe_record->pipes[0], buffer, size));
}

int jpipe_get_read_descr(jpipe_t* pipe_record) {
  if (pipe_record == nullptr) return -2;
  return pipe_record->pipes[0];
}

void jpipe_drain(jpipe_t* pipe_record) {
  char discarded[kDrainBytes];
  jpipe_read(pipe_record, discarded, sizeof discarded);
}

}  // namespace sipua
