// "PROM File": one flash image made of a target file (.bit or .bin) and data
// files at chosen addresses, written by `create_flash_file` on the GUI
// thread.  "Add Hex Data" asks for one data file and its address, absolute
// or relative to the end of the previous file; each addition is checked
// against the ROM size and the space already used.
//
// The command gets its words as a list: the target, the output and the ROM
// size as they stand, and "-added_file" as a Tcl list of "file:addr"
// elements (lower-case hexadecimal), so a name with a blank stays one
// element; plain names give the plain text "a.bin:40000 b.bin:80000".
//
// The bin-image size of each file (a .bit or Intel HEX file converted
// through a private temporary folder) is taken once and kept while the
// file's size and time stay the same, so Generate converts nothing itself.
//
// Object names: the window "MergeFile"; fields "file_edit", "addr_edit";
// buttons "select_file", "add_file", "delete_file", "save_as", "generate",
// "cancel"; "rom_size_combo", "file_table", the output label "output_file".
// The dialog "hex_data": radio buttons "Absolute address", "Relative
// address"; fields "Addr", "file"; buttons "add_file" ("..."), "ok",
// "cancel".  Message boxes: "merge_target_empty", "merge_added_empty",
// "merge_failed", "merge_fit", "merge_address", "merge_summary",
// "hex_data_empty".
#pragma once

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "download/base_main_window.h"

class QLabel;

namespace cfg {
class DebugMode;
}

namespace gui {
class TclComboBox;
class TclLineEdit;
class TclPushButton;
class TclRadioButton;
class TclTableWidget;
}  // namespace gui

namespace dl_gui {

// One data file of the image and its absolute start address.
struct MergeEntry {
  QString file;
  uint32_t start = 0;
};

// The "-added_file" value: a Tcl list of "file:addr" elements.
QString AddedFileListWord(const std::vector<MergeEntry>& entries);
// The words of the create_flash_file command.
QStringList CreateFlashFileWords(const QString& target, const std::vector<MergeEntry>& entries, const QString& output,
                                 const QString& rom);

// Bin-image sizes of flash-file inputs, each taken once while the file
// stays as it was (same size and modification time).
class BinSizeCache {
 public:
  BinSizeCache();
  ~BinSizeCache();
  // False (size 0) when the file cannot be read or converted; the
  // conversion reports why.
  bool sizeOf(const QString& path, uint32_t& size);
  // How many conversions or reads it has made (not answered from the cache).
  int conversions() const { return conversions_; }

 private:
  struct Entry {
    qint64 file_size = -1;
    QDateTime modified;
    uint32_t bin_size = 0;
  };
  std::unique_ptr<cfg::DebugMode> converter_;
  QMap<QString, Entry> entries_;
  int conversions_ = 0;
};

class HexData : public QWidget {
  Q_OBJECT

 public:
  explicit HexData(QWidget* parent = nullptr);

 signals:
  void SigParameters(QString addr, bool is_absolute_address, QString added_file);

 public slots:
  void On_OkClicked();
  void On_CancelClicked();
  void On_addrEdited(QString str);
  void On_add_fileClicked();

 private:
  gui::TclRadioButton* absolute_ = nullptr;
  gui::TclRadioButton* relative_ = nullptr;
  gui::TclLineEdit* addr_ = nullptr;
  gui::TclLineEdit* file_ = nullptr;
  gui::TclPushButton* browse_ = nullptr;
  gui::TclPushButton* ok_ = nullptr;
  gui::TclPushButton* cancel_ = nullptr;
  bool absolute_flag_ = true;
};

class MergeFile : public BaseWidget {
  Q_OBJECT

 public:
  MergeFile(const QString& text, QWidget* parent = nullptr);
  ~MergeFile() override;

  // For tests and automation: the open dialog, the words of the last
  // Generate, the converter's count.
  HexData* hexDialog() const { return hex_dialog_; }
  QStringList lastCommandWords() const { return last_words_; }
  uint32_t endAddress() const { return end_; }
  const BinSizeCache& sizes() const { return sizes_; }
  // SelectBitFile after its dialog; SaveMergedFile's label.
  void setTargetFile(const QString& name);
  void setOutputFile(const QString& name);

 public slots:
  void SelectBitFile();
  void On_AddFileClicked();
  void On_DeleteFileClicked();
  void On_GenerateClicked();
  void On_CancelClicked();
  void SaveMergedFile();
  void ReceiveDatasFromHexdata(QString addr, bool is_absolute_address, QString added_file);
  void Summary(QString new_file);

 private:
  // The target's image size, 0 when it cannot be had.
  uint32_t targetSize();
  // The rows' start addresses in order from the target's end; false at a
  // row with a missing cell.
  bool rowEntries(std::vector<MergeEntry>& entries, uint32_t& end);

  QLabel* target_label_ = nullptr;
  gui::TclLineEdit* target_ = nullptr;
  QLabel* addr_label_ = nullptr;
  gui::TclLineEdit* addr_ = nullptr;
  gui::TclPushButton* select_ = nullptr;
  QLabel* rom_label_ = nullptr;
  gui::TclComboBox* rom_ = nullptr;
  gui::TclPushButton* add_ = nullptr;
  gui::TclPushButton* delete_ = nullptr;
  gui::TclTableWidget* table_ = nullptr;
  gui::TclPushButton* save_ = nullptr;
  QLabel* output_ = nullptr;
  gui::TclPushButton* generate_ = nullptr;
  gui::TclPushButton* cancel_ = nullptr;
  QPointer<HexData> hex_dialog_;
  uint32_t end_ = 0;
  QString start_dir_;
  BinSizeCache sizes_;
  QStringList last_words_;
};

}  // namespace dl_gui
