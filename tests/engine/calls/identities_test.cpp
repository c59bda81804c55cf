// The identity list: empty in the running program, where its three callers find nothing; and the list operations
// once identities are loaded.
//
// Scenarios: lookups, unload and the subscription-support flag on the empty list; loading (only with user name and
// password), lookups by id, registration id and position, registered-only getters, unloading one and all.
#include "engine/calls/identities.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Exercises the identity list, which is shared by the whole process and reached through free
// functions, so every test empties it before and after itself. A test builds a record with node(),
// hands it over with load(), and then looks it up by the id that load() returned, by registration
// id or by position in the list. The lookups report a miss in different ways: a null pointer, -1
// or 0.
class Identities : public ::testing::Test {
 protected:
  void SetUp() override { jidentity_unload(-1, JIDENTITY_BY_ID); }
  void TearDown() override { jidentity_unload(-1, JIDENTITY_BY_ID); }

  // The status goes into ref, which decides whether an entry counts as registered: 1 for alice
  // does, 0 for bob does not.
  static jidentity node(const std::string& user, const std::string& route, int rid, int status) {
    jidentity node{};
    node.username = user;
    node.userid = user + "-id";
    node.passwd = "secret";
    node.accpwd = "account-secret";
    node.route = route;
    node.registrar = "sip:" + route;
    node.identity = "sip:" + user + "@" + route;
    node.rid = rid;
    node.ref = status;
    node.subscription_support = 1;
    return node;
  }
  // The tests pass temporaries that die with the statement, so later lookups can pass only if the
  // list keeps its own copy.
  static int load(const jidentity& node) { return jidentity_load_ident(&node); }
};

TEST_F(Identities, TheRunningCallersFindNothing) {
  EXPECT_EQ(jidentity_for_user("alice"), nullptr);
  EXPECT_EQ(jidentity_for_user(""), nullptr);
  jidentity_unload(7, JIDENTITY_BY_RID);
  jidentity_set_subscription_support("example.com", 0);
  EXPECT_EQ(jidentity_count(), 0);
  EXPECT_EQ(jidentity_get_subscription_support("example.com"), 0);
  EXPECT_EQ(jidentity_find_registered(JIDENTITY_BY_ID), -1);
  EXPECT_EQ(jidentity_get_route(1, JIDENTITY_BY_POSITION), nullptr);
  // The result is 1 although no entry has registration id 7, so it does not tell whether one was
  // found; the next check shows that none was added.
  EXPECT_EQ(jidentity_set_reg_status(7, 1), 1);
  EXPECT_TRUE(jidentity_get().empty());
}

TEST_F(Identities, LoadedIdentitiesAreFoundByIdRegistrationAndPosition) {
  // Load order sets the positions: alice is 0, bob is 1.
  int alice = load(node("alice", "example.com", 4, 1));
  int bob = load(node("bob", "example.org", -1, 0));
  jidentity no_password = node("carol", "example.net", 5, 1);
  no_password.passwd.clear();
  // A positive result does not prove loading: carol is left out, as the count of 2 shows.
  EXPECT_GT(jidentity_load_ident(&no_password), 0);
  EXPECT_EQ(jidentity_load_ident(nullptr), -1);
  ASSERT_EQ(jidentity_count(), 2);
  EXPECT_EQ(jidentity_count_registered(), 1);

  EXPECT_STREQ(jidentity_get_identity(alice, JIDENTITY_BY_ID), "sip:alice@example.com");
  EXPECT_STREQ(jidentity_get_registrar(1, JIDENTITY_BY_POSITION), "sip:example.org");
  EXPECT_STREQ(jidentity_get_route(4, JIDENTITY_BY_RID), "example.com");
  // Registration id 4 finds alice's route above but not her registrar; the getters do not all take
  // the same keys.
  EXPECT_EQ(jidentity_get_registrar(4, JIDENTITY_BY_RID), nullptr);
  EXPECT_STREQ(jidentity_get_userid(4, JIDENTITY_BY_RID), "alice-id");
  EXPECT_STREQ(jidentity_get_accpwd(alice, JIDENTITY_BY_ID), "account-secret");
  // Bob exists but is not registered, so his user id is withheld, while his registrar was still
  // given by position.
  EXPECT_EQ(jidentity_get_userid(bob, JIDENTITY_BY_ID), nullptr);
  EXPECT_STREQ(jidentity_is_registered(0, JIDENTITY_BY_POSITION), "example.com");
  EXPECT_EQ(jidentity_is_registered(1, JIDENTITY_BY_POSITION), nullptr);

  // The second argument picks the kind of result, here position 1; a last argument of 1 skips
  // unregistered entries, hence -1 next.
  EXPECT_EQ(jidentity_find_id("example.org", JIDENTITY_BY_POSITION, nullptr, 0), 1);
  EXPECT_EQ(jidentity_find_id("example.org", JIDENTITY_BY_ID, nullptr, 1), -1);
  EXPECT_EQ(jidentity_find_id("example.com", JIDENTITY_BY_ID, "alice-id", 1), alice);
  EXPECT_EQ(jidentity_find_registered(JIDENTITY_BY_POSITION), 0);
  EXPECT_EQ(jidentity_for_user("Alice"), nullptr);
  EXPECT_EQ(jidentity_for_user("bob")->id, bob);

  jidentity_set_subscription_support("example.com", 0);
  EXPECT_EQ(jidentity_get_subscription_support("example.com"), 0);
  jidentity_set_subscription_support("example.org", 0);  // not registered: unchanged
  EXPECT_EQ(jidentity_for_user("bob")->subscription_support, 1);

  // The registration id must be set first, because the status call finds bob by that 9.
  EXPECT_EQ(jidentity_set_reg_id(bob, 9, JIDENTITY_BY_ID)->rid, 9);
  jidentity_set_reg_status(9, 1);
  EXPECT_EQ(jidentity_count_registered(), 2);

  jidentity_unload(4, JIDENTITY_BY_RID);
  EXPECT_EQ(jidentity_for_user("alice"), nullptr);
  EXPECT_EQ(jidentity_count(), 1);
  // With JIDENTITY_BY_ID, -1 stands for the whole list.
  jidentity_unload(-1, JIDENTITY_BY_ID);
  EXPECT_EQ(jidentity_count(), 0);
}

TEST_F(Identities, CredentialsNeedEveryArgument) {
  jidentity alice = node("alice", "example.com", 4, 1);
  jidentity_load_ident(&alice);
  EXPECT_EQ(jidentity_add_authentication_info("", "x", "realm"), -1);
  EXPECT_EQ(jidentity_add_authentication_info("alice", "", "realm"), -1);
  EXPECT_EQ(jidentity_add_authentication_info("alice", "x", nullptr), -1);
  // All arguments are filled here; only the user is unknown.
  EXPECT_EQ(jidentity_add_authentication_info("nobody", "x", "realm"), -1);
  // Without a running stack the credentials cannot be handed over, but the realm is kept.
  EXPECT_EQ(jidentity_add_authentication_info("alice", "x", "example-realm"), 0);
  // Reads the list's entry again, since the local alice is not what the call was given.
  EXPECT_EQ(jidentity_for_user("alice")->realm, "example-realm");
}

}  // namespace
}  // namespace engine
