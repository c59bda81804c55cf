/*
 * Builds a manager over the settings store, with recorders in place of the call lines and notices.
 * make_manager starts the store, writes the accounts and only then creates the manager, which gets
 * pointers to members of the fixture; the destructor therefore lets the manager go first.
 */
#include "nsip_fixture.h"

#include <gtest/gtest.h>

#include "requests/stack_lock.h"

namespace phone_test {

RecordedLines::RecordedLines() {
  for (int i = 1; i < 6; ++i) lines[i].call_id = -1;
}

QList<phone::CallLine*> RecordedLines::lineArray() {
  QList<phone::CallLine*> all;
  for (RecordedLine& line : lines) all.append(&line);
  return all;
}

void RecordedLines::RegisteringStartedNotification(const phone::ServerPtr& server, int waiting) {
  registering.append({server, waiting});
}

NsipFixture::NsipFixture() = default;

NsipFixture::~NsipFixture() {
  // The event thread may wait for the main loop: let no work wait while the manager and its phone go.
  main_thread_->begin_quit();
  manager_.reset();
}

phone::NSIP& NsipFixture::make_manager(const QVariantList& accounts,
                                       std::shared_ptr<const platform::SecretStore> secrets) {
  phone::NPreferences& store = start(std::move(secrets));
  if (!accounts.isEmpty()) store_accounts(accounts);
  const engine::PhoneServices services{*main_thread_, store, trace_, app_help_};
  // The optional seams are read here, so a test has to set them before this call.
  manager_ = std::make_unique<phone::NSIP>(
      store, *defaults_, *main_thread_, services,
      phone::NSIP::Seams{&lines_, &notices_, contacts_, book_seam_, messages_seam_, files_seam_});
  return *manager_;
}

void NsipFixture::announce_loopback() {
  // The option is changed under the stack's lock because the event thread may already be running.
  phone::StackLock lock(phone::StackLock::kRequestTries);
  ASSERT_TRUE(lock.held());
  ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
}

}  // namespace phone_test
