// Shared pieces of several windows: the file-path field with its browse
// button, the find bar above the consoles with its holding toggle button and
// flat close button, the wait dialog's progress step, the process-wide child
// window signal, and the bit, hexadecimal and number text helpers.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;

namespace gui {

class TclPushButton;

class PathWidget : public QLineEdit {
  Q_OBJECT
 public:
  // mode 1: save dialog, any other: open dialog. The directory text has no
  // effect.
  PathWidget(const QStringList& suffixes, const QString& dir, QAbstractButton* browse, int mode,
             QWidget* parent = nullptr);
  // The file dialog's filter, "Bit File(*.bit);;...".
  QString fileFilter() const;
 signals:
  void SendFileName(QString filePath);
  void EndAddFile(QString filePath);
 public slots:
  void getFilePath();
  void filePathChanged(QString txt);

 private:
  QStringList suffixes_;
  int mode_;
};

class StateHoldPushButton : public QPushButton {
  Q_OBJECT
 public:
  StateHoldPushButton(const QString& text, QWidget* parent = nullptr);
 signals:
  void pressedDown(bool isdown);
 private slots:
  void switchButtonState();
};

// A flat close button; null when the id is empty or there is no parent.
TclPushButton* createCloseButton(const QString& id, QWidget* parent);

class SearchWidget : public QWidget {
  Q_OBJECT
 public:
  explicit SearchWidget(QWidget* parent = nullptr);
  QString message() const;
  QLineEdit* findField() const { return field_; }
  StateHoldPushButton* highlightButton() const { return highlight_; }
  QPushButton* downButton() const { return down_; }
  QPushButton* upButton() const { return up_; }
  QCheckBox* matchCaseBox() const { return match_case_; }
  QCheckBox* wholeWordsBox() const { return whole_words_; }
  TclPushButton* closeButton() const { return close_; }
 signals:
  void SigSearchContent(QString cnt, QTextDocument::FindFlags flags = QTextDocument::FindBackward);
  void SetWidgetVisible(bool visible);
  void sigHighlightMatchedWords(QString cnt, QTextDocument::FindFlags flags = QTextDocument::FindBackward);
 public slots:
  void SetCnt(QString text);
  void downSearch();
  void upSearch();
  void slotUnHighlight();
  void slotRefindAndHighlight();
  void setMessage(QString text);
 private slots:
  void SetHidden();
  void slotHighlightPressedDown(bool is_down);

 private:
  QTextDocument::FindFlags highlightFlags() const;
  void emitSearch();
  QLineEdit* field_;
  StateHoldPushButton* highlight_;
  QPushButton* down_;
  QPushButton* up_;
  QCheckBox* match_case_;
  QCheckBox* whole_words_;
  QLabel* message_;
  TclPushButton* close_;
  bool backward_ = true;
};

class DialogWait : public QDialog {
  Q_OBJECT
 public:
  // source: the current progress value; empty: one step per call.
  explicit DialogWait(std::function<int()> source = {}, QWidget* parent = nullptr);
  QProgressBar* bar() const { return bar_; }
  void step() { AddProcess(); }
 private slots:
  void AddProcess();

 private:
  QProgressBar* bar_;
  std::function<int()> source_;
};

class SubWindowManager : public QObject {
  Q_OBJECT
 public:
  static std::shared_ptr<SubWindowManager> instance();
  QStringList names;
 signals:
  void SigCloseOpenedChildWindow(QString object_name);
};

QString binToHex(QString bits);
bool parseHexText(const QString& text, unsigned int& value);
QString hexToBin(const QString& hex);
std::string toStdString(const QString& text);
QString zeroPadNumbers(const QString& text);
QString intToText(int n);

}  // namespace gui

Q_DECLARE_METATYPE(QTextDocument::FindFlags)
