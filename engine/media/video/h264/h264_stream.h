// H.264 stream state: received RTP payloads (single NAL unit, STAP-A, FU-A) rebuilt into one Annex B byte stream,
// and the parameter sets, SEI messages, access unit delimiters and slice headers read from them into records.
// A state is used by one thread at a time; it has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/media/video/h264/bs.h"
#include "engine/media/video/h264/h264_records.h"

namespace nalparser {

struct h264_stream_t {
  nal_t nal;  // header of the last payload read
  sps_t sps;  // each record keeps the last unit of its kind that parsed; the writers and printers take these
  pps_t pps;
  // Every SPS and PPS that parsed, by id: a PPS is read against the SPS it names, a slice header against the PPS it
  // names and that PPS's SPS.
  parameter_sets_t sets;
  aud_t aud;
  std::vector<sei_t> seis;  // the messages of the last SEI unit
  slice_header_t sh;

  std::vector<uint8_t> stream_buf;  // the rebuilt Annex B stream; its size is the capacity
  int stream_len = 0;               // bytes of stream_buf in use
  int complete = 0;                 // 1 when the stream ends with a whole NAL unit
  int fragments = 0;                // FU-A fragments appended to the unit being rebuilt; 0 when none
  int fragment_start = 0;           // where that unit's start code begins, to drop it when it never ends
};

inline constexpr int kH264StreamInitialCapacity = 262144;

// A state with zeroed records and an empty stream buffer of kH264StreamInitialCapacity bytes; the caller owns it.
std::unique_ptr<h264_stream_t> h264_new();
void h264_free(std::unique_ptr<h264_stream_t> h);

// Reads one RTP payload: its NAL header, the record of its type, and appends it (depayloaded) to the stream buffer.
// Returns the offset at which the RBSP conversion stopped (the size when the payload holds no start code prefix);
// a missing or empty payload changes nothing and gives 0.
int read_nal_unit(h264_stream_t* h, const uint8_t* buf, int size);
// The depayloading step alone, by the type in the payload's first byte.
void read_h264_bitstream(h264_stream_t* h, const uint8_t* buf, int size);

// Writes the unit of h->nal's type from the records into buf: NAL header, then the RBSP with emulation
// prevention; scaling lists in their shortest delta form. A PPS is written against the SPS in h->sets it names, a
// slice header against the PPS there it names. Returns the bytes written, or -1 when the type has no writer, a count
// or id is out of range, a parameter set named is missing, or buf is full.
int write_nal_unit(h264_stream_t* h, uint8_t* buf, int size);

// NAL unit to RBSP (clause 7.4.1): the bytes after the NAL header, 00 00 03 becoming 00 00, up to a start code
// prefix 00 00 01 or the end. `nal_size` is the input's size on entry and the offset where the conversion stopped on
// return; `rbsp_size` is rbsp_buf's capacity on entry and the RBSP's size on return. Returns the RBSP size, or -1 when
// rbsp_buf is too small.
int nal_to_rbsp(const uint8_t* nal_buf, int* nal_size, uint8_t* rbsp_buf, int* rbsp_size);
// The reverse: emulation prevention written from nal_buf[1] on (nal_buf[0] is the caller's header byte).
// `nal_size` is nal_buf's capacity on entry and the NAL's size on return. Returns that size, or -1 when full.
int rbsp_to_nal(const uint8_t* rbsp_buf, int rbsp_size, uint8_t* nal_buf, int* nal_size);

// The next NAL unit of an Annex B buffer: its start after the start code and its end before the next one. Returns
// its length; -1 when the buffer ends before another start code (start and end then give the last unit); 0 when no
// start code is found.
int find_nal_unit(const uint8_t* buf, int size, int* nal_start, int* nal_end);
// Scans the type bits of the bytes at offsets 0, 2, 4, ... of a payload; see the source for the cases.
int find_nal_unit2(const uint8_t* buf, int size, int* nal_start, int* nal_end);

bool is_slice_type(int slice_type, int cmp_type);
// Fills `nal` from one header byte; true when the type is 1 to 29.
bool get_nal_header(nal_t* nal, uint8_t byte);
// Whether RBSP data is left before the trailing bits (the last 1 bit of the data and the zeros after it).
bool more_rbsp_data(const bs_t* b);
// Whether the reader is still before the end of the data.
bool more_rbsp_trailing_data(const bs_t* b);

// Syntax readers and writers over one RBSP; the readers return 0, or -1 when a count or id read exceeds its table or
// names a parameter set not received (the record then keeps its last good value), the writers -1 likewise.
int read_seq_parameter_set_rbsp(h264_stream_t* h, bs_t* b);
int read_pic_parameter_set_rbsp(h264_stream_t* h, bs_t* b);
int read_sei_rbsp(h264_stream_t* h, bs_t* b);
int read_access_unit_delimiter_rbsp(h264_stream_t* h, bs_t* b);
int read_slice_layer_rbsp(h264_stream_t* h, bs_t* b);
int read_slice_header(h264_stream_t* h, bs_t* b);
void read_rbsp_trailing_bits(bs_t* b);
void read_rbsp_slice_trailing_bits(bs_t* b);
int _read_ff_coded_number(bs_t* b);

int write_seq_parameter_set_rbsp(h264_stream_t* h, bs_t* b);
int write_pic_parameter_set_rbsp(h264_stream_t* h, bs_t* b);
int write_sei_rbsp(h264_stream_t* h, bs_t* b);
int write_access_unit_delimiter_rbsp(h264_stream_t* h, bs_t* b);
int write_slice_layer_rbsp(h264_stream_t* h, bs_t* b);
int write_slice_header(h264_stream_t* h, bs_t* b);
void write_rbsp_trailing_bits(bs_t* b);
void _write_ff_coded_number(bs_t* b, int n);

// Printers to standard output.
void debug_nal(h264_stream_t* h, const nal_t* nal);
void debug_sps(h264_stream_t* h);
void debug_pps(h264_stream_t* h);
void debug_slice_header(h264_stream_t* h);
void debug_aud(h264_stream_t* h);
void debug_seis(h264_stream_t* h);
void debug_bytes(const uint8_t* buf, int len);
// The bits a reader has read so far, a blank after every byte.
void debug_bs(const bs_t* b);

}  // namespace nalparser
