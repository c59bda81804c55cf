// Sequence parameter set syntax (clause 7.3.2.1 with 7.3.2.1.1.1), VUI (E.1.1) and HRD parameters (E.1.2).
#pragma once

#include <iterator>

#include "engine/media/video/h264/syntax_io.h"

namespace nalparser {

// Profiles whose SPS carries chroma format, bit depths and scaling matrices. 144 is the withdrawn High 4:4:4 the
// stream format was first written for; the others are those of the current standard (x264 writes 244 for 4:4:4).
inline bool has_chroma_info(int profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 144:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// chroma_format_idc is 1 (4:2:0) when the SPS does not carry it.
inline int chroma_format(const sps_t& sps) { return has_chroma_info(sps.profile_idc) ? sps.chroma_format_idc : 1; }

// ChromaArrayType of clause 7.4.2.1.1.
inline int chroma_array_type(const sps_t& sps) { return sps.separate_colour_plane_flag ? 0 : chroma_format(sps); }

// Where a list written in deltas (clause 7.3.2.1.1.1) stops with the delta that gives a next scale of 0, which
// repeats the last scale to the end: just after the first scale of the list's closing run of equal scales, when that
// delta takes no more bits than the run's deltas of 0 would; `size` (no stop) when the list has no such run or the
// zeros are shorter.
inline int scaling_list_stop(const int* list, int size) {
  int run = size - 1;  // the closing run's first scale
  while (run > 0 && list[run - 1] == list[size - 1]) --run;
  int stop = run + 1;
  if (stop >= size) return size;
  // The delta is coded modulo 256 as a signed byte, so the wrap into int8_t is wanted.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse)
  int stop_delta = static_cast<int8_t>(-list[run]);
  return bs_se_bits(stop_delta) <= size - stop ? stop : size;
}

// Clause 7.3.2.1.1.1: deltas from the last scale; a next scale of 0 repeats the last one to the end, and at the
// first delta means the default matrix (7.4.2.1.1), kept as its flag and written back as that one delta. Lists are
// written in their shortest form. A delta outside -128..127 is not a scaling list (and would overflow the sum).
template <typename Io>
bool scaling_list_syntax(Io& io, int* list, int size, int& use_default) {
  int last_scale = 8;
  int next_scale = 8;
  int stop = size;  // where the writer sends the delta to a next scale of 0
  if constexpr (!Io::reading) stop = use_default ? 0 : scaling_list_stop(list, size);
  for (int j = 0; j < size; ++j) {
    if (next_scale != 0) {
      int delta_scale = 0;
      // The wrap modulo 256, as above.
      // NOLINTNEXTLINE(bugprone-signed-char-misuse)
      if constexpr (!Io::reading) delta_scale = static_cast<int8_t>((j == stop ? 0 : list[j]) - last_scale);
      io.se(delta_scale, "delta_scale");
      if (delta_scale < -128 || delta_scale > 127) return false;
      next_scale = (last_scale + delta_scale + 256) % 256;
      if constexpr (Io::reading) {
        if (j == 0) use_default = next_scale == 0 ? 1 : 0;
      }
    }
    if constexpr (Io::reading) list[j] = next_scale == 0 ? last_scale : next_scale;
    last_scale = list[j];
  }
  return true;
}

// `count` lists: six 4x4, then 8x8 ones.
template <typename Io>
bool scaling_lists_syntax(Io& io, scaling_lists_t& s, int count, const char* flag_name) {
  constexpr int kLists4x4 = 6;
  if (count > static_cast<int>(std::size(s.scaling_list_present_flag))) return false;
  for (int i = 0; i < count; ++i) {
    io.u(1, s.scaling_list_present_flag[i], flag_name, i);
    if (!s.scaling_list_present_flag[i]) continue;
    int& use_default = s.UseDefaultScalingMatrixFlag[i];
    bool read = i < kLists4x4 ? scaling_list_syntax(io, s.ScalingList4x4[i], 16, use_default)
                              : scaling_list_syntax(io, s.ScalingList8x8[i - kLists4x4], 64, use_default);
    if (!read) return false;
  }
  return true;
}

template <typename Io>
bool hrd_syntax(Io& io, hrd_t& hrd) {
  io.section("=== HRD ===");
  io.ue(hrd.cpb_cnt_minus1, "cpb_cnt_minus1");
  if (!fits(hrd.cpb_cnt_minus1, 32)) return false;
  io.u(4, hrd.bit_rate_scale, "bit_rate_scale");
  io.u(4, hrd.cpb_size_scale, "cpb_size_scale");
  for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    io.ue(hrd.bit_rate_value_minus1[i], "bit_rate_value_minus1", i);
    io.ue(hrd.cpb_size_value_minus1[i], "cpb_size_value_minus1", i);
    io.u(1, hrd.cbr_flag[i], "cbr_flag", i);
  }
  io.u(5, hrd.initial_cpb_removal_delay_length_minus1, "initial_cpb_removal_delay_length_minus1");
  io.u(5, hrd.cpb_removal_delay_length_minus1, "cpb_removal_delay_length_minus1");
  io.u(5, hrd.dpb_output_delay_length_minus1, "dpb_output_delay_length_minus1");
  io.u(5, hrd.time_offset_length, "time_offset_length");
  return true;
}

template <typename Io>
bool vui_syntax(Io& io, vui_t& vui, hrd_t& hrd) {
  constexpr int kExtendedSar = 255;
  io.section("=== VUI ===");
  io.u(1, vui.aspect_ratio_info_present_flag, "aspect_ratio_info_present_flag");
  if (vui.aspect_ratio_info_present_flag) {
    io.u(8, vui.aspect_ratio_idc, "aspect_ratio_idc");
    if (vui.aspect_ratio_idc == kExtendedSar) {
      io.u(16, vui.sar_width, "sar_width");
      io.u(16, vui.sar_height, "sar_height");
    }
  }
  io.u(1, vui.overscan_info_present_flag, "overscan_info_present_flag");
  if (vui.overscan_info_present_flag) io.u(1, vui.overscan_appropriate_flag, "overscan_appropriate_flag");
  io.u(1, vui.video_signal_type_present_flag, "video_signal_type_present_flag");
  if (vui.video_signal_type_present_flag) {
    io.u(3, vui.video_format, "video_format");
    io.u(1, vui.video_full_range_flag, "video_full_range_flag");
    io.u(1, vui.colour_description_present_flag, "colour_description_present_flag");
    if (vui.colour_description_present_flag) {
      io.u(8, vui.colour_primaries, "colour_primaries");
      io.u(8, vui.transfer_characteristics, "transfer_characteristics");
      io.u(8, vui.matrix_coefficients, "matrix_coefficients");
    }
  }
  io.u(1, vui.chroma_loc_info_present_flag, "chroma_loc_info_present_flag");
  if (vui.chroma_loc_info_present_flag) {
    io.ue(vui.chroma_sample_loc_type_top_field, "chroma_sample_loc_type_top_field");
    io.ue(vui.chroma_sample_loc_type_bottom_field, "chroma_sample_loc_type_bottom_field");
  }
  io.u(1, vui.timing_info_present_flag, "timing_info_present_flag");
  if (vui.timing_info_present_flag) {
    io.u(32, vui.num_units_in_tick, "num_units_in_tick");
    io.u(32, vui.time_scale, "time_scale");
    io.u(1, vui.fixed_frame_rate_flag, "fixed_frame_rate_flag");
  }
  io.u(1, vui.nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
  if (vui.nal_hrd_parameters_present_flag && !hrd_syntax(io, hrd)) return false;
  io.u(1, vui.vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
  if (vui.vcl_hrd_parameters_present_flag && !hrd_syntax(io, hrd)) return false;
  if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag)
    io.u(1, vui.low_delay_hrd_flag, "low_delay_hrd_flag");
  io.u(1, vui.pic_struct_present_flag, "pic_struct_present_flag");
  io.u(1, vui.bitstream_restriction_flag, "bitstream_restriction_flag");
  if (vui.bitstream_restriction_flag) {
    io.u(1, vui.motion_vectors_over_pic_boundaries_flag, "motion_vectors_over_pic_boundaries_flag");
    io.ue(vui.max_bytes_per_pic_denom, "max_bytes_per_pic_denom");
    io.ue(vui.max_bits_per_mb_denom, "max_bits_per_mb_denom");
    io.ue(vui.log2_max_mv_length_horizontal, "log2_max_mv_length_horizontal");
    io.ue(vui.log2_max_mv_length_vertical, "log2_max_mv_length_vertical");
    io.ue(vui.max_num_reorder_frames, "max_num_reorder_frames");
    io.ue(vui.max_dec_frame_buffering, "max_dec_frame_buffering");
  }
  return true;
}

template <typename Io>
bool sps_syntax(Io& io, sps_t& sps) {
  constexpr int kMaxLog2Minus4 = 12;  // frame_num and POC LSB lengths are at most 16 bits
  io.section("======= SPS =======");
  io.u(8, sps.profile_idc, "profile_idc");
  io.u(1, sps.constraint_set0_flag, "constraint_set0_flag");
  io.u(1, sps.constraint_set1_flag, "constraint_set1_flag");
  io.u(1, sps.constraint_set2_flag, "constraint_set2_flag");
  io.u(1, sps.constraint_set3_flag, "constraint_set3_flag");
  io.u(1, sps.constraint_set4_flag, "constraint_set4_flag");
  io.u(1, sps.constraint_set5_flag, "constraint_set5_flag");
  io.u(2, sps.reserved_zero_2bits, "reserved_zero_2bits");
  io.u(8, sps.level_idc, "level_idc");
  io.ue(sps.seq_parameter_set_id, "seq_parameter_set_id");
  if (!fits(sps.seq_parameter_set_id, kMaxSpsCount)) return false;
  if (has_chroma_info(sps.profile_idc)) {
    io.ue(sps.chroma_format_idc, "chroma_format_idc");
    if (sps.chroma_format_idc == 3) io.u(1, sps.separate_colour_plane_flag, "separate_colour_plane_flag");
    io.ue(sps.bit_depth_luma_minus8, "bit_depth_luma_minus8");
    io.ue(sps.bit_depth_chroma_minus8, "bit_depth_chroma_minus8");
    io.u(1, sps.qpprime_y_zero_transform_bypass_flag, "qpprime_y_zero_transform_bypass_flag");
    io.u(1, sps.seq_scaling_matrix_present_flag, "seq_scaling_matrix_present_flag");
    if (sps.seq_scaling_matrix_present_flag &&
        !scaling_lists_syntax(io, sps.scaling, sps.chroma_format_idc != 3 ? 8 : 12, "seq_scaling_list_present_flag"))
      return false;
  }
  io.ue(sps.log2_max_frame_num_minus4, "log2_max_frame_num_minus4");
  if (!fits(sps.log2_max_frame_num_minus4, kMaxLog2Minus4 + 1)) return false;
  io.ue(sps.pic_order_cnt_type, "pic_order_cnt_type");
  if (sps.pic_order_cnt_type == 0) {
    io.ue(sps.log2_max_pic_order_cnt_lsb_minus4, "log2_max_pic_order_cnt_lsb_minus4");
    if (!fits(sps.log2_max_pic_order_cnt_lsb_minus4, kMaxLog2Minus4 + 1)) return false;
  } else if (sps.pic_order_cnt_type == 1) {
    io.u(1, sps.delta_pic_order_always_zero_flag, "delta_pic_order_always_zero_flag");
    io.se(sps.offset_for_non_ref_pic, "offset_for_non_ref_pic");
    io.se(sps.offset_for_top_to_bottom_field, "offset_for_top_to_bottom_field");
    io.ue(sps.num_ref_frames_in_pic_order_cnt_cycle, "num_ref_frames_in_pic_order_cnt_cycle");
    if (!fits(sps.num_ref_frames_in_pic_order_cnt_cycle, 256)) return false;
    for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i)
      io.se(sps.offset_for_ref_frame[i], "offset_for_ref_frame", i);
  }
  io.ue(sps.max_num_ref_frames, "max_num_ref_frames");
  io.u(1, sps.gaps_in_frame_num_value_allowed_flag, "gaps_in_frame_num_value_allowed_flag");
  io.ue(sps.pic_width_in_mbs_minus1, "pic_width_in_mbs_minus1");
  io.ue(sps.pic_height_in_map_units_minus1, "pic_height_in_map_units_minus1");
  io.u(1, sps.frame_mbs_only_flag, "frame_mbs_only_flag");
  if (!sps.frame_mbs_only_flag) io.u(1, sps.mb_adaptive_frame_field_flag, "mb_adaptive_frame_field_flag");
  io.u(1, sps.direct_8x8_inference_flag, "direct_8x8_inference_flag");
  io.u(1, sps.frame_cropping_flag, "frame_cropping_flag");
  if (sps.frame_cropping_flag) {
    io.ue(sps.frame_crop_left_offset, "frame_crop_left_offset");
    io.ue(sps.frame_crop_right_offset, "frame_crop_right_offset");
    io.ue(sps.frame_crop_top_offset, "frame_crop_top_offset");
    io.ue(sps.frame_crop_bottom_offset, "frame_crop_bottom_offset");
  }
  io.u(1, sps.vui_parameters_present_flag, "vui_parameters_present_flag");
  if (sps.vui_parameters_present_flag && !vui_syntax(io, sps.vui, sps.hrd)) return false;
  return true;
}

}  // namespace nalparser
