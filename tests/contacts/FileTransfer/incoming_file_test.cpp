// Received files in a real folder: unnamed until complete, 0600, never replacing or following what is there (a
// dangling symlink counts as taken), nothing left of a discarded or killed one, and no folder made where there is none.
#include "contacts/FileTransfer/incoming_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "peers/temp_dir.h"

namespace contacts {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file is there.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the text is in the file when this
// returns.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The folder is opened from the path of downloads_, which works because downloads_ is declared
// before folder_ and so is built first.
class IncomingFileTest : public ::testing::Test {
 protected:
  IncomingFileTest() : folder_(DownloadsFolder::Open(QString::fromStdString(downloads_.path().string()))) {}

  // Counts hidden entries too, so a partial file under a temporary name would show up.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(downloads_.path()), {})); }

  peers::TempDir downloads_{"tvx-downloads-"};
  peers::TempDir outside_{"tvx-outside-"};
  std::unique_ptr<DownloadsFolder> folder_;
};

TEST_F(IncomingFileTest, AFileIsNamedOnlyWhenCompleteAndReadableByItsOwnerOnly) {
  ASSERT_NE(folder_, nullptr);
  std::unique_ptr<IncomingFile> file = folder_->MakeFile(QStringLiteral("report.pdf"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Append("first "));
  ASSERT_TRUE(file->Append("second"));
  EXPECT_EQ(file->written(), 12);
  // Twelve bytes are written, yet the folder lists nothing until Finish gives the file its name.
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(file->Finish(QStringLiteral("report.pdf")), QStringLiteral("report.pdf"));
  const fs::path made = downloads_.path() / "report.pdf";
  EXPECT_EQ(contents(made), "first second");
  // Compared for equality, so a single permission bit for the group or for others fails the test.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IncomingFileTest, ADiscardedFileLeavesNothing) {
  std::unique_ptr<IncomingFile> file = folder_->MakeFile(QStringLiteral("report.pdf"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Append("partial"));
  // Destroying the object without calling Finish is how a transfer is discarded.
  file.reset();
  EXPECT_EQ(entries(), 0u);
}

TEST_F(IncomingFileTest, AKilledTransferLeavesNothing) {
  // The block runs in a child process. SIGKILL runs no destructor, so the cleanup cannot depend on
  // one. If the file cannot be made or written, the child does not die by the signal and the test
  // fails.
  EXPECT_EXIT(
      {
        std::unique_ptr<IncomingFile> file = folder_->MakeFile(QStringLiteral("report.pdf"));
        if (file != nullptr && file->Append("partial")) raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(IncomingFileTest, TakenNamesAreSkippedAndNothingIsReplacedOrFollowed) {
  write(downloads_.path() / "report.pdf", "mine");
  const fs::path target = outside_.path() / "target";
  write(target, "outside");
  fs::create_symlink(target, downloads_.path() / "report (2).pdf");
  // A check that follows links would report this name as free, since the link's target does not
  // exist; the link itself has to count.
  fs::create_symlink(outside_.path() / "missing", downloads_.path() / "report (3).pdf");
  // The plain name and numbers 2 and 3 are taken, one by a file and two by links, so 4 is the
  // first free one.
  EXPECT_EQ(folder_->FreeName(QStringLiteral("report.pdf")), QStringLiteral("report (4).pdf"));

  // Taken meanwhile as well: the file takes the next free name when it is complete.
  std::unique_ptr<IncomingFile> file = folder_->MakeFile(QStringLiteral("report.pdf"));
  ASSERT_TRUE(file->Append("received"));
  // Takes the name that was free when asked, after the transfer began, so Finish has to search
  // again and lands on 5.
  write(downloads_.path() / "report (4).pdf", "late");
  EXPECT_EQ(file->Finish(QStringLiteral("report.pdf")), QStringLiteral("report (5).pdf"));
  EXPECT_EQ(contents(downloads_.path() / "report (5).pdf"), "received");
  EXPECT_EQ(contents(downloads_.path() / "report.pdf"), "mine");
  EXPECT_EQ(contents(downloads_.path() / "report (4).pdf"), "late");
  EXPECT_EQ(contents(target), "outside");
  // Writing through the dangling link would have created this file outside the folder.
  EXPECT_FALSE(fs::exists(outside_.path() / "missing"));
}

TEST_F(IncomingFileTest, NoNameIsGivenOnceAllNinetyNineAreTaken) {
  write(downloads_.path() / "a.txt", "");
  // The unnumbered name counts as the first, so numbering starts at 2 and the folder ends up with
  // exactly kMaxNumber entries.
  for (int n = 2; n <= DownloadsFolder::kMaxNumber; ++n)
    write(downloads_.path() / ("a (" + std::to_string(n) + ").txt"), "");
  EXPECT_EQ(folder_->FreeName(QStringLiteral("a.txt")), std::nullopt);
  std::unique_ptr<IncomingFile> file = folder_->MakeFile(QStringLiteral("a.txt"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Append("x"));
  EXPECT_EQ(file->Finish(QStringLiteral("a.txt")), std::nullopt);
  // The count is unchanged, so the file that found no name has left nothing behind.
  EXPECT_EQ(entries(), static_cast<size_t>(DownloadsFolder::kMaxNumber));
}

TEST(DownloadsFolderOpen, AMissingFolderIsNotMade) {
  peers::TempDir home{"tvx-home-"};
  const fs::path missing = home.path() / "Downloads";
  EXPECT_EQ(DownloadsFolder::Open(QString::fromStdString(missing.string())), nullptr);
  EXPECT_FALSE(fs::exists(missing));
  // The same path now exists as an ordinary file, which has to be refused just as a missing folder
  // is.
  write(missing, "a file, not a folder");
  EXPECT_EQ(DownloadsFolder::Open(QString::fromStdString(missing.string())), nullptr);
}

}  // namespace
}  // namespace contacts
