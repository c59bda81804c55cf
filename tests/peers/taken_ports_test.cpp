// The starts of the peers when a port handed to them is taken by another program: each runs its peer again on new
// ports, also when the peer stays up without the taken port (baresip without its control port), and returns only once
// the peer holds its ports.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/free_port.h"
#include "peers/kamailio.h"
#include "peers/loopback.h"
#include "peers/port_holder.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/udp_peer.h"

namespace {

using peers::Baresip;
using peers::holds_port;
using peers::UniqueFd;

// A socket of this process on a free port, listening when it is TCP.
struct HeldPort {
  // The port is read back from the socket because binding to port 0 lets the kernel choose it.
  explicit HeldPort(int type) : socket(peers::bind_loopback(type, 0)), port(peers::bound_port(socket.get())) {
    if (type == SOCK_STREAM) ::listen(socket.get(), 1);
  }
  // Must stay declared before `port`: members are initialised in this order, and `port` is read
  // from the bound socket.
  UniqueFd socket;
  uint16_t port;
};

TEST(TakenPorts, HoldsPortTellsABoundOrListeningSocketOfTheProcess) {
  const HeldPort udp(SOCK_DGRAM);
  const HeldPort listening(SOCK_STREAM);
  // Never listens, to show that a bound TCP socket alone does not count as holding its port.
  const UniqueFd bound_only = peers::bind_loopback(SOCK_STREAM, 0);
  const uint16_t bound_only_port = peers::bound_port(bound_only.get());

  EXPECT_TRUE(holds_port(::getpid(), SOCK_DGRAM, udp.port));
  // UDP and TCP ports are separate, so the UDP socket must not count for the same TCP number.
  EXPECT_FALSE(holds_port(::getpid(), SOCK_STREAM, udp.port));
  EXPECT_TRUE(holds_port(::getpid(), SOCK_STREAM, listening.port));
  EXPECT_FALSE(holds_port(::getpid(), SOCK_STREAM, bound_only_port)) << "bound but not listening";
}

TEST(TakenPorts, TheReceiveQueueCountsUnreadDatagramsUntilTheyAreRead) {
  peers::UdpPeer receiver;
  peers::UdpPeer sender;
  EXPECT_EQ(peers::udp_receive_queue(receiver.port()), 0u);
  ASSERT_TRUE(sender.send_to(receiver.port(), std::string(700, 'x')));
  ASSERT_TRUE(sender.send_to(receiver.port(), std::string(700, 'y')));
  // The bound is the payload alone, 2 x 700 bytes; the kernel's count may include its own
  // overhead, so no exact value is expected.
  EXPECT_GE(peers::udp_receive_queue(receiver.port()), 1400u);
  // The datagrams wait at the receiver's port only, so the count must not be charged to the
  // sender.
  EXPECT_EQ(peers::udp_receive_queue(sender.port()), 0u);
  ASSERT_TRUE(receiver.receive(std::chrono::seconds(5)).has_value());
  ASSERT_TRUE(receiver.receive(std::chrono::seconds(5)).has_value());
  EXPECT_EQ(peers::udp_receive_queue(receiver.port()), 0u);
}

TEST(TakenPorts, ARefusingTcpPortRefusesConnectionsWhileItLives) {
  // Has to outlive the connect below, as the port refuses connections only while this object
  // lives.
  const peers::RefusingTcpPort closed;
  const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = peers::loopback_address(closed.port());
  EXPECT_NE(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Looks at errno straight after the connect, before another system call can change it.
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(TakenPorts, SippMovesOffATakenSipOrMediaPortAndHoldsItsPortsOnceStarted) {
  if (!peers::find_program("sipp")) GTEST_SKIP() << "sipp is not installed";
  for (const bool media_taken : {false, true}) {
    SCOPED_TRACE(media_taken ? "media port taken" : "SIP port taken");
    // Lives until the end of the round, so the port stays taken through every attempt of the
    // start.
    const HeldPort taken(SOCK_DGRAM);
    if (media_taken) {
      // Sipp asks for its SIP port first and its media port second. A free port in the first place
      // makes the media port the only one that fails.
      peers::hand_out_first({peers::free_udp_port(), taken.port});
    } else {
      peers::hand_out_first({taken.port});
    }
    const peers::TempDir dir("tvx-sipp-");
    // The built-in "uas" scenario waits for a call, so SIPp is still up for the checks below; the
    // timeout ends it if it is left over. A media port is asked for in both rounds, so both of its
    // sockets can be checked.
    peers::Sipp sipp({"-sn", "uas", "-m", "1", "-nostdin", "-timeout", "20s"}, dir.path() / "sipp.log", true);
    EXPECT_NE(sipp.port(), taken.port);
    EXPECT_NE(sipp.media_port(), taken.port);
    EXPECT_TRUE(holds_port(sipp.pid(), SOCK_DGRAM, sipp.port()));
    EXPECT_TRUE(holds_port(sipp.pid(), SOCK_DGRAM, sipp.media_port()));
    // The port is in use, but by the test itself: holding is judged per process, not per port
    // number.
    EXPECT_FALSE(holds_port(sipp.pid(), SOCK_DGRAM, taken.port)) << "this process's socket";
  }
}

TEST(TakenPorts, BaresipMovesOffATakenPortAndNeverListensOnItsSipPortForCommands) {
  if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
  const HeldPort sip_taken(SOCK_DGRAM);
  const HeldPort control_taken(SOCK_STREAM);  // baresip stays up without ctrl_tcp then
  // Handed out twice in the last row, so that the control port is first picked equal to the SIP
  // port.
  const uint16_t free_sip = peers::free_udp_tcp_port();
  const struct {
    const char* name;
    std::vector<uint16_t> first_ports;  // the SIP port, then the control port
    // 0 where no SIP port is ruled out; a port in use is never 0, so the comparison then holds by
    // itself.
    uint16_t not_sip;
  } cases[] = {
      {"SIP port taken", {sip_taken.port}, sip_taken.port},
      {"control port taken", {peers::free_udp_tcp_port(), control_taken.port}, 0},
      {"control port picked on the SIP port", {free_sip, free_sip}, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A row with one port decides only the SIP port of the first attempt.
    peers::hand_out_first(row.first_ports);
    const auto baresip = Baresip::start();
    ASSERT_NE(baresip, nullptr);
    EXPECT_NE(baresip->sip_port(), row.not_sip);
    EXPECT_TRUE(holds_port(baresip->process_group(), SOCK_DGRAM, baresip->sip_port()));
    EXPECT_FALSE(holds_port(baresip->process_group(), SOCK_STREAM, control_taken.port));
  }
}

TEST(TakenPorts, KamailioStartsAndRestartsOnANewPortWhenItsOwnIsTaken) {
  // Kamailio is commonly installed in /usr/sbin, which an ordinary user's PATH often lacks.
  if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
  const HeldPort taken(SOCK_DGRAM);
  peers::hand_out_first({taken.port});
  const auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  EXPECT_NE(kamailio->port(), taken.port);

  // The order matters: stopping frees the port, and the test then binds it itself, so the restart
  // cannot get it back.
  kamailio->stop();
  const UniqueFd taken_while_down = peers::bind_loopback(SOCK_DGRAM, kamailio->port());
  // Without this socket the port would not be taken for certain, and the restart would prove
  // nothing.
  ASSERT_TRUE(taken_while_down.valid());
  ASSERT_TRUE(kamailio->restart());
  // The old number comes from the test's own socket, because kamailio->port() gives the new one
  // after the restart.
  EXPECT_NE(kamailio->port(), peers::bound_port(taken_while_down.get()));
  EXPECT_TRUE(holds_port(kamailio->process_group(), SOCK_DGRAM, kamailio->port()));
}

}  // namespace
