// NQLItem and the preview panel: a window of the program that shows a file of a transfer, an image read with a
// size limit or else the first 64 KiB as plain text. The file is never handed to another program.
//
// Main thread only. The panel is owned by whoever makes it (the pane).
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QString>

namespace contacts {

// The previewed file.
struct NQLItem {
  QString pPath;
  QString previewItemTitle() const;
};

class SmsPreview : public QStackedWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kTextBytes = 64LL * 1024;
  static constexpr qint64 kImageBytes = 64LL * 1024 * 1024;  // decoded, at 4 bytes a pixel

  explicit SmsPreview(QWidget* parent = nullptr);

  // Preview: takes the file as the item; closes the panel when it is shown, else shows it with the file.
  void Preview(const QString& path);
  const NQLItem& Item() const { return item_; }
  bool ShowsImage() const { return currentWidget() == image_; }
  QString ShownText() const { return text_->toPlainText(); }

 private:
  void load();

  NQLItem item_;
  QLabel* image_;
  QPlainTextEdit* text_;
};

}  // namespace contacts
