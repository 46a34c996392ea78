// Qt strings and standard strings of the windows, UTF-8 both ways, every
// character kept (a NUL too).  The short names read well where a window
// hands its texts to the command layer and back:
//
//   words.push_back(S(file_edit_->text()));
//   label_->setText(Q(state.device));
#pragma once

#include <QString>
#include <string>

namespace gui {

inline std::string S(const QString& text) { return text.toStdString(); }
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace gui
