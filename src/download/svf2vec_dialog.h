// "Svf to Vec": turns an SVF file into a vector file with `bit_to_vec -svf
// -vec` on the GUI thread.  Both paths go to the command as words of a list,
// untrimmed, so blanks and brackets stay part of them.  Its size and
// position live in the settings section of its title.
//
// Object names: "svf2vec_dialog"; fields "svf_file", "vec_file"; buttons
// "svf_browse", "vec_browse", "generate", "close"; message boxes
// "svf2vec_message".
#pragma once

#include <QString>
#include <QStringList>

#include "download/download_widgets.h"

class QLineEdit;
class QPushButton;

namespace dl_gui {

// The words of the command for the two field texts, as they stand.
QStringList SvfToVecWords(const QString& svf, const QString& vec);

class SVF2VecDig : public KVWidget {
  Q_OBJECT

 public:
  SVF2VecDig(const QString& title, QWidget* parent = nullptr);
  ~SVF2VecDig() override;

 private slots:
  void BrowseSvfFile();
  void BrowseVecFile();
  void Generate();
  void EnableGen();

 private:
  QLineEdit* svf_ = nullptr;
  QLineEdit* vec_ = nullptr;
  QPushButton* generate_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace dl_gui
