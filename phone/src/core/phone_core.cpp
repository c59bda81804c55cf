// PhoneCore: the making, wiring and taking down of the phone core.
#include "phone/phone_core.h"

#include "engine/calls/phone_services.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nspy_detector.h"
#include "phone/ntrace.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"

namespace phone {

PhoneCore::PhoneCore(Services services, Window window) : services_(std::move(services)), window_(window) {
  preferences_ = std::make_unique<NPreferences>(services_.defaults, services_.secrets, services_.main_thread,
                                                services_.application_folder);
  preferences_->initialize();
  const engine::PhoneServices phone_services{services_.main_thread, *preferences_, services_.trace, services_.app_help};
  // The lines and the address book are made later: Connect hands them over.
  manager_ = std::make_unique<NSIP>(*preferences_, services_.defaults, services_.main_thread, phone_services,
                                    NSIP::Seams{.notices = window_.notices});
}

void PhoneCore::Connect(const AddressBook& book) {
  Q_ASSERT(calls_ == nullptr);
  calls_ = std::make_unique<NCalls>(services_.defaults, window_.history, book.history);
  actions_ = std::make_unique<NSIPCallActions>(*manager_, calls_.get(), services_.defaults,
                                               NSIPCallActions::Seams{window_.actions, book.names, nullptr});
  lines_ = std::make_unique<NLines>(LineServices{.manager = actions_.get(),
                                                 .window = window_.lines,
                                                 .daylite = book.daylite,
                                                 .defaults = &services_.defaults,
                                                 .main_thread = &services_.main_thread,
                                                 .now = {}},
                                    calls_.get());
  actions_->SetLines(lines_.get());
  events_ = std::make_unique<NSIPCallEvents>(
      *manager_, *actions_, *lines_, *preferences_, services_.defaults,
      NSIPCallEvents::Seams{window_.events, window_.announcer, window_.notices, book.names});
  // The call events act through the actions, so they are the actions' transfer machine only once made.
  actions_->SetTransferMachine(events_.get());
  manager_->SetSeams(
      NSIP::Seams{lines_.get(), window_.notices, book.contacts, book.presence, book.messages, book.files});
  manager_->SetCallEvents(events_.get());
  NSpyDetector::SetQuestions(book.watcher_questions);
}

PhoneCore::~PhoneCore() {
  // Nothing reaches the parts below the manager, nor the address book, once they start to go.
  manager_->SetCallEvents(nullptr);
  manager_->SetSeams(NSIP::Seams{.notices = window_.notices});
  NSpyDetector::SetQuestions(nullptr);
  // The event thread may wait for the main loop: no work waits while the manager goes.
  services_.main_thread.begin_quit();
}

}  // namespace phone
