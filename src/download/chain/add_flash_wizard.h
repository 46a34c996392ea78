// The flash definition wizard "Add Flash Wizard": one SPI NOR flash record
// (vendor, device, IDs, size, maximum times, quad enable) handed to the
// flash database's AddUserFlash, which stores it in config/user_flash.json.
// A name that the database already holds, built in or added by a user, is
// refused before anything is written.
//
// Automation ids: "Add Flash Wizard" (window), "vendor_edit" "device_edit"
// "manufacture_id" "device_id" "volume" "page_program" "chip_erase"
// "sector_erase_4k" "sector_erase_32k" "sector_erase_64k" "qe_command"
// "qe_data" "qe_delay" "&Save" "&Cancel"; the refusal box "add_flash_error".
#pragma once

#include <QWidget>
#include <memory>

#include "gui/tcl_windows.h"

struct FlashInfo;
class QDoubleSpinBox;
class QSpinBox;

namespace gui {
class TclLineEdit;
class TclPushButton;
}  // namespace gui

namespace dl_gui {

class HexSpinBox;

class AddFlashWizard : public gui::TclWidget {
  Q_OBJECT
 public:
  explicit AddFlashWizard(QWidget* parent = nullptr);
  ~AddFlashWizard() override;

  // The refusal text of the last Save, empty after a stored one.
  QString lastError() const { return last_error_; }

 public slots:
  void slotSaveButtonClicked();
  void slotCancelButtonClicked();
  void slotEnableSaveButton();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<FlashInfo> info_;
  gui::TclLineEdit* vendor_ = nullptr;
  gui::TclLineEdit* device_ = nullptr;
  HexSpinBox* manufacture_id_ = nullptr;
  HexSpinBox* device_id_ = nullptr;
  QSpinBox* volume_ = nullptr;
  QDoubleSpinBox* page_program_ = nullptr;
  QDoubleSpinBox* chip_erase_ = nullptr;
  QDoubleSpinBox* se4k_ = nullptr;
  QDoubleSpinBox* se32k_ = nullptr;
  QDoubleSpinBox* se64k_ = nullptr;
  HexSpinBox* qe_command_ = nullptr;
  gui::TclLineEdit* qe_data_ = nullptr;
  QDoubleSpinBox* qe_delay_ = nullptr;
  gui::TclPushButton* save_ = nullptr;
  gui::TclPushButton* cancel_ = nullptr;
  QString last_error_;
};

// True when the database holds a device of that name (letter case ignored),
// under any vendor.
bool FlashDeviceKnown(const std::string& device);

}  // namespace dl_gui
