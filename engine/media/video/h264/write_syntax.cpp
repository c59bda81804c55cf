// Syntax writers: the records back into RBSP, and whole NAL units.
#include <vector>

#include "engine/media/video/h264/h264_stream.h"
#include "engine/media/video/h264/syntax_slice.h"

namespace nalparser {

// Serialises the records of an h264_stream_t and wraps the result as a NAL unit. write_nal_unit
// has write_rbsp pick a payload writer by nal_unit_type, lets it fill a scratch buffer through a
// bs_t, then hands those bytes to rbsp_to_nal. The payload writers end with
// write_rbsp_trailing_bits themselves; write_slice_header does not, and leaves that to
// write_slice_layer_rbsp. A result of -1 means failure.
int write_seq_parameter_set_rbsp(h264_stream_t* h, bs_t* b) {
  syntax_writer io{b};
  if (!sps_syntax(io, h->sps)) return -1;
  write_rbsp_trailing_bits(b);
  return 0;
}

int write_pic_parameter_set_rbsp(h264_stream_t* h, bs_t* b) {
  syntax_writer io{b};
  if (!pps_syntax(io, h->pps, h->sets)) return -1;
  write_rbsp_trailing_bits(b);
  return 0;
}

int write_slice_header(h264_stream_t* h, bs_t* b) {
  syntax_writer io{b};
  return slice_header_syntax(io, h->sh, h->sets, h->nal) ? 0 : -1;
}

// The slice data is not kept, so the layer is its header and the trailing bits.
int write_slice_layer_rbsp(h264_stream_t* h, bs_t* b) {
  if (write_slice_header(h, b) != 0) return -1;
  write_rbsp_trailing_bits(b);
  return 0;
}

int write_access_unit_delimiter_rbsp(h264_stream_t* h, bs_t* b) {
  bs_write_f(b, 3, static_cast<uint32_t>(h->aud.primary_pic_type));
  write_rbsp_trailing_bits(b);
  return 0;
}

// Codes n as 0xFF bytes worth 255 each and a last byte below 255: 600 becomes FF FF 5A. An exact
// 255 becomes FF 00, because the number ends at the first byte that is not FF.
void _write_ff_coded_number(bs_t* b, int n) {
  for (; n >= 255; n -= 255) bs_write_u8(b, 0xFF);
  bs_write_u8(b, static_cast<uint32_t>(n));
}

int write_sei_rbsp(h264_stream_t* h, bs_t* b) {
  for (const sei_t& sei : h->seis) {
    _write_ff_coded_number(b, sei.payloadType);
    _write_ff_coded_number(b, static_cast<int>(sei.payload.size()));
    for (uint8_t byte : sei.payload) bs_write_u8(b, byte);
  }
  write_rbsp_trailing_bits(b);
  return 0;
}

// An aligned position still gets the 1 bit, and so a whole 0x80 byte. The eof test ends the
// padding when the buffer is full.
void write_rbsp_trailing_bits(bs_t* b) {
  bs_write_u1(b, 1);
  while (!bs_eof(b) && !bs_byte_aligned(b)) bs_write_u1(b, 0);
}

namespace {

int write_rbsp(h264_stream_t* h, bs_t* b) {
  switch (h->nal.nal_unit_type) {
    case NAL_UNIT_TYPE_CODED_SLICE_NON_IDR:
    case NAL_UNIT_TYPE_CODED_SLICE_IDR:
    case NAL_UNIT_TYPE_CODED_SLICE_AUX:
      return write_slice_layer_rbsp(h, b);
    case NAL_UNIT_TYPE_SEI:
      return write_sei_rbsp(h, b);
    case NAL_UNIT_TYPE_SPS:
      return write_seq_parameter_set_rbsp(h, b);
    case NAL_UNIT_TYPE_PPS:
      return write_pic_parameter_set_rbsp(h, b);
    case NAL_UNIT_TYPE_AUD:
      return write_access_unit_delimiter_rbsp(h, b);
    default:
      return -1;
  }
}

}  // namespace

int write_nal_unit(h264_stream_t* h, uint8_t* buf, int size) {
  if (size < 1) return -1;
  std::vector<uint8_t> rbsp(static_cast<size_t>(size), 0);
  bs_t b;
  bs_init(&b, rbsp.data(), rbsp.size());
  if (write_rbsp(h, &b) != 0 || bs_eof(&b)) return -1;  // a full buffer may have dropped bits
  // A nal_ref_idc of 3 with type 7 gives 0x67. Nothing is masked, so nal_ref_idc must be at most 3
  // and the type at most 31 to stay within their bits.
  buf[0] = static_cast<uint8_t>((h->nal.forbidden_zero_bit << 7) | (h->nal.nal_ref_idc << 5) | h->nal.nal_unit_type);
  int nal_size = size;
  return rbsp_to_nal(rbsp.data(), static_cast<int>(bs_bytes_used(&b)), buf, &nal_size);
}

}  // namespace nalparser
