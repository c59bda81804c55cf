// Slice header syntax (clause 7.3.3) with reference list reordering (7.3.3.1), prediction weights (7.3.3.2) and
// decoded reference picture marking (7.3.3.3). The header is read against the PPS it names and that PPS's SPS.
#pragma once

#include "engine/media/video/h264/syntax_pps.h"

namespace nalparser {

// Folds the values 5 to 9 onto 0 to 4, so slice_type 7 and 2 both count as I. Tests on the kind
// should go through this, not through slice_type itself.
inline int slice_kind(const slice_header_t& sh) { return sh.slice_type % 5; }
inline bool is_b(const slice_header_t& sh) { return slice_kind(sh) == SH_SLICE_TYPE_B; }
inline bool is_p_or_sp(const slice_header_t& sh) {
  return slice_kind(sh) == SH_SLICE_TYPE_P || slice_kind(sh) == SH_SLICE_TYPE_SP;
}
inline bool is_i_or_si(const slice_header_t& sh) {
  return slice_kind(sh) == SH_SLICE_TYPE_I || slice_kind(sh) == SH_SLICE_TYPE_SI;
}

// Defined with the printers, but slice_header_syntax calls it in the reading and writing walks as
// well, so code using those needs that definition too.
const char* slice_type_name(int slice_type);

// Holds the element names that differ between reference lists 0 and 1, so that one template can
// walk either list. The names matter to the printer alone; reader and writer ignore them.
struct list_names {
  const char* reordering_flag;
  const char* luma_weight_flag;
  const char* luma_weight;
  const char* luma_offset;
  const char* chroma_weight_flag;
  const char* chroma_weight;
  const char* chroma_offset;
};
// The strings are matched to the members by position, so their order must follow the struct.
inline constexpr list_names kList0{
    "ref_pic_list_reordering_flag_l0", "luma_weight_l0_flag", "luma_weight_l0",  "luma_offset_l0",
    "chroma_weight_l0_flag",           "chroma_weight_l0",    "chroma_offset_l0"};
inline constexpr list_names kList1{
    "ref_pic_list_reordering_flag_l1", "luma_weight_l1_flag", "luma_weight_l1",  "luma_offset_l1",
    "chroma_weight_l1_flag",           "chroma_weight_l1",    "chroma_offset_l1"};

// Reading keeps the last command before the end command (3); writing sends that command, then the end.
template <typename Io>
void reordering_syntax(Io& io, ref_pic_list_reordering_t& r, const list_names& names) {
  constexpr int kEnd = 3;
  io.u(1, r.ref_pic_list_reordering_flag, names.reordering_flag);
  if (!r.ref_pic_list_reordering_flag) return;
  // Shared by both branches below, so reading and writing agree on which argument follows which
  // command.
  auto arguments = [&io, &r] {
    if (r.reordering_of_pic_nums_idc == 0 || r.reordering_of_pic_nums_idc == 1) {
      io.ue(r.abs_diff_pic_num_minus1, "abs_diff_pic_num_minus1");
    } else if (r.reordering_of_pic_nums_idc == 2) {
      io.ue(r.long_term_pic_num, "long_term_pic_num");
    }
  };
  if constexpr (Io::reading) {
    // The end test stops the loop on data cut off before the end command.
    while (!io.at_end()) {
      // The command goes into a local first, so the end command doesn't overwrite the one kept.
      // For the commands 0, 2, 3 the record ends with 2 and its long_term_pic_num, and
      // abs_diff_pic_num_minus1 from command 0 also stays.
      int idc = kEnd;
      io.ue(idc, "reordering_of_pic_nums_idc");
      if (idc == kEnd) break;
      r.reordering_of_pic_nums_idc = idc;
      arguments();
    }
  } else {
    // A stored 3 means that no command was kept; read_slice_header presets it for this reason. The
    // printer takes this branch too.
    if (r.reordering_of_pic_nums_idc != kEnd) {
      io.ue(r.reordering_of_pic_nums_idc, "reordering_of_pic_nums_idc");
      arguments();
    }
    // A variable is needed because the walkers take their value by non-const reference.
    int end = kEnd;
    io.ue(end, "reordering_of_pic_nums_idc");
  }
}

// The caller must have checked count_minus1 against the table size, which reference_count_syntax
// does. An entry whose flag is 0 leaves its weight and offset as they were in the record, zero
// after a fresh read.
template <typename Io>
void weights_syntax(Io& io, pred_weights_t& w, int count_minus1, bool chroma, const list_names& names) {
  for (int i = 0; i <= count_minus1; ++i) {
    io.u(1, w.luma_weight_flag[i], names.luma_weight_flag, i);
    if (w.luma_weight_flag[i]) {
      io.se(w.luma_weight[i], names.luma_weight, i);
      io.se(w.luma_offset[i], names.luma_offset, i);
    }
    if (!chroma) continue;
    io.u(1, w.chroma_weight_flag[i], names.chroma_weight_flag, i);
    if (!w.chroma_weight_flag[i]) continue;
    // Index 0 is Cb and index 1 is Cr.
    for (int j = 0; j < 2; ++j) {
      io.se(w.chroma_weight[i][j], names.chroma_weight, i, j);
      io.se(w.chroma_offset[i][j], names.chroma_offset, i, j);
    }
  }
}

template <typename Io>
void pred_weight_table_syntax(Io& io, slice_header_t& sh, const sps_t& sps) {
  io.section("=== Prediction Weight Table ===");
  // Zero for monochrome and also for separately coded colour planes, where each plane is coded
  // like luma. The chroma denominator and weights are then absent from the stream.
  bool chroma = chroma_array_type(sps) != 0;
  io.ue(sh.pwt.luma_log2_weight_denom, "luma_log2_weight_denom");
  if (chroma) io.ue(sh.pwt.chroma_log2_weight_denom, "chroma_log2_weight_denom");
  weights_syntax(io, sh.pwt.l0, sh.num_ref_idx_l0_active_minus1, chroma, kList0);
  if (is_b(sh)) weights_syntax(io, sh.pwt.l1, sh.num_ref_idx_l1_active_minus1, chroma, kList1);
}

// Reading keeps the last command before the end command (0); writing sends that command, then the end.
template <typename Io>
void dec_ref_pic_marking_syntax(Io& io, dec_ref_pic_marking_t& d, bool idr) {
  io.section("=== Decoded Ref Pic Marking ===");
  // An IDR picture drops the earlier reference pictures anyway, so it has these two flags in place
  // of a command list.
  if (idr) {
    io.u(1, d.no_output_of_prior_pics_flag, "no_output_of_prior_pics_flag");
    io.u(1, d.long_term_reference_flag, "long_term_reference_flag");
    return;
  }
  io.u(1, d.adaptive_ref_pic_marking_mode_flag, "adaptive_ref_pic_marking_mode_flag");
  if (!d.adaptive_ref_pic_marking_mode_flag) return;
  // The order of these tests is the order in the bitstream. Operation 3 takes two arguments, the
  // picture number difference and then the frame index; operation 5 takes none.
  auto arguments = [&io, &d] {
    int operation = d.memory_management_control_operation;
    if (operation == 1 || operation == 3) io.ue(d.difference_of_pic_nums_minus1, "difference_of_pic_nums_minus1");
    if (operation == 2) io.ue(d.long_term_pic_num, "long_term_pic_num");
    if (operation == 3 || operation == 6) io.ue(d.long_term_frame_idx, "long_term_frame_idx");
    if (operation == 4) io.ue(d.max_long_term_frame_idx_plus1, "max_long_term_frame_idx_plus1");
  };
  if constexpr (Io::reading) {
    // Works like the reordering loop, but here 0 is both the end command and the "nothing kept"
    // value, so a zeroed record needs no preset.
    while (!io.at_end()) {
      int operation = 0;
      io.ue(operation, "memory_management_control_operation");
      if (operation == 0) break;
      d.memory_management_control_operation = operation;
      arguments();
    }
  } else {
    if (d.memory_management_control_operation != 0) {
      io.ue(d.memory_management_control_operation, "memory_management_control_operation");
      arguments();
    }
    int end = 0;
    io.ue(end, "memory_management_control_operation");
  }
}

template <typename Io>
void picture_order_syntax(Io& io, slice_header_t& sh, const sps_t& sps, const pps_t& pps) {
  // The extra bottom field delta exists only when a whole frame is coded, since a single field has
  // its own order count.
  bool bottom = pps.bottom_field_pic_order_in_frame_present_flag && !sh.field_pic_flag;
  if (sps.pic_order_cnt_type == 0) {
    // The width comes from the SPS, where sps_syntax holds the stored value to 0 to 12, so the
    // element has 4 to 16 bits. A stored 2 means 6 bits.
    io.u(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, sh.pic_order_cnt_lsb, "pic_order_cnt_lsb");
    if (bottom) io.se(sh.delta_pic_order_cnt_bottom, "delta_pic_order_cnt_bottom");
  }
  // With order count type 2 neither branch runs, because the order follows from frame_num.
  if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    io.se(sh.delta_pic_order_cnt[0], "delta_pic_order_cnt", 0);
    if (bottom) io.se(sh.delta_pic_order_cnt[1], "delta_pic_order_cnt", 1);
  }
}

template <typename Io>
bool reference_count_syntax(Io& io, slice_header_t& sh, const pps_t& pps) {
  io.u(1, sh.num_ref_idx_active_override_flag, "num_ref_idx_active_override_flag");
  if (sh.num_ref_idx_active_override_flag) {
    io.ue(sh.num_ref_idx_l0_active_minus1, "num_ref_idx_l0_active_minus1");
    if (is_b(sh)) io.ue(sh.num_ref_idx_l1_active_minus1, "num_ref_idx_l1_active_minus1");
  } else if constexpr (Io::reading) {
    sh.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    sh.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
  }
  // Also covers the defaults copied from the PPS, which pps_syntax doesn't range-check. The weight
  // tables are indexed up to these values, so this has to pass before they are walked.
  return fits(sh.num_ref_idx_l0_active_minus1, 64) && fits(sh.num_ref_idx_l1_active_minus1, 64);
}

// Bits of slice_group_change_cycle: Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)).
inline int change_cycle_bits(const sps_t& sps, const pps_t& pps) {
  int64_t map_units = int64_t{sps.pic_width_in_mbs_minus1 + 1} * (sps.pic_height_in_map_units_minus1 + 1);
  // The loop tests 2^bits >= map_units / rate + 1 with both sides multiplied by the rate, which
  // avoids rounding in a division. For 11 by 9 map units and a rate of 10 it needs 10 * 2^bits >=
  // 109, so bits is 4. The cap of 32 ends the loop for any rate.
  int64_t rate = int64_t{pps.slice_group_change_rate_minus1} + 1;
  int bits = 0;
  while (bits < 32 && rate * (int64_t{1} << bits) < map_units + rate) ++bits;
  return bits;
}

// The elements after pic_parameter_set_id.
template <typename Io>
bool slice_header_rest_syntax(Io& io, slice_header_t& sh, const sps_t& sps, const pps_t& pps, const nal_t& nal) {
  if (sps.separate_colour_plane_flag) io.u(2, sh.colour_plane_id, "colour_plane_id");
  // The width depends on the SPS, so a wrong SPS would shift each element after this one.
  io.u(sps.log2_max_frame_num_minus4 + 4, sh.frame_num, "frame_num");
  if (!sps.frame_mbs_only_flag) {
    io.u(1, sh.field_pic_flag, "field_pic_flag");
    if (sh.field_pic_flag) io.u(1, sh.bottom_field_flag, "bottom_field_flag");
  }
  if (nal.nal_unit_type == NAL_UNIT_TYPE_CODED_SLICE_IDR) io.ue(sh.idr_pic_id, "idr_pic_id");
  picture_order_syntax(io, sh, sps, pps);
  if (pps.redundant_pic_cnt_present_flag) io.ue(sh.redundant_pic_cnt, "redundant_pic_cnt");
  if (is_b(sh)) io.u(1, sh.direct_spatial_mv_pred_flag, "direct_spatial_mv_pred_flag");
  // Has to precede the weight table, which loops over the counts set here. This is the one step in
  // the function that can fail.
  if ((is_p_or_sp(sh) || is_b(sh)) && !reference_count_syntax(io, sh, pps)) return false;
  io.section("=== Ref Pic List Reordering ===");
  if (!is_i_or_si(sh)) reordering_syntax(io, sh.rplr_l0, kList0);
  if (is_b(sh)) reordering_syntax(io, sh.rplr_l1, kList1);
  // Bi-prediction mode 1 sends explicit weights. Mode 2 derives them from picture distances, so it
  // has no table in the stream.
  if ((pps.weighted_pred_flag && is_p_or_sp(sh)) || (pps.weighted_bipred_idc == 1 && is_b(sh)))
    pred_weight_table_syntax(io, sh, sps);
  // A nal_ref_idc of 0 marks a picture that is not used for reference, so there is nothing to
  // mark.
  if (nal.nal_ref_idc != 0) dec_ref_pic_marking_syntax(io, sh.drpm, nal.nal_unit_type == NAL_UNIT_TYPE_CODED_SLICE_IDR);
  if (pps.entropy_coding_mode_flag && !is_i_or_si(sh)) io.ue(sh.cabac_init_idc, "cabac_init_idc");
  io.se(sh.slice_qp_delta, "slice_qp_delta");
  // SP and SI slices carry a second quantiser delta, and SP slices have the switch flag in front
  // of it.
  if (slice_kind(sh) == SH_SLICE_TYPE_SP || slice_kind(sh) == SH_SLICE_TYPE_SI) {
    if (slice_kind(sh) == SH_SLICE_TYPE_SP) io.u(1, sh.sp_for_switch_flag, "sp_for_switch_flag");
    io.se(sh.slice_qs_delta, "slice_qs_delta");
  }
  if (pps.deblocking_filter_control_present_flag) {
    io.ue(sh.disable_deblocking_filter_idc, "disable_deblocking_filter_idc");
    // The value 1 turns the deblocking filter off, so no offsets follow it.
    if (sh.disable_deblocking_filter_idc != 1) {
      io.se(sh.slice_alpha_c0_offset_div2, "slice_alpha_c0_offset_div2");
      io.se(sh.slice_beta_offset_div2, "slice_beta_offset_div2");
    }
  }
  // Only the evolving map types 3 to 5 change from picture to picture and need the cycle.
  if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5)
    io.u(change_cycle_bits(sps, pps), sh.slice_group_change_cycle, "slice_group_change_cycle");
  return true;
}

template <typename Io>
bool slice_header_syntax(Io& io, slice_header_t& sh, const parameter_sets_t& sets, const nal_t& nal) {
  io.section("======= Slice Header =======");
  io.ue(sh.first_mb_in_slice, "first_mb_in_slice");
  // The name is looked up before the element is read, so the reader passes the name of the old
  // value and ignores it. The printer's record already holds the right type.
  io.ue_named(sh.slice_type, "slice_type", slice_type_name(sh.slice_type));
  io.ue(sh.pic_parameter_set_id, "pic_parameter_set_id");
  // The header names just the PPS, and the PPS leads to the SPS. Both must be stored already,
  // since the widths and optional elements that follow depend on them. If either is not found, the
  // walk fails after these three elements.
  const pps_t* pps = sets.find_pps(sh.pic_parameter_set_id);
  const sps_t* sps = pps == nullptr ? nullptr : sets.find_sps(pps->seq_parameter_set_id);
  return sps != nullptr && slice_header_rest_syntax(io, sh, *sps, *pps, nal);
}

}  // namespace nalparser
