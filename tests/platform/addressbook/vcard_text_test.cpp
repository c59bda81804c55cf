// The store's reading and writing rules on vCard texts: labels both ways, the person's fields, the bad-input
// rules and the photo rules, and a write that keeps what it does not own.
#include "platform/addressbook/vcard_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

using addressbook::NumberLabel;
using addressbook::PersonRecord;
using addressbook::ReadVCard;
using addressbook::WriteVCard;

// Checks the vCard rules on texts in memory, with no address book service involved. Card() wraps
// property lines into a whole card for ReadVCard, and the writing tests pass the result of
// WriteVCard back through ReadVCard to compare. WarningCount stands in for the Qt message handler
// to show how many lines a bad card logs. Writing takes the stored card as well, so the tests can
// tell replaced properties from those carried over.
QByteArray Card(const QByteArray& lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:test-1\r\n" + lines + "END:VCARD\r\n";
}

// Counts the warnings logged while it lives.
class WarningCount {
 public:
  WarningCount() : previous_(qInstallMessageHandler(&Count)) { count_ = 0; }
  // The earlier handler has to come back even when an ASSERT leaves the test early, hence the
  // destructor.
  ~WarningCount() { qInstallMessageHandler(previous_); }
  WarningCount(const WarningCount&) = delete;
  WarningCount& operator=(const WarningCount&) = delete;
  int count() const { return count_; }

 private:
  static void Count(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++count_;
  }
  // Static because the handler is a plain function without an object. Each new WarningCount sets
  // it to 0, so two alive at once would spoil each other's count.
  static inline int count_ = 0;
  QtMessageHandler previous_;
};

QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format is named because a buffer has no file extension to take it from.
  image.save(&buffer, "PNG");
  return bytes;
}

// Types count in combination: HOME alone is a home number, HOME with FAX a home fax. VOICE alone,
// an unknown type or no type at all falls to kOther, and the case of letters does not matter.
TEST(VCardLabels, TelTypesReadAsTheirLabels) {
  const struct {
    const char* line;
    NumberLabel label;
  } cases[] = {{"TEL;TYPE=WORK,VOICE:1", NumberLabel::kWork},
               {"TEL;TYPE=HOME,VOICE:1", NumberLabel::kHome},
               {"TEL;TYPE=CELL:1", NumberLabel::kMobile},
               {"TEL;TYPE=PREF:1", NumberLabel::kMain},
               {"TEL;TYPE=HOME,FAX:1", NumberLabel::kHomeFax},
               {"TEL;TYPE=WORK,FAX:1", NumberLabel::kWorkFax},
               {"TEL;TYPE=PAGER:1", NumberLabel::kPager},
               {"TEL;TYPE=VOICE:1", NumberLabel::kOther},
               {"TEL;TYPE=X-EVOLUTION-CALLBACK:1", NumberLabel::kOther},
               {"TEL:1", NumberLabel::kOther},
               {"tel;type=cell:1", NumberLabel::kMobile},
               {"X-SIP:sip:bob@example.org", NumberLabel::kSip}};
  for (const auto& c : cases) {
    const PersonRecord person = ReadVCard(Card(QByteArray(c.line) + "\r\n"));
    // Stops here when no number was read, as the next line takes the first one.
    ASSERT_EQ(person.numbers.size(), 1) << c.line;
    EXPECT_EQ(person.numbers[0].label, c.label) << c.line;
  }
}

TEST(VCardLabels, EveryLabelWrittenReadsBackAsItselfInOrder) {
  PersonRecord person;
  const NumberLabel labels[] = {NumberLabel::kWork,  NumberLabel::kHome,    NumberLabel::kMobile,
                                NumberLabel::kMain,  NumberLabel::kHomeFax, NumberLabel::kWorkFax,
                                NumberLabel::kPager, NumberLabel::kOther,   NumberLabel::kSip};
  int n = 0;
  // The values run from +490 to +498, so a number that changed its place or label is noticed by
  // the comparison.
  for (const NumberLabel label : labels) person.numbers.append({QString("+49%1").arg(n++), label});
  const PersonRecord back = ReadVCard(WriteVCard(person, false, {}));
  EXPECT_EQ(back.numbers, person.numbers);
}

TEST(VCardPerson, FieldsReadAsThePhoneShowsThem) {
  // Several rules in one card: only the first part of ORG is taken, PREF picks the preferred
  // address without reordering the list, and the first X-FACEBOOK link wins while the plain URL is
  // ignored. The four category entries come down to two, as the empty one and the repeated one are
  // dropped.
  const PersonRecord person = ReadVCard(
      Card("N:Zed;Anna;;;\r\nNICKNAME:Annie\r\nORG:Acme;Sales\r\nEMAIL;TYPE=WORK:a@work.example\r\n"
           "EMAIL;TYPE=HOME,PREF:a@home.example\r\nURL:http://anna.example\r\nURL;TYPE=X-FACEBOOK:http://fb/1\r\n"
           "URL;TYPE=X-FACEBOOK:http://fb/2\r\nCATEGORIES:Work\\, London,Friends,,Work\\, London\r\n"
           "TEL;TYPE=CELL:+491\r\n"));
  EXPECT_EQ(person.uid, "test-1");
  EXPECT_EQ(person.first_name, "Anna");
  EXPECT_EQ(person.last_name, "Zed");
  EXPECT_EQ(person.nickname, "Annie");
  EXPECT_EQ(person.organization, "Acme");
  EXPECT_FALSE(person.company);
  EXPECT_EQ(person.emails, QStringList({"a@work.example", "a@home.example"}));
  EXPECT_EQ(person.preferred_email, "a@home.example");
  EXPECT_EQ(person.facebook, "http://fb/1");
  EXPECT_EQ(person.categories, QStringList({"Work, London", "Friends"}));
}

TEST(VCardPerson, CompaniesAndNamelessPersons) {
  EXPECT_TRUE(ReadVCard(Card("KIND:org\r\nORG:Acme\r\n")).company);
  EXPECT_TRUE(ReadVCard(Card("X-ABShowAs:COMPANY\r\nORG:Acme\r\n")).company);
  const PersonRecord nameless = ReadVCard(Card("TEL:1\r\n"));
  // Null and not just empty: a missing property stays distinguishable from one with an empty
  // value.
  EXPECT_TRUE(nameless.first_name.isNull());
  EXPECT_TRUE(nameless.last_name.isNull());
  EXPECT_TRUE(nameless.organization.isNull());
  EXPECT_TRUE(ReadVCard(Card("")).emails.isEmpty());
}

TEST(VCardBadInput, TextIsMadeValidAndStoredAsItIs) {
  // The literal is broken after \xff because the following d is a hex digit and would become part
  // of the escape.
  const PersonRecord person =
      ReadVCard(Card("N:Ze\xff"
                     "d;An\x1bna;;;\r\nTEL:12\xc3\r\n"));
  // A byte that is not UTF-8 becomes one U+FFFD and the text around it stays. The control
  // character in the first name is kept when reading.
  EXPECT_EQ(person.last_name, QString("Ze") + QChar(0xFFFD) + "d");
  EXPECT_EQ(person.first_name, QString("An\x1b"
                                       "na"));
  // \xc3 opens a two-byte character that the end of the line cuts off, so it is replaced too.
  EXPECT_EQ(person.numbers.value(0).value, QString("12") + QChar(0xFFFD));
}

TEST(VCardBadInput, NumbersPastTheHundredthOrOverLongAreDroppedWithOneLine) {
  // The over-long number stands first to show that it takes none of the hundred places: of the 101
  // that follow, "0" to "99" stay and "100" is dropped. Both kinds of loss share one warning.
  QByteArray lines = "TEL:" + QByteArray(257, '1') + "\r\n";
  for (int i = 0; i < 101; ++i) lines += "TEL:" + QByteArray::number(i) + "\r\n";
  const WarningCount warnings;
  const PersonRecord person = ReadVCard(Card(lines));
  ASSERT_EQ(person.numbers.size(), 100);
  EXPECT_EQ(person.numbers.first().value, "0");
  EXPECT_EQ(person.numbers.last().value, "99");
  EXPECT_EQ(warnings.count(), 1);
  // 256 characters is the longest number still taken.
  EXPECT_EQ(ReadVCard(Card("TEL:" + QByteArray(256, '2') + "\r\n")).numbers.size(), 1);
}

TEST(VCardBadInput, CategoriesEmptyOrOver255BytesAreNoGroup) {
  const PersonRecord person =
      ReadVCard(Card("CATEGORIES:," + QByteArray(256, 'g') + "," + QByteArray(255, 'h') + "\r\n"));
  // Of the three entries, the empty one and the 256-byte one go, and the one of exactly 255 bytes
  // stays.
  EXPECT_EQ(person.categories, QStringList({QString(255, 'h')}));
}

TEST(VCardPhoto, PicturesByTheRules) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString small = folder.filePath("small.png");
  const QString large = folder.filePath("large.png");
  const QString fifo = folder.filePath("fifo");
  {
    // The inner block closes both files, so their bytes are on disk before any card refers to
    // them.
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Png(48, 32));
    QFile big(large);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The file begins with a picture that decodes, so it is the size added below that gets it
    // refused.
    big.write(Png(4, 4));
    big.write(QByteArray(20 * 1024 * 1024, '\0'));
  }
  // Opening a pipe for reading blocks while nobody writes to it, so a reader that does not check
  // the kind of file would hang here.
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const QByteArray inline_png = Png(96, 96).toBase64();
  const struct {
    QByteArray photo;
    bool shown;
  } cases[] = {{"PHOTO;ENCODING=b;TYPE=PNG:" + inline_png, true},
               {"PHOTO;VALUE=uri:file://" + small.toUtf8(), true},
               {"PHOTO;VALUE=uri:http://example.org/anna.png", false},
               {"PHOTO;VALUE=uri:file://" + large.toUtf8(), false},
               {"PHOTO;VALUE=uri:file://" + fifo.toUtf8(), false},
               {"PHOTO;VALUE=uri:file://" + folder.filePath("missing.png").toUtf8(), false},
               {"PHOTO;ENCODING=b;TYPE=PNG:" + QByteArray("not a picture").toBase64(), false}};
  for (const auto& c : cases) {
    // Made anew for each case, so every count starts at 0.
    const WarningCount warnings;
    const PersonRecord person = ReadVCard(Card(c.photo + "\r\n"));
    EXPECT_EQ(!person.photo.isNull(), c.shown) << c.photo.left(60).constData();
    // A refused picture costs exactly one warning and leaves the photo null; an accepted one logs
    // nothing.
    EXPECT_EQ(warnings.count(), c.shown ? 0 : 1) << c.photo.left(60).constData();
  }
}

TEST(VCardWrite, KeepsWhatItDoesNotOwnAndTheNumbersThatStay) {
  const QByteArray stored = Card(
      "N:Zed;Anna;;;\r\nFN:Anna Zed\r\nADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE\r\nNOTE:met at the fair\r\n"
      "URL;TYPE=X-FACEBOOK:http://fb/old\r\nURL:http://anna.example\r\n"
      "TEL;X-EVOLUTION-E164=12345,\"+49\";TYPE=CELL:+4912345\r\nTEL;TYPE=WORK,VOICE:+4930111\r\n"
      "CATEGORIES:Work\r\n");
  // Starting from the read card means that only the fields set below differ from what is stored.
  PersonRecord edit = ReadVCard(stored);
  // The bell character here and the tab in the second number must be gone after writing, although
  // reading would keep such characters.
  edit.first_name = "Anna\x07 Maria";
  edit.numbers = {{"+4912345", NumberLabel::kMobile}, {"+4930222\t", NumberLabel::kHome}};
  edit.facebook = "http://fb/new";
  edit.categories = {"Work, London"};
  const QByteArray written = WriteVCard(edit, false, stored);
  EXPECT_TRUE(written.contains("ADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE")) << written.constData();
  EXPECT_TRUE(written.contains("NOTE:met at the fair"));
  EXPECT_TRUE(written.contains("URL:http://anna.example"));
  EXPECT_FALSE(written.contains("http://fb/old"));
  // The mobile number is unchanged in value and label, so its old line stays with a parameter that
  // PersonRecord does not hold.
  EXPECT_TRUE(written.contains("X-EVOLUTION-E164=12345"));
  // The work number is missing from the edited list, so its line is removed.
  EXPECT_FALSE(written.contains("+4930111"));
  const PersonRecord back = ReadVCard(written);
  EXPECT_EQ(back.first_name, "Anna Maria");
  EXPECT_EQ(back.numbers,
            QList<addressbook::PersonNumber>({{"+4912345", NumberLabel::kMobile}, {"+4930222", NumberLabel::kHome}}));
  EXPECT_EQ(back.facebook, "http://fb/new");
  EXPECT_EQ(back.categories, QStringList({"Work, London"}));
  // FN is made again from the new names and does not keep the stored "Anna Zed".
  EXPECT_TRUE(written.contains("FN:Anna Maria Zed"));
}

TEST(VCardWrite, PicturesAreWrittenAsPng) {
  PersonRecord person;
  person.photo = QImage(Png(30, 20).isEmpty() ? QImage() : QImage::fromData(Png(30, 20)));
  const QByteArray written = WriteVCard(person, true, {});
  // Upper-cased first, because the encoding may be written as b or B.
  EXPECT_TRUE(written.toUpper().contains("PHOTO;TYPE=PNG;ENCODING=B")) << written.left(200).constData();
  EXPECT_EQ(ReadVCard(written).photo.size(), QSize(30, 20));
}

}  // namespace
