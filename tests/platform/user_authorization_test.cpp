// The user's authentication through real PAM, with a private configuration folder (pam_start_confdir): a service
// that permits, one that denies, one whose module asks a prompt that the user cancels, and a missing service, which
// PAM's private "other" decides.
#include "platform/user_authorization.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <filesystem>

#include "peers/temp_dir.h"

namespace {

class PamConfiguration : public ::testing::Test {
 protected:
  void write_service(const std::string& name, const std::string& lines) {
    QFile file(QString::fromStdString((folder_.path() / name).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines.c_str());
  }
  platform::AuthorizationRequest request(const QString& service) const {
    platform::AuthorizationRequest request;
    request.config_folder = QString::fromStdString(folder_.path().string());
    request.service = service;
    request.ask_password = [this](const QString&) -> std::optional<QString> {
      ++asked_;
      return std::nullopt;
    };
    return request;
  }
  peers::TempDir folder_{"tvx-pam-"};
  mutable int asked_ = 0;
};

TEST_F(PamConfiguration, TheServiceDecides) {
  write_service("permit", "auth required pam_permit.so\naccount required pam_permit.so\n");
  write_service("deny", "auth required pam_deny.so\naccount required pam_permit.so\n");
  write_service("account-denied", "auth required pam_permit.so\naccount required pam_deny.so\n");
  write_service("other", "auth required pam_deny.so\naccount required pam_deny.so\n");
  const struct {
    const char* service;
    bool authorized;
  } cases[] = {
      {"permit", true},
      {"deny", false},
      {"account-denied", false},
      {"not-installed", false},  // PAM's "other" of the folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(platform::IsUserAuthorized(request(QString::fromLatin1(c.service))), c.authorized);
  }
  EXPECT_EQ(asked_, 0);
}

TEST_F(PamConfiguration, TheRightsNameIsTheDefaultService) {
  // PAM looks services up by their lower-case name.
  write_service("com.qelm.pkr.authforuser", "auth required pam_permit.so\naccount required pam_permit.so\n");
  write_service("other", "auth required pam_deny.so\naccount required pam_deny.so\n");
  platform::AuthorizationRequest asked = request(platform::AuthorizationRequest::kRight);
  EXPECT_TRUE(platform::IsUserAuthorized(asked));
  asked.service = platform::AuthorizationRequest().service;
  EXPECT_TRUE(platform::IsUserAuthorized(asked));
}

TEST_F(PamConfiguration, ACancelledPromptIsNo) {
  // pam_unix asks the password of the user; a user PAM cannot find still gets the prompt and is refused.
  write_service("unix", "auth required pam_unix.so\naccount required pam_permit.so\n");
  write_service("other", "auth required pam_deny.so\naccount required pam_deny.so\n");
  platform::AuthorizationRequest asked = request("unix");
  asked.user = QStringLiteral("tvx-no-such-user");
  EXPECT_FALSE(platform::IsUserAuthorized(asked));
}

}  // namespace
