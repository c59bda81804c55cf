// The fixed lines of the SDP texts the call engine writes, each with its CR LF.
#pragma once

namespace engine {

inline constexpr const char* kTelephoneEventLines = "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";
inline constexpr const char* kSendRecvLine = "a=sendrecv\r\n";
inline constexpr const char* kSendOnlyLine = "a=sendonly\r\n";
inline constexpr const char* kRecvOnlyLine = "a=recvonly\r\n";
inline constexpr const char* kH263FormatLine = "a=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\n";
// The H.264 format lines, with the payload number.
inline constexpr const char* kH264FormatLines = "a=fmtp:%d max-br=90000; max-mbps=19800\r\na=packetization-mode=1\r\n";
// The address of every SDP line while we hold the call.
inline constexpr const char* kHoldAddress = "0.0.0.0";

}  // namespace engine
