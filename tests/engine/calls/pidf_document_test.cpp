// The PIDF documents (RFC 3863, with rpid-status activities) that tell watchers the user's presence.
//
// Scenarios: the open document, the open document with each activity and the closed document, byte for byte;
// which document a state and an asked-for presence give; their sizes without the entity; entities with XML
// specials escaped; every document well-formed and valid against the PIDF schema (xmllint).
#include "presence/pidf_document.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/calls/presence.h"
#include "support/pidf_schema.h"

namespace engine {
namespace {

// Pins the text that pidf_document returns for an asked presence, an own state and an entity,
// passed in that order. Three full documents, written for one fixed entity, serve as references.
// The table test compares its closed rows with the whole reference and its open rows by fragments,
// while the remaining tests look at lengths, escaping and schema validity. The tests share only
// constants, so they can run in any order.
const std::string kEntity = "sip:me@127.0.0.1";

// Without an activity the xmlns:es declaration is absent too, as nothing would use the prefix.
// This text ends right after the closing tag, whereas kClosed ends with a newline.
const std::string kOnline =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"\n"
    "          entity=\"sip:me@127.0.0.1\">\n"
    "<tuple id=\"sg89ae\">\n"
    "<status>\n"
    "<basic>open</basic>\n"
    "</status>\n"
    "<contact priority=\"0.8\">sip:me@127.0.0.1</contact>\n"
    "<note>online</note>\n"
    "</tuple>\n"
    "</presence>";

const std::string kAway =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"\n"
    "          xmlns:es=\"urn:ietf:params:xml:ns:pidf:status:rpid-status\"\n"
    "          entity=\"sip:me@127.0.0.1\">\n"
    "<tuple id=\"sg89ae\">\n"
    "<status>\n"
    "<basic>open</basic>\n"
    "<es:activities>\n"
    "  <es:activity>away</es:activity>\n"
    "</es:activities>\n"
    "</status>\n"
    "<contact priority=\"0.8\">sip:me@127.0.0.1</contact>\n"
    "<note>away</note>\n"
    "</tuple>\n"
    "</presence>";

// Not an open document with other words in it: the attributes are not indented, contact and note
// are missing, and a blank line stands before the end tag.
const std::string kClosed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"\n"
    "xmlns:es=\"urn:ietf:params:xml:ns:pidf:status:rpid-status\"\n"
    "entity=\"sip:me@127.0.0.1\">\n"
    "<tuple id=\"sg89ae\">\n"
    "<status>\n"
    "<basic>closed</basic>\n"
    "<es:activities>\n"
    "  <es:activity>permanent-absence</es:activity>\n"
    "</es:activities>\n"
    "</status>\n"
    "</tuple>\n"
    "\n"
    "</presence>\n";

TEST(PidfDocument, DocumentsAreWrittenByteForByte) {
  EXPECT_EQ(pidf_document(PRESENCE_ONLINE, PRESENCE_ONLINE, kEntity), kOnline);
  EXPECT_EQ(pidf_document(PRESENCE_ONLINE, PRESENCE_AWAY, kEntity), kAway);
  EXPECT_EQ(pidf_document(PRESENCE_ONLINE, PRESENCE_CLOSED, kEntity), kClosed);
}

// An asked PRESENCE_CLOSED wins over the own state. Otherwise the own state decides, and one
// without an open form, such as pending or the unlisted 42, gives the closed document.
TEST(PidfDocument, StateAndAskedPresenceChooseTheDocument) {
  struct choice_case {
    int asked;
    int own_state;
    const char* activity;  // null: open without activity; "closed": the closed document
    const char* note;
  } cases[] = {
      {PRESENCE_ONLINE, PRESENCE_ONLINE, nullptr, "online"},
      {PRESENCE_UNKNOWN, PRESENCE_BUSY, "busy", "busy"},
      {PRESENCE_ONLINE, PRESENCE_BE_RIGHT_BACK, "in-transit", "be right back"},
      {PRESENCE_ONLINE, PRESENCE_AWAY, "away", "away"},
      {PRESENCE_ONLINE, PRESENCE_ON_THE_PHONE, "on-the-phone", "on the phone"},
      {PRESENCE_ONLINE, PRESENCE_OUT_TO_LUNCH, "meal", "out to lunch"},
      {PRESENCE_ONLINE, PRESENCE_CLOSED, "closed", nullptr},
      {PRESENCE_ONLINE, PRESENCE_PENDING, "closed", nullptr},
      {PRESENCE_ONLINE, PRESENCE_UNKNOWN, "closed", nullptr},
      {PRESENCE_ONLINE, 42, "closed", nullptr},
      {PRESENCE_CLOSED, PRESENCE_ONLINE, "closed", nullptr},
      {PRESENCE_CLOSED, PRESENCE_AWAY, "closed", nullptr},
  };
  for (const choice_case& c : cases) {
    std::string document = pidf_document(c.asked, c.own_state, kEntity);
    SCOPED_TRACE(document);
    // A std::string must not be built from a null pointer, so null becomes empty first. Closed
    // rows leave the loop here because their note is null and could not be concatenated below.
    if (std::string(c.activity ? c.activity : "") == "closed") {
      EXPECT_EQ(document, kClosed);
      continue;
    }
    EXPECT_NE(document.find("<basic>open</basic>"), std::string::npos);
    EXPECT_NE(document.find(std::string("<note>") + c.note + "</note>"), std::string::npos);
    // Checks both directions: an activity must bring the element, and a null activity must leave
    // it out.
    EXPECT_EQ(document.find("<es:activities>") != std::string::npos, c.activity != nullptr);
    if (c.activity != nullptr)
      EXPECT_NE(document.find(std::string("  <es:activity>") + c.activity + "</es:activity>\n"), std::string::npos);
  }
}

TEST(PidfDocument, SizesWithoutTheEntity) {
  // An open document holds the entity twice and a closed one once, so with the 16 characters of
  // kEntity these sizes would be 389 + 32 = 421 and 317 + 16 = 333.
  EXPECT_EQ(pidf_document(PRESENCE_ONLINE, PRESENCE_ON_THE_PHONE, "").size(), 389u);
  EXPECT_EQ(pidf_document(PRESENCE_CLOSED, PRESENCE_ONLINE, "").size(), 317u);
}

TEST(PidfDocument, EntitySpecialsAreEscaped) {
  std::string entity = "sip:\"a&b'\"<x>@127.0.0.1";
  // The ampersands of the new references must not be escaped again: replacing & after the quotes
  // would turn &quot; into &amp;quot; and fail here.
  std::string escaped = "sip:&quot;a&amp;b&apos;&quot;&lt;x&gt;@127.0.0.1";
  EXPECT_EQ(xml_escape(entity), escaped);
  std::string open = pidf_document(PRESENCE_ONLINE, PRESENCE_BUSY, entity);
  EXPECT_NE(open.find("entity=\"" + escaped + "\">"), std::string::npos);
  EXPECT_NE(open.find(">" + escaped + "</contact>"), std::string::npos);
  // The entity goes into an attribute and into the contact's text; this catches a place that still
  // writes it raw.
  EXPECT_EQ(open.find(entity), std::string::npos);
  EXPECT_TRUE(presence_test::valid_pidf(open));
  EXPECT_TRUE(presence_test::valid_pidf(pidf_document(PRESENCE_CLOSED, PRESENCE_ONLINE, entity)));
}

TEST(PidfDocument, EveryDocumentIsValidPidf) {
  // Walks the numeric range, so a new state is covered only if its value lies between these two.
  for (int state = PRESENCE_UNKNOWN; state <= PRESENCE_CLOSED; ++state)
    EXPECT_TRUE(presence_test::valid_pidf(pidf_document(PRESENCE_ONLINE, state, kEntity))) << state;
}

}  // namespace
}  // namespace engine
