// The records an H.264 stream state fills: NAL header, SPS, PPS, AUD, SEI messages and slice header. Field names
// are the syntax element names of ITU-T H.264; every element is a signed 32-bit value.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace nalparser {

struct nal_t {
  int forbidden_zero_bit;
  int nal_ref_idc;
  int nal_unit_type;
  bool operator==(const nal_t&) const = default;
};

// Six 4x4 lists and the 8x8 lists (two, or six for 4:4:4), with the flags saying which were sent.
struct scaling_lists_t {
  int scaling_list_present_flag[12];
  int UseDefaultScalingMatrixFlag[12];  // the list's first delta gave a next scale of 0: the default matrix
  int ScalingList4x4[6][16];
  int ScalingList8x8[6][64];
  bool operator==(const scaling_lists_t&) const = default;
};

struct hrd_t {
  int cpb_cnt_minus1;
  int bit_rate_scale;
  int cpb_size_scale;
  int bit_rate_value_minus1[32];
  int cpb_size_value_minus1[32];
  int cbr_flag[32];
  int initial_cpb_removal_delay_length_minus1;
  int cpb_removal_delay_length_minus1;
  int dpb_output_delay_length_minus1;
  int time_offset_length;
  bool operator==(const hrd_t&) const = default;
};

struct vui_t {
  int aspect_ratio_info_present_flag;
  int aspect_ratio_idc;
  int sar_width;
  int sar_height;
  int overscan_info_present_flag;
  int overscan_appropriate_flag;
  int video_signal_type_present_flag;
  int video_format;
  int video_full_range_flag;
  int colour_description_present_flag;
  int colour_primaries;
  int transfer_characteristics;
  int matrix_coefficients;
  int chroma_loc_info_present_flag;
  int chroma_sample_loc_type_top_field;
  int chroma_sample_loc_type_bottom_field;
  int timing_info_present_flag;
  int num_units_in_tick;
  int time_scale;
  int fixed_frame_rate_flag;
  int nal_hrd_parameters_present_flag;
  int vcl_hrd_parameters_present_flag;
  int low_delay_hrd_flag;
  int pic_struct_present_flag;
  int bitstream_restriction_flag;
  int motion_vectors_over_pic_boundaries_flag;
  int max_bytes_per_pic_denom;
  int max_bits_per_mb_denom;
  int log2_max_mv_length_horizontal;
  int log2_max_mv_length_vertical;
  int max_num_reorder_frames;
  int max_dec_frame_buffering;
  bool operator==(const vui_t&) const = default;
};

struct sps_t {
  int profile_idc;
  int constraint_set0_flag;
  int constraint_set1_flag;
  int constraint_set2_flag;
  int constraint_set3_flag;
  int constraint_set4_flag;
  int constraint_set5_flag;
  int reserved_zero_2bits;
  int level_idc;
  int seq_parameter_set_id;
  int chroma_format_idc;
  int separate_colour_plane_flag;
  int bit_depth_luma_minus8;
  int bit_depth_chroma_minus8;
  int qpprime_y_zero_transform_bypass_flag;
  int seq_scaling_matrix_present_flag;
  scaling_lists_t scaling;
  int log2_max_frame_num_minus4;
  int pic_order_cnt_type;
  int log2_max_pic_order_cnt_lsb_minus4;
  int delta_pic_order_always_zero_flag;
  int offset_for_non_ref_pic;
  int offset_for_top_to_bottom_field;
  int num_ref_frames_in_pic_order_cnt_cycle;
  int offset_for_ref_frame[256];
  int max_num_ref_frames;
  int gaps_in_frame_num_value_allowed_flag;
  int pic_width_in_mbs_minus1;
  int pic_height_in_map_units_minus1;
  int frame_mbs_only_flag;
  int mb_adaptive_frame_field_flag;
  int direct_8x8_inference_flag;
  int frame_cropping_flag;
  int frame_crop_left_offset;
  int frame_crop_right_offset;
  int frame_crop_top_offset;
  int frame_crop_bottom_offset;
  int vui_parameters_present_flag;
  vui_t vui;
  hrd_t hrd;  // the one set the NAL and the VCL HRD parameters are both read into
  bool operator==(const sps_t&) const = default;
};

struct pps_t {
  int pic_parameter_set_id;
  int seq_parameter_set_id;
  int entropy_coding_mode_flag;
  int bottom_field_pic_order_in_frame_present_flag;
  int num_slice_groups_minus1;
  int slice_group_map_type;
  int run_length_minus1[8];
  int top_left[8];
  int bottom_right[8];
  int slice_group_change_direction_flag;
  int slice_group_change_rate_minus1;
  int pic_size_in_map_units_minus1;
  int slice_group_id[256];
  int num_ref_idx_l0_default_active_minus1;
  int num_ref_idx_l1_default_active_minus1;
  int weighted_pred_flag;
  int weighted_bipred_idc;
  int pic_init_qp_minus26;
  int pic_init_qs_minus26;
  int chroma_qp_index_offset;
  int deblocking_filter_control_present_flag;
  int constrained_intra_pred_flag;
  int redundant_pic_cnt_present_flag;
  int more_rbsp_data_present;  // whether the optional tail below was sent, so that writing gives the same bytes
  int transform_8x8_mode_flag;
  int pic_scaling_matrix_present_flag;
  scaling_lists_t scaling;
  int second_chroma_qp_index_offset;
  bool operator==(const pps_t&) const = default;
};

// The ids a parameter set may have (7.4.2.1.1, 7.4.2.2): 32 SPS and 256 PPS.
inline constexpr int kMaxSpsCount = 32;
inline constexpr int kMaxPpsCount = 256;

// The parameter sets a stream has sent, by id; a later one of an id replaces the earlier.
struct parameter_sets_t {
  std::map<int, sps_t> sps;
  std::map<int, pps_t> pps;

  // The set of that id, or null when none came; valid until the next set of that id is stored.
  const sps_t* find_sps(int id) const { return find(sps, id); }
  const pps_t* find_pps(int id) const { return find(pps, id); }

 private:
  template <typename T>
  static const T* find(const std::map<int, T>& sets, int id) {
    auto found = sets.find(id);
    return found == sets.end() ? nullptr : &found->second;
  }
};

struct aud_t {
  int primary_pic_type;
  bool operator==(const aud_t&) const = default;
};

struct sei_t {
  int payloadType;
  int payloadSize;
  std::vector<uint8_t> payload;
  bool operator==(const sei_t&) const = default;
};

// One list's reordering; only the values of the last command before the end command are kept.
struct ref_pic_list_reordering_t {
  int ref_pic_list_reordering_flag;
  int reordering_of_pic_nums_idc;  // 3 (end) when no command was sent
  int abs_diff_pic_num_minus1;
  int long_term_pic_num;
  bool operator==(const ref_pic_list_reordering_t&) const = default;
};

// One list's weights, 64 references at most.
struct pred_weights_t {
  int luma_weight_flag[64];
  int luma_weight[64];
  int luma_offset[64];
  int chroma_weight_flag[64];
  int chroma_weight[64][2];
  int chroma_offset[64][2];
  bool operator==(const pred_weights_t&) const = default;
};

struct pred_weight_table_t {
  int luma_log2_weight_denom;
  int chroma_log2_weight_denom;
  pred_weights_t l0;
  pred_weights_t l1;
  bool operator==(const pred_weight_table_t&) const = default;
};

// Only the values of the last memory-management command before the end command are kept.
struct dec_ref_pic_marking_t {
  int no_output_of_prior_pics_flag;
  int long_term_reference_flag;
  int adaptive_ref_pic_marking_mode_flag;
  int memory_management_control_operation;  // 0 (end) when no command was sent
  int difference_of_pic_nums_minus1;
  int long_term_pic_num;
  int long_term_frame_idx;
  int max_long_term_frame_idx_plus1;
  bool operator==(const dec_ref_pic_marking_t&) const = default;
};

struct slice_header_t {
  int first_mb_in_slice;
  int slice_type;
  int pic_parameter_set_id;
  int colour_plane_id;
  int frame_num;
  int field_pic_flag;
  int bottom_field_flag;
  int idr_pic_id;
  int pic_order_cnt_lsb;
  int delta_pic_order_cnt_bottom;
  int delta_pic_order_cnt[2];
  int redundant_pic_cnt;
  int direct_spatial_mv_pred_flag;
  int num_ref_idx_active_override_flag;
  int num_ref_idx_l0_active_minus1;
  int num_ref_idx_l1_active_minus1;
  ref_pic_list_reordering_t rplr_l0;
  ref_pic_list_reordering_t rplr_l1;
  pred_weight_table_t pwt;
  dec_ref_pic_marking_t drpm;
  int cabac_init_idc;
  int slice_qp_delta;
  int sp_for_switch_flag;
  int slice_qs_delta;
  int disable_deblocking_filter_idc;
  int slice_alpha_c0_offset_div2;
  int slice_beta_offset_div2;
  int slice_group_change_cycle;
  bool operator==(const slice_header_t&) const = default;
};

// Slice types of Table 7-6; 5 to 9 say every slice of the picture has that type.
enum slice_type_t {
  SH_SLICE_TYPE_P = 0,
  SH_SLICE_TYPE_B = 1,
  SH_SLICE_TYPE_I = 2,
  SH_SLICE_TYPE_SP = 3,
  SH_SLICE_TYPE_SI = 4
};

// NAL unit types the stream state acts on.
enum nal_unit_type_t {
  NAL_UNIT_TYPE_CODED_SLICE_NON_IDR = 1,
  NAL_UNIT_TYPE_CODED_SLICE_IDR = 5,
  NAL_UNIT_TYPE_SEI = 6,
  NAL_UNIT_TYPE_SPS = 7,
  NAL_UNIT_TYPE_PPS = 8,
  NAL_UNIT_TYPE_AUD = 9,
  NAL_UNIT_TYPE_CODED_SLICE_AUX = 19,
  NAL_UNIT_TYPE_STAP_A = 24,
  NAL_UNIT_TYPE_FU_A = 28,
};

}  // namespace nalparser
