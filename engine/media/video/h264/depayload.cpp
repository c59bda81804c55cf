// The stream state: RTP payloads (RFC 6184 single NAL unit, STAP-A, FU-A) rebuilt into one Annex B stream.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/media/video/h264/h264_stream.h"

namespace nalparser {

namespace {

// Each payload given to read_nal_unit takes two separate paths: parse_record fills the record for
// its type, and read_h264_bitstream appends its bytes to the stream buffer. Both switch on the
// payload's own type, so units carried inside STAP-A or FU-A reach the stream but not the records.
// A fragmented unit spans several calls, with fragments and fragment_start holding its state
// between them, so payloads must come in sending order.
constexpr uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

// Grows the buffer by a fifth at a time until `needed` more bytes fit.
void reserve(h264_stream_t* h, size_t needed) {
  // The length in use stays strictly below the capacity, so an exact fit grows too. From 262144
  // the first step gives 262144 + 52428 = 314572.
  size_t capacity = h->stream_buf.size();
  if (h->stream_len + needed < capacity) return;
  while (h->stream_len + needed >= capacity) capacity += capacity / 5;
  h->stream_buf.resize(capacity);
  printf("realloc h264stream_buf,new size=%d\n", static_cast<int>(capacity));
}

void put(h264_stream_t* h, const uint8_t* data, size_t size) {
  memcpy(h->stream_buf.data() + h->stream_len, data, size);
  h->stream_len += static_cast<int>(size);
}

// Appends `data`, behind a start code and `header` when `with_header` is set.
void add_data(h264_stream_t* h, const uint8_t* data, size_t size, bool with_header, uint8_t header) {
  reserve(h, size + (with_header ? sizeof kStartCode + 1 : 0));
  if (with_header) {
    put(h, kStartCode, sizeof kStartCode);
    put(h, &header, 1);
  }
  if (size > 0) put(h, data, size);
}

// A unit whose end never came cannot be decoded: it goes, and only it, before anything else is appended.
void drop_broken_unit(h264_stream_t* h) {
  if (h->fragments == 0) return;
  // Cutting the length back is enough, as the next append overwrites the leftover bytes.
  h->stream_len = h->fragment_start;
  h->fragments = 0;
}

void depayload_stap_a(h264_stream_t* h, const uint8_t* buf, int size) {
  int offset = 1;
  while (offset < size) {
    // Each unit follows a 16-bit big-endian length: 00 02 at offset 1 puts the unit at offsets 3
    // and 4 and the next length at 5. A cut-off length field counts as 0.
    int unit_size = offset + 2 <= size ? (buf[offset] << 8) | buf[offset + 1] : 0;
    // A zero or overlong length ends the walk, since the next unit can no longer be located; units
    // appended before it stay.
    if (unit_size == 0 || unit_size > size - offset - 2) {
      h->complete = 0;
      return;
    }
    const uint8_t* unit = buf + offset + 2;
    add_data(h, unit + 1, unit_size - 1, true, unit[0]);
    h->complete = 1;
    offset += 2 + unit_size;
  }
}

void depayload_fu_a(h264_stream_t* h, const uint8_t* buf, int size) {
  if (size < 2) return;
  uint8_t fu_header = buf[1];
  const uint8_t* data = buf + 2;
  size_t data_size = static_cast<size_t>(size - 2);
  if (fu_header & kFuStart) {
    h->complete = 0;
    drop_broken_unit(h);
    h->fragment_start = h->stream_len;
    // The original NAL header is rebuilt from both FU bytes: the top three bits of the first and
    // the type of the second, so 7c 85 gives 65.
    add_data(h, data, data_size, true, static_cast<uint8_t>((buf[0] & 0xe0) | (fu_header & 0x1f)));
    h->fragments = 1;
    return;
  }
  // Without a start fragment there is no unit to continue, so the data is ignored.
  if (h->fragments == 0) return;
  add_data(h, data, data_size, false, 0);
  if (fu_header & kFuEnd) {
    h->fragments = 0;
    h->complete = 1;
  } else {
    ++h->fragments;
  }
}

// Parses the RBSP into a copy of the record and keeps it only when it parsed.
int parse_record(h264_stream_t* h, const uint8_t* buf, int size, int* consumed) {
  // Removing emulation prevention only shrinks the data, so a buffer of the payload's size is
  // enough.
  std::vector<uint8_t> rbsp(static_cast<size_t>(size));
  int nal_size = size;
  int rbsp_size = size;
  nal_to_rbsp(buf, &nal_size, rbsp.data(), &rbsp_size);
  *consumed = nal_size;
  bs_t b;
  bs_init(&b, rbsp.data(), static_cast<size_t>(rbsp_size));
  switch (h->nal.nal_unit_type) {
    case NAL_UNIT_TYPE_CODED_SLICE_NON_IDR:
    case NAL_UNIT_TYPE_CODED_SLICE_IDR:
    case NAL_UNIT_TYPE_CODED_SLICE_AUX:
      return read_slice_layer_rbsp(h, &b);
    case NAL_UNIT_TYPE_SEI:
      return read_sei_rbsp(h, &b);
    case NAL_UNIT_TYPE_SPS:
      return read_seq_parameter_set_rbsp(h, &b);
    case NAL_UNIT_TYPE_PPS:
      return read_pic_parameter_set_rbsp(h, &b);
    case NAL_UNIT_TYPE_AUD:
      return read_access_unit_delimiter_rbsp(h, &b);
    default:
      return 0;
  }
}

}  // namespace

std::unique_ptr<h264_stream_t> h264_new() {
  auto h = std::make_unique<h264_stream_t>();
  h->stream_buf.resize(kH264StreamInitialCapacity);
  return h;
}

// Taking the pointer by value destroys the state when the call ends.
void h264_free(std::unique_ptr<h264_stream_t>) {}

int read_nal_unit(h264_stream_t* h, const uint8_t* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  get_nal_header(&h->nal, buf[0]);
  int consumed = size;
  // The result is not used: a payload whose record fails to parse is still appended to the stream.
  parse_record(h, buf, size, &consumed);
  read_h264_bitstream(h, buf, size);
  return consumed;
}

void read_h264_bitstream(h264_stream_t* h, const uint8_t* buf, int size) {
  if (buf == nullptr || size <= 0) return;
  int type = buf[0] & 0x1f;
  // Any other payload type means the open fragmented unit will not be finished.
  if (type != NAL_UNIT_TYPE_FU_A) drop_broken_unit(h);
  if (type >= 1 && type <= 12) {
    add_data(h, buf + 1, static_cast<size_t>(size - 1), true, buf[0]);
    h->complete = 1;
  } else if (type == NAL_UNIT_TYPE_STAP_A) {
    depayload_stap_a(h, buf, size);
  } else if (type == NAL_UNIT_TYPE_FU_A) {
    depayload_fu_a(h, buf, size);
  }
}

}  // namespace nalparser
