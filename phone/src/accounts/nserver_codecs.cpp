// NServer: the codec orders of an account, codes at even positions read as numbers or decimal texts, handed to
// the engine.
#include <vector>

#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "phone/nserver.h"
#include "platform/number_text.h"

namespace phone {
namespace {

std::optional<int> order_code(const QVariant& entry) {
  if (platform::is_number(entry)) return entry.toInt();
  if (entry.typeId() != QMetaType::QString) return std::nullopt;
  const std::optional<qint64> code = platform::leading_integer(entry.toString());
  if (!code) return std::nullopt;
  return static_cast<int>(*code);
}

// Unreadable entries and the reserved G.729 code contribute nothing.
std::vector<int> order_codes(const QVariantList& order) {
  std::vector<int> codes;
  for (qsizetype i = 0; i < order.size(); i += 2) {
    const std::optional<int> code = order_code(order[i]);
    if (code && *code != engine::CODEC_G729) codes.push_back(*code);
  }
  return codes;
}

}  // namespace

QVariantList NServer::DefaultAudioCodecOrder() {
  return {"1", "PCMU", "2", "PCMA", "3", "GSM", "4", "G726-32", "5", "iLBC", "7", "G722"};
}

QVariantList NServer::DefaultVideoCodecOrder() { return {"1", "H263", "2", "H264"}; }

std::string NServer::CodecForOrder(const QVariantList& order) { return engine::CodecForOrder(order_codes(order)); }

std::string NServer::getCodecOrder() const {
  const QVariantList order = list("codecOrder");
  return order.isEmpty() ? engine::default_audio_codec_order() : CodecForOrder(order);
}

std::string NServer::getVideoCodecOrder(int h264_payload) const {
  const QVariantList order = list("videoCodecOrder");
  if (order.isEmpty()) return engine::default_video_codec_order(h264_payload);
  return engine::getVideoCodecOrder(order_codes(order), h264_payload);
}

}  // namespace phone
