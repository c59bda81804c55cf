// Picture parameter set syntax (clause 7.3.2.2).
#pragma once

#include "engine/media/video/h264/syntax_sps.h"

namespace nalparser {

// Ceil(Log2(n)) for n of 1 or more: the bits of an element that takes n values.
inline int ceil_log2(int n) {
  // Finds the smallest width whose power of two reaches n: 1 gives 0, 5 gives 3 and 8 gives 3.
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// Runs only when there are at least two groups, after pps_syntax has limited
// num_slice_groups_minus1 to 7. That limit bounds the array indexes below.
template <typename Io>
bool slice_groups_syntax(Io& io, pps_t& pps) {
  io.ue(pps.slice_group_map_type, "slice_group_map_type");
  switch (pps.slice_group_map_type) {
    case 0:
      // Each group has a run length, the last one included, hence the "<=".
      for (int group = 0; group <= pps.num_slice_groups_minus1; ++group)
        io.ue(pps.run_length_minus1[group], "run_length_minus1", group);
      break;
    case 2:
      // The last group is the background left over by the rectangles and has no corners of its
      // own. With three groups, this loop handles two rectangles while type 0 handles three runs.
      for (int group = 0; group < pps.num_slice_groups_minus1; ++group) {
        io.ue(pps.top_left[group], "top_left", group);
        io.ue(pps.bottom_right[group], "bottom_right", group);
      }
      break;
    case 3:
    case 4:
    case 5:
      // For these evolving maps the slice header carries slice_group_change_cycle, and the rate
      // given here helps set its width in change_cycle_bits.
      io.u(1, pps.slice_group_change_direction_flag, "slice_group_change_direction_flag");
      io.ue(pps.slice_group_change_rate_minus1, "slice_group_change_rate_minus1");
      break;
    case 6: {
      io.ue(pps.pic_size_in_map_units_minus1, "pic_size_in_map_units_minus1");
      // Must come before the loop, which uses the value as its last index. A map of more than 256
      // units fails the whole PPS.
      if (!fits(pps.pic_size_in_map_units_minus1, 256)) return false;
      // Three groups give ids 0 to 2, so each id takes 2 bits.
      int bits = ceil_log2(pps.num_slice_groups_minus1 + 1);
      for (int unit = 0; unit <= pps.pic_size_in_map_units_minus1; ++unit)
        io.u(bits, pps.slice_group_id[unit], "slice_group_id", unit);
      break;
    }
    // Type 1, the dispersed map, follows from the group count alone and has no further elements.
    default:
      break;
  }
  return true;
}

// The SPS the PPS names gives the chroma format, which sets how many scaling lists the optional tail holds.
template <typename Io>
bool pps_syntax(Io& io, pps_t& pps, const parameter_sets_t& sets) {
  io.section("======= PPS =======");
  io.ue(pps.pic_parameter_set_id, "pic_parameter_set_id");
  // The reader stores the PPS at this index once the walk succeeds, so an id out of range has to
  // fail here.
  if (!fits(pps.pic_parameter_set_id, kMaxPpsCount)) return false;
  io.ue(pps.seq_parameter_set_id, "seq_parameter_set_id");
  // The SPS must have been stored before the PPS is walked. It is needed just for the list count
  // in the tail, yet its absence fails a PPS without a tail too.
  const sps_t* sps = sets.find_sps(pps.seq_parameter_set_id);
  if (sps == nullptr) return false;
  io.u(1, pps.entropy_coding_mode_flag, "entropy_coding_mode_flag");
  io.u(1, pps.bottom_field_pic_order_in_frame_present_flag, "bottom_field_pic_order_in_frame_present_flag");
  io.ue(pps.num_slice_groups_minus1, "num_slice_groups_minus1");
  // Checked before slice_groups_syntax, which indexes its tables by group.
  if (!fits(pps.num_slice_groups_minus1, 8)) return false;
  if (pps.num_slice_groups_minus1 > 0 && !slice_groups_syntax(io, pps)) return false;
  io.ue(pps.num_ref_idx_l0_default_active_minus1, "num_ref_idx_l0_default_active_minus1");
  io.ue(pps.num_ref_idx_l1_default_active_minus1, "num_ref_idx_l1_default_active_minus1");
  io.u(1, pps.weighted_pred_flag, "weighted_pred_flag");
  io.u(2, pps.weighted_bipred_idc, "weighted_bipred_idc");
  io.se(pps.pic_init_qp_minus26, "pic_init_qp_minus26");
  io.se(pps.pic_init_qs_minus26, "pic_init_qs_minus26");
  io.se(pps.chroma_qp_index_offset, "chroma_qp_index_offset");
  io.u(1, pps.deblocking_filter_control_present_flag, "deblocking_filter_control_present_flag");
  io.u(1, pps.constrained_intra_pred_flag, "constrained_intra_pred_flag");
  io.u(1, pps.redundant_pic_cnt_present_flag, "redundant_pic_cnt_present_flag");
  // The reader looks for data before the stop bit, while the writer and printer go by the flag
  // stored in the record. Storing it below lets a PPS that was read be written back with the same
  // shape.
  bool tail = io.more_data(pps.more_rbsp_data_present);
  if constexpr (Io::reading) pps.more_rbsp_data_present = tail;
  if (!tail) return true;
  io.u(1, pps.transform_8x8_mode_flag, "transform_8x8_mode_flag");
  io.u(1, pps.pic_scaling_matrix_present_flag, "pic_scaling_matrix_present_flag");
  if (pps.pic_scaling_matrix_present_flag) {
    // There are six 4x4 lists, and 8x8 lists only with the 8x8 transform: two normally, six for
    // 4:4:4. The count is therefore 6, 8 or 12.
    int lists = 6 + (chroma_format(*sps) != 3 ? 2 : 6) * pps.transform_8x8_mode_flag;
    if (!scaling_lists_syntax(io, pps.scaling, lists, "pic_scaling_list_present_flag")) return false;
  }
  io.se(pps.second_chroma_qp_index_offset, "second_chroma_qp_index_offset");
  return true;
}

}  // namespace nalparser
