// Printers of the records to standard output, with the names of the standard's tables.
#include <cstdio>

#include "engine/media/video/h264/h264_stream.h"
#include "engine/media/video/h264/syntax_slice.h"

namespace nalparser {

namespace {

// The array length N is deduced from the table, so a table can grow without touching this check.
// Negative values and values past the last entry both give "Unknown", which lets callers pass
// numbers straight from the bitstream.
template <size_t N>
const char* name_in(const char* const (&names)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "Unknown";
}

// Table 7-1.
const char* nal_unit_type_name(int type) {
  // The position in the table is the type number, so entries can't be reordered or left out. The
  // names run from 0 to 13, and type 14, for example, falls through to "Unknown".
  static constexpr const char* kNames[] = {"Unspecified",
                                           "Coded slice of a non-IDR picture",
                                           "Coded slice data partition A",
                                           "Coded slice data partition B",
                                           "Coded slice data partition C",
                                           "Coded slice of an IDR picture",
                                           "Supplemental enhancement information (SEI)",
                                           "Sequence parameter set",
                                           "Picture parameter set",
                                           "Access unit delimiter",
                                           "End of sequence",
                                           "End of stream",
                                           "Filler data",
                                           "Sequence parameter set extension"};
  // The auxiliary slice is type 19 in the standard, beyond the end of the table, so it is matched
  // before the lookup.
  if (type == NAL_UNIT_TYPE_CODED_SLICE_AUX) return "Coded slice of an auxiliary coded picture without partitioning";
  return name_in(kNames, type);
}

// Table 7-5.
const char* primary_pic_type_name(int type) {
  // The element is 3 bits wide, so these eight names cover each value that can be read.
  static constexpr const char* kNames[] = {"I",      "I, P",  "I, P, B",      "SI",
                                           "SI, SP", "I, SI", "I, SI, P, SP", "I, SI, P, SP, B"};
  return name_in(kNames, type);
}

// Annex D.
const char* sei_type_name(int type) {
  // Indexed by payloadType, with names for 0 to 21. Larger types are legal in a stream and print
  // as "Unknown", with their payload still dumped.
  static constexpr const char* kNames[] = {"Buffering period",
                                           "Pic timing",
                                           "Pan scan rect",
                                           "Filler payload",
                                           "User data registered ITU-T T35",
                                           "User data unregistered",
                                           "Recovery point",
                                           "Dec ref pic marking repetition",
                                           "Spare pic",
                                           "Scene info",
                                           "Sub seq info",
                                           "Sub seq layer characteristics",
                                           "Sub seq characteristics",
                                           "Full frame freeze",
                                           "Full frame freeze release",
                                           "Full frame snapshot",
                                           "Progressive refinement segment start",
                                           "Progressive refinement segment end",
                                           "Motion constrained slice group set",
                                           "Film grain characteristics",
                                           "Deblocking filter display preference",
                                           "Stereo video info"};
  return name_in(kNames, type);
}

}  // namespace

// Table 7-6.
const char* slice_type_name(int slice_type) {
  static constexpr const char* kNames[] = {"P slice",       "B slice",      "I slice",      "SP slice",
                                           "SI slice",      "P slice only", "B slice only", "I slice only",
                                           "SP slice only", "SI slice only"};
  return name_in(kNames, slice_type);
}

// Printing walks the same syntax function as parsing, so elements come out in bitstream order and
// absent optional ones are left out. The result is ignored: a value out of range is printed first,
// then the walk stops there.
void debug_sps(h264_stream_t* h) {
  syntax_printer io;
  sps_syntax(io, h->sps);
}

// The SPS that the PPS names must be in h->sets. Without it the output ends after
// seq_parameter_set_id.
void debug_pps(h264_stream_t* h) {
  syntax_printer io;
  pps_syntax(io, h->pps, h->sets);
}

// h->nal has to be the header of this same slice, because its type and nal_ref_idc decide whether
// idr_pic_id and the marking section are walked.
void debug_slice_header(h264_stream_t* h) {
  syntax_printer io;
  slice_header_syntax(io, h->sh, h->sets, h->nal);
}

void debug_aud(h264_stream_t* h) {
  printf("======= Access Unit Delimiter =======\n");
  printf(" primary_pic_type : %d ( %s ) \n", h->aud.primary_pic_type, primary_pic_type_name(h->aud.primary_pic_type));
}

// Shows the messages of the last SEI unit that parsed, as each successful read replaces the whole
// list.
void debug_seis(h264_stream_t* h) {
  printf("======= SEI =======\n");
  for (const sei_t& sei : h->seis) {
    printf("=== %s ===\n", sei_type_name(sei.payloadType));
    printf(" payloadType : %d \n", sei.payloadType);
    printf(" payloadSize : %d \n", sei.payloadSize);
    printf(" payload : ");
    // An empty payload prints just the line break.
    debug_bytes(sei.payload.data(), static_cast<int>(sei.payload.size()));
  }
}

// The header comes from nal, but the body comes from the records in h. A failed read leaves the
// earlier record in place, so after a failure this prints the previous one of that kind.
void debug_nal(h264_stream_t* h, const nal_t* nal) {
  printf("==================== NAL ====================\n");
  printf(" forbidden_zero_bit : %d \n", nal->forbidden_zero_bit);
  printf(" nal_ref_idc : %d \n", nal->nal_ref_idc);
  printf(" nal_unit_type : %d ( %s ) \n", nal->nal_unit_type, nal_unit_type_name(nal->nal_unit_type));
  switch (nal->nal_unit_type) {
    case NAL_UNIT_TYPE_CODED_SLICE_NON_IDR:
    case NAL_UNIT_TYPE_CODED_SLICE_IDR:
      debug_slice_header(h);
      break;
    case NAL_UNIT_TYPE_SEI:
      debug_seis(h);
      break;
    case NAL_UNIT_TYPE_SPS:
      debug_sps(h);
      break;
    case NAL_UNIT_TYPE_PPS:
      debug_pps(h);
      break;
    case NAL_UNIT_TYPE_AUD:
      debug_aud(h);
      break;
    // Types without a record of their own, such as data partitions and filler data, show the
    // header lines alone.
    default:
      break;
  }
}

// Each byte is widened to int without a sign, so it takes exactly two digits: 5 prints as "05". A
// length of 0 or less prints just the line break.
void debug_bytes(const uint8_t* buf, int len) {
  for (int i = 0; i < len; ++i) printf("%02X ", buf[i]);
  printf("\n");
}

// Prints the bits from the start of the buffer up to the current position, not those still to
// come.
void debug_bs(const bs_t* b) {
  size_t bits = bs_pos(b);
  for (size_t i = 0; i < bits; ++i) {
    // The most significant bit goes first: for i = 10 this takes byte 1 and shifts it right by 5.
    printf("%d", (b->start[i / 8] >> (7 - i % 8)) & 1);
    if (i % 8 == 7) printf(" ");
  }
  printf("\n");
}

}  // namespace nalparser
