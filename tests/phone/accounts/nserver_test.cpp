// The account model: formats, identities, equality of its three kinds from both sides, lookups in lists, key-value
// access, the logged and local states, the codec orders and the archived form.
#include "phone/nserver.h"

#include <gtest/gtest.h>

#include <QCborMap>

#include "engine/calls/codec_order.h"
#include "phone/password_transformer.h"

namespace {

using phone::NServer;
using phone::ServerPtr;

// Builds an account the way a stored settings dictionary does, so the cases below go through
// ServerWithObject and the key filtering it applies.
ServerPtr account(const QVariantMap& stored) { return NServer::ServerWithObject(stored); }

TEST(NServerForms, SipFormatAndIdentifier) {
  struct Case {
    QVariantMap stored;
    QString sip_format;
    QString identifier;
  };
  // The address is cut at its first colon for the SIP form but kept whole in the identifier:
  // "host:1:2" gives "sip:bob@host" and "bob@host:1:2". An empty display name counts as none, so
  // no angle brackets appear. An empty dictionary still yields the bare separators instead of
  // failing.
  const Case cases[] = {
      {{{"user", "alice"}, {"address", "example.org"}}, "sip:alice@example.org", "alice@example.org"},
      {{{"user", "alice"}, {"address", "example.org:5070"}, {"dispName", ""}},
       "sip:alice@example.org",
       "alice@example.org:5070"},
      {{{"user", "bob"}, {"address", "host:1:2"}, {"dispName", "Bob B"}}, "Bob B<sip:bob@host>", "bob@host:1:2"},
      {{}, "sip:@", "@"},
  };
  for (const Case& c : cases) {
    const ServerPtr server = account(c.stored);
    EXPECT_EQ(server->SipFormat(), c.sip_format);
    EXPECT_EQ(server->identifier(), c.identifier);
  }
}

TEST(NServerForms, UserFromSip) {
  // A leading "sip:" is dropped and the text is cut at "@". Without either the text comes back as
  // it is, so "tel:123" keeps its scheme. A null pointer is accepted and gives an empty user, the
  // same as "@host".
  const std::pair<const char*, QString> cases[] = {
      {nullptr, ""},
      {"alice", "alice"},
      {"sip:alice@host", "alice"},
      {"alice@host:5060", "alice"},
      {"alice@host", "alice"},
      {"sip:alice@host:5060", "alice"},
      {"tel:123", "tel:123"},
      {"@host", ""},
  };
  for (const auto& [text, user] : cases) EXPECT_EQ(NServer::UserFromSIP(text), user) << (text ? text : "null");
}

TEST(NServerForms, InitValues) {
  // A new account already holds typed defaults for some keys, while user and regId have no value
  // until set. Callers tell the two apart with isValid(), so a default given to regId would change
  // what counts as registered.
  const NServer server;
  EXPECT_EQ(server.valueForKey("prefix"), QVariant(QString()));
  EXPECT_EQ(server.valueForKey("codec"), QVariant(0));
  EXPECT_EQ(server.valueForKey("videoConnectionType"), QVariant(2));
  EXPECT_EQ(server.valueForKey("reregister"), QVariant(false));
  EXPECT_EQ(server.valueForKey("codecOrder"), QVariant(QVariantList()));
  EXPECT_FALSE(server.valueForKey("user").isValid());
  EXPECT_FALSE(server.valueForKey("regId").isValid());
  // Pins the key list by its length and both ends. The archive test walks the same list, so a key
  // added here is covered there as well.
  EXPECT_EQ(NServer::Keys().size(), 34u);
  EXPECT_EQ(NServer::Keys().front(), "active");
  EXPECT_EQ(NServer::Keys().back(), "videoCodecOrder");
}

TEST(NServerForms, UnknownKeysReadAsQuestionMarkAndAreNotWritten) {
  NServer server;
  // A key outside Keys() is dropped on writing and reads as "?", which is a valid QVariant.
  // isValid() therefore does not reveal a misspelt key.
  server.setValue(1, "confTable");
  EXPECT_EQ(server.valueForKey("confTable"), QVariant("?"));
  const ServerPtr stored = account({{"user", "alice"}, {"foreign", "x"}});
  EXPECT_EQ(stored->text("user"), "alice");
  EXPECT_EQ(stored->valueForKey("foreign"), QVariant("?"));
}

TEST(NServerStates, LoggedAndLocal) {
  struct Case {
    QVariant reg_id;
    QVariant status;
    bool logged;
    bool local;
  };
  // Logged needs status 1 and a regId that is present and not -1. Zero is a good id, and since an
  // invalid QVariant converts to 0, a missing regId has to be told apart before the conversion.
  // Local needs the logged state too: kLocalRegId with status 4 is neither.
  const Case cases[] = {
      {3, 1, true, false},
      {-1, 1, false, false},
      {QVariant(), 1, false, false},
      {3, QVariant(), false, false},
      {3, 2, false, false},
      {NServer::kLocalRegId, 1, true, true},
      {NServer::kLocalRegId, 4, false, false},
      {0, 1, true, false},
  };
  for (const Case& c : cases) {
    NServer server;
    server.setValue(c.reg_id, "regId");
    server.setValue(c.status, "status");
    EXPECT_EQ(server.IsLogged(), c.logged) << c.reg_id.toString().toStdString();
    EXPECT_EQ(server.IsLocal(), c.local) << c.reg_id.toString().toStdString();
  }
}

TEST(NServerEquality, AccountsByIdentifierAndPassword) {
  const ServerPtr alice = account({{"user", "alice"}, {"address", "example.org"}});
  const ServerPtr alice_again = account({{"user", "alice"}, {"address", "example.org"}, {"dispName", "A"}});
  const ServerPtr alice_on_port = account({{"user", "alice"}, {"address", "example.org:5070"}});
  const ServerPtr bob = account({{"user", "bob"}, {"address", "example.org"}});
  // The display name does not count, so the first pair is equal. The port does, because it is part
  // of the identifier. Both directions are checked, as equality has to be symmetric.
  const std::tuple<ServerPtr, ServerPtr, bool> cases[] = {
      {alice, alice_again, true}, {alice, alice_on_port, false}, {alice, bob, false}};
  for (const auto& [one, other, equal] : cases) {
    EXPECT_EQ(one->isEqualTo(*other), equal) << one->identifier().toStdString();
    EXPECT_EQ(other->isEqualTo(*one), equal) << other->identifier().toStdString();
  }
}

TEST(NServerEquality, StoredDictionariesNeedAddressUserAndPasswordData) {
  const QVariantMap stored{{"user", "alice"}, {"address", "example.org"}, {"password", phone::kPasswordInSecretStore}};
  struct Case {
    QVariantMap dictionary;
    bool equal;
  };
  // User, address and password data must agree together. The second row lacks the password and the
  // third has other bytes, and each is enough to make the dictionary differ.
  const Case cases[] = {
      {stored, true},
      {{{"user", "alice"}, {"address", "example.org"}}, false},
      {{{"user", "alice"}, {"address", "example.org"}, {"password", QByteArray("other")}}, false},
      {{{"user", "bob"}, {"address", "example.org"}, {"password", phone::kPasswordInSecretStore}}, false},
  };
  const ServerPtr server = account(stored);
  // Wrapping the dictionary in a QVariant selects the comparison with stored data instead of the
  // one between two accounts.
  for (const Case& c : cases) EXPECT_EQ(server->isEqualTo(QVariant(c.dictionary)), c.equal);
  // Without password data the account equals no dictionary, not even its own.
  const QVariantMap without{{"user", "alice"}, {"address", "example.org"}};
  EXPECT_FALSE(account(without)->isEqualTo(QVariant(without)));
}

TEST(NServerEquality, ListsFindAnAccountByEachOfItsForms) {
  const ServerPtr alice = account({{"user", "alice"}, {"address", "example.org:5070"}});
  // These addresses are set on the live account after it was built, and the lookup below has to
  // find the second of them too.
  alice->setValue(QStringList{"192.0.2.7", "192.0.2.8"}, "decAddrArray");
  const ServerPtr bob = account({{"user", "bob"}, {"address", "example.net"}});
  const phone::ServerList servers{bob, alice};
  struct Case {
    QVariant object;
    qsizetype index;
  };
  // A string matches the address, the identifier or an entry of decAddrArray, in full.
  // "example.org" fails because the stored address includes its port, and an empty string matches
  // nothing.
  const Case cases[] = {
      {"example.org:5070", 1}, {"alice@example.org:5070", 1}, {"192.0.2.8", 1}, {"example.net", 0},
      {"example.org", -1},     {"carol@example.net", -1},     {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phone::indexOfObject(servers, c.object), c.index) << c.object.toString().toStdString();
    // Index 0 is a hit, so containment is tested with >= 0 and not by truth.
    EXPECT_EQ(phone::containsObject(servers, c.object), c.index >= 0);
  }
  // The account form of the lookup goes by equality: this fresh object has no decAddrArray and is
  // still found.
  EXPECT_EQ(phone::indexOfObject(servers, *account({{"user", "alice"}, {"address", "example.org:5070"}})), 1);
}

TEST(NServerValues, SideValuesAndSipStates) {
  const ServerPtr live = account({{"user", "alice"}, {"address", "example.org"}, {"prefix", "0"}});
  live->setValue(7, "regId");
  live->setValue(1, "status");
  live->setValue("sip:example.org", "registrar");
  const ServerPtr rebuilt = account({{"user", "alice"}, {"address", "example.org"}, {"prefix", "0"}});
  // The registration values set on the live account are not side values: the rebuilt one has no
  // regId yet and still counts as the same.
  EXPECT_TRUE(rebuilt->SideValuesAreTheSameAs(*live));
  // Carries regId, status and registrar over, so a rebuilt account stays logged in without
  // registering again.
  rebuilt->CopySIPStates(*live);
  EXPECT_TRUE(rebuilt->IsLogged());
  EXPECT_EQ(rebuilt->text("registrar"), "sip:example.org");
  rebuilt->setValue(QVariantList{1, "PCMU"}, "codecOrder");
  EXPECT_FALSE(rebuilt->SideValuesAreTheSameAs(*live));
  NServer bare;
  // A missing prefix makes the comparison fail even against the same object, so a false result
  // does not prove that two values differ.
  bare.setValue(QVariant(), "prefix");
  EXPECT_FALSE(bare.SideValuesAreTheSameAs(bare));
}

TEST(NServerCodecs, OrdersGiveThePayloadLists) {
  engine::set_ilbc_switch(true);
  struct Case {
    QVariantList order;
    std::string payloads;
  };
  // An order is a flat list of id and name pairs, and just the even positions are read as ids. In
  // {"PCMU", "1", "2"} position 0 is no id, "1" sits in a name position and is skipped, and "2"
  // gives payload 8. Ids may be numbers or strings, one without a payload such as 6 adds nothing,
  // and a last id without a name still counts. 101 closes the list, even for an empty order.
  const Case cases[] = {
      {NServer::DefaultAudioCodecOrder(), "0 8 3 97 98 9 101\r\n"},
      {{}, "101\r\n"},
      {{"6", "G729", "1", "PCMU"}, "0 101\r\n"},
      {{6, "G729", 2, "PCMA"}, "8 101\r\n"},
      {{"7", "G722", "3"}, "9 3 101\r\n"},
      {{"PCMU", "1", "2"}, "8 101\r\n"},
      {{QVariantList{}, "x", "4"}, "97 101\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(NServer::CodecForOrder(c.order), c.payloads);
  // With the switch off, payload 98 drops out of the default order and the rest keeps its
  // sequence.
  engine::set_ilbc_switch(false);
  EXPECT_EQ(NServer::CodecForOrder(NServer::DefaultAudioCodecOrder()), "0 8 3 97 9 101\r\n");
  // The switch is shared by the whole process, so it is put back for tests that run later.
  engine::set_ilbc_switch(true);
}

TEST(NServerCodecs, AccountOrdersFallBackToTheDefaults) {
  engine::set_ilbc_switch(true);
  NServer server;
  // An account starts with an empty codecOrder, which here means the default order. Passing an
  // empty list straight to CodecForOrder would give 101 alone.
  EXPECT_EQ(server.getCodecOrder(), engine::default_audio_codec_order());
  // Video lists have a space after each payload, also before the line end, unlike the audio lists.
  // Id 1 stands for 34, and id 2 for the payload number passed in, here 125.
  EXPECT_EQ(server.getVideoCodecOrder(125), "34 125 \r\n");
  server.setValue(QVariantList{"2", "H264"}, "videoCodecOrder");
  EXPECT_EQ(server.getVideoCodecOrder(125), "125 \r\n");
  server.setValue(QVariantList{1, "H263", "9", "?"}, "videoCodecOrder");
  EXPECT_EQ(server.getVideoCodecOrder(125), "34 \r\n");
  server.setValue(QVariantList{"3", "GSM"}, "codecOrder");
  EXPECT_EQ(server.getCodecOrder(), "3 101\r\n");
}

TEST(NServerArchive, ValuesAndNilsSurviveAndOtherVersionsAreRefused) {
  const ServerPtr server = account({{"user", "alice"},
                                    {"address", "example.org"},
                                    {"active", true},
                                    {"password", phone::kPasswordInSecretStore},
                                    {"codecOrder", QVariantList{"1", "PCMU"}}});
  server->setValue(QStringList{"192.0.2.1"}, "decAddrArray");
  const ServerPtr decoded = NServer::decode(server->encode());
  ASSERT_TRUE(decoded);
  // Compares presence key by key, so a value that was missing must come back missing and not as
  // zero or an empty string.
  for (const QString& key : NServer::Keys()) {
    EXPECT_EQ(decoded->valueForKey(key).isValid(), server->valueForKey(key).isValid()) << key.toStdString();
  }
  EXPECT_EQ(decoded->text("user"), "alice");
  EXPECT_TRUE(decoded->IsActive());
  EXPECT_EQ(decoded->valueForKey("password").toByteArray(), phone::kPasswordInSecretStore);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(decoded->list("codecOrder"), (QVariantList{"1", "PCMU"}));
  EXPECT_EQ(decoded->valueForKey("decAddrArray").toStringList(), QStringList{"192.0.2.1"});
  EXPECT_FALSE(decoded->valueForKey("regId").isValid());

  // Changes just the version of an otherwise good archive, so the refusal can have no other cause.
  // A value that is no map at all is refused with null as well.
  QCborMap other = server->encode().toMap();
  other.insert(QStringLiteral("version"), NServer::kArchiveVersion + 1);
  EXPECT_EQ(NServer::decode(other), nullptr);
  EXPECT_EQ(NServer::decode(QCborValue(3)), nullptr);

  // A copy has values of its own: renaming its user leaves the source as it was.
  const ServerPtr copy = server->copy();
  copy->setValue("bob", "user");
  EXPECT_EQ(server->text("user"), "alice");
}

}  // namespace
