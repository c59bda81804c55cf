// Syntax readers: each reads one RBSP into a fresh record and keeps it only when it parsed; parameter sets are also
// stored by id.
#include "engine/media/video/h264/h264_stream.h"
#include "engine/media/video/h264/syntax_slice.h"

namespace nalparser {

int read_seq_parameter_set_rbsp(h264_stream_t* h, bs_t* b) {
  syntax_reader io{b};
  sps_t sps{};
  if (!sps_syntax(io, sps)) return -1;
  read_rbsp_trailing_bits(b);
  h->sps = sps;
  h->sets.sps[sps.seq_parameter_set_id] = sps;
  return 0;
}

int read_pic_parameter_set_rbsp(h264_stream_t* h, bs_t* b) {
  syntax_reader io{b};
  pps_t pps{};
  if (!pps_syntax(io, pps, h->sets)) return -1;
  read_rbsp_trailing_bits(b);
  h->pps = pps;
  h->sets.pps[pps.pic_parameter_set_id] = pps;
  return 0;
}

int read_slice_header(h264_stream_t* h, bs_t* b) {
  syntax_reader io{b};
  slice_header_t sh{};
  sh.rplr_l0.reordering_of_pic_nums_idc = 3;
  sh.rplr_l1.reordering_of_pic_nums_idc = 3;
  if (!slice_header_syntax(io, sh, h->sets, h->nal)) return -1;
  h->sh = sh;
  return 0;
}

// The slice data itself is not parsed.
int read_slice_layer_rbsp(h264_stream_t* h, bs_t* b) { return read_slice_header(h, b); }

int read_access_unit_delimiter_rbsp(h264_stream_t* h, bs_t* b) {
  h->aud.primary_pic_type = static_cast<int>(bs_read_f(b, 3));
  read_rbsp_trailing_bits(b);
  return 0;
}

int _read_ff_coded_number(bs_t* b) {
  int n = 0;
  uint32_t byte;
  while ((byte = bs_read_u8(b)) == 0xFF && !bs_eof(b)) n += 255;
  return n + static_cast<int>(byte);
}

// A payload longer than what is left of the unit fails the read: no message is taken on trust of its size.
int read_sei_rbsp(h264_stream_t* h, bs_t* b) {
  std::vector<sei_t> seis;
  do {
    sei_t sei;
    sei.payloadType = _read_ff_coded_number(b);
    sei.payloadSize = _read_ff_coded_number(b);
    if (!bs_byte_aligned(b) || sei.payloadSize > b->end - b->p) return -1;
    sei.payload.assign(b->p, b->p + sei.payloadSize);
    b->p += sei.payloadSize;
    seis.push_back(std::move(sei));
  } while (more_rbsp_data(b));
  read_rbsp_trailing_bits(b);
  h->seis = std::move(seis);
  return 0;
}

void read_rbsp_trailing_bits(bs_t* b) {
  while (!bs_eof(b) && !bs_byte_aligned(b)) bs_read_u1(b);
}

void read_rbsp_slice_trailing_bits(bs_t* b) {
  read_rbsp_trailing_bits(b);
  while (more_rbsp_trailing_data(b)) bs_read_f(b, 16);  // cabac_zero_word
}

}  // namespace nalparser
