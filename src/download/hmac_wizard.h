// "Hmac Wizard": a small top-level window that names a bitstream, an HMAC
// key file and an output file, checks that the bitstream was built for the
// NW2A400 die and runs `hmac_bit` on the GUI thread.  The command gets its
// words as a list, so any character of a path stays part of that path; the
// wizard never opens the key file.
//
// Object names: the wizard "hmac_wizard"; fields "hmac_input", "hmac_key",
// "hmac_output"; buttons "hmac_input_browse", "hmac_key_browse",
// "hmac_output_browse", "hmac_ok", "hmac_cancel"; its message boxes
// "hmac_message".
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace dl_gui {

// The words of the command the wizard runs for (trimmed) paths.
QStringList HmacBitWords(const QString& input, const QString& output, const QString& key_file);
// A saved name completed with the extension of the chosen filter when it
// lacks it (extension test without letter case); "All(*.*)" keeps it.
QString CompleteHmacOutputName(const QString& name, const QString& selected_filter);

class HmacWizard : public QWidget {
  Q_OBJECT

 public:
  explicit HmacWizard(QWidget* parent = nullptr);
  ~HmacWizard() override;

 private slots:
  void OnOkButtonClicked();
  void OnCancelButtonClicked();
  void OnInputBrowserButtonClicked();
  void OnOutputBrowserButtonClicked();
  void OnKeyFileBrowserButtonClicked();

 private:
  void warn(const QString& text);

  QLineEdit* input_ = nullptr;
  QLineEdit* key_ = nullptr;
  QLineEdit* output_ = nullptr;
};

}  // namespace dl_gui
