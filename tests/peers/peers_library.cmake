# Test peers and harness shared by the test programs and the benchmarks: scripted UDP peers, child processes, a real
# kamailio, a real baresip, a real coturn and a private PulseAudio server. Included by tests/peers and, in a build
# without tests, by tools/bench.
set(peers_sources
  baresip.cpp
  baresip_config.cpp
  baresip_control.cpp
  baresip_trace.cpp
  coturn.cpp
  dnsmasq.cpp
  ffprobe.cpp
  find_program.cpp
  free_port.cpp
  json_member.cpp
  kamailio.cpp
  kamailio_config.cpp
  log_tail.cpp
  loopback.cpp
  netstring.cpp
  orphan_guard.cpp
  peer_start.cpp
  port_holder.cpp
  process.cpp
  process_group.cpp
  rtp_ports.cpp
  pulse_server.cpp
  run_program.cpp
  sip_text.cpp
  sipp.cpp
  tcp_peer.cpp
  temp_dir.cpp
  text_file.cpp
  udp_peer.cpp)
list(TRANSFORM peers_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(peers STATIC ${peers_sources})
target_include_directories(peers PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_features(peers PUBLIC cxx_std_20)
target_link_libraries(peers PUBLIC common)

# Evolution Data Server on a private bus, for the address book's tests and benchmark; the other program is a python
# script beside it.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(peers_eds STATIC ${CMAKE_CURRENT_LIST_DIR}/eds_session.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../platform/support/private_bus.cpp)
target_include_directories(peers_eds PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../platform/support)
target_compile_definitions(peers_eds PRIVATE TVX_EDS_PEER="${CMAKE_CURRENT_LIST_DIR}/eds_peer.py")
target_link_libraries(peers_eds PUBLIC peers Qt6::Core)
