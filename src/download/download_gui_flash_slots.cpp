// The download window's flash tool slots: the flash erase on the worker,
// the flash-file merge tool, the OTP question of a bitstream and the
// golden-lock box of a golden address.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "config/flash/flash_queries.h"
#include "download/download_gui.h"
#include "download/download_widgets.h"
#include "download/erase_flash.h"
#include "download/merge_file_dialog.h"
#include "gui/nested_loops.h"
#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/product.h"

namespace dl_gui {

void DownloadGui::EraseFlash() {
  if (!idle_ || jobRunning()) return;  // one job of this window at a time
  const QString name = deviceName();
  // The cable box's stand-in texts name no device to erase.
  if (name.isEmpty() || name == QLatin1String("No hardware") || name == QLatin1String("USB cable is connected") ||
      name == QLatin1String("Unknown cable")) {
    gui::TclMessageBox::warning(
        QStringLiteral("erase_no_device"), this, tr("WARNING"),
        QStringLiteral("Device not found!Please check whether the FPGA JTAG circuit is normal,whether the FPGA power "
                       "supply is normal,or whether the JTAG downloader is properly connected."));
    return;
  }
  const QString title = QString::fromStdString(GetCompanyName() + " " + GetProductShortName());
  if (gui::TclMessageBox::showMessage(QStringLiteral("erase_confirm"), this, QMessageBox::Question, title,
                                      tr("Are you sure to erase the flash?"), QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::Yes) != QMessageBox::Yes)
    return;
  const int cable = runState().cable;
  const EraseFlashJob job = MakeEraseFlashJob(name, cable);
  last_command_ = job.command;
  startJob(gui::DownloadJob::kEraseFlash, job.command, job.poll_ms);
  status_label_->setText(QStringLiteral("Erasing flash ..."));
  refresh_->setEnabled(false);
  run_->setEnabled(false);  // until the result is in
  status_icon_->setPixmap(QPixmap(QStringLiteral(":/img/lab.png")));
  // The cable stays the job's until its result is in.
  debugServerButton()->setEnabled(false);
  chain_button_->setEnabled(false);
  idle_ = false;
}

void DownloadGui::MergeBitsFile() {
  delete merge_file_;
  merge_file_ = new MergeFile(texts_[1], nullptr);
  gui::setOwnerWindow(merge_file_, this);
  connect(merge_file_, &QObject::destroyed, this, &DownloadGui::On_MergeBitsFileClosed);
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->availableGeometry() : QRect();
  if (g.width() < merge_file_->width() || g.height() < merge_file_->height())
    merge_file_->showMaximized();
  else
    merge_file_->showNormal();
  centerOnCursorScreen(merge_file_);
}

void DownloadGui::On_MergeBitsFileClosed() { merge_file_ = nullptr; }

int DownloadGui::ToskCheckAttrOpt(QString file_name) {
  if (!FlashCodeSetsOtp(file_name)) return -1;
  return gui::TclMessageBox::showMessage(QStringLiteral("otp_confirm"), this, QMessageBox::Critical, tr("CRITICAL"),
                                         tr("OTP setting is unrecoverable,continue?"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
}

void DownloadGui::OnTr6Tr7StartAddressChanged(QString val) {
  unsigned int address = 0;
  if (!gui::parseHexText(val, address)) address = 0;
  const bool ok = CheckGoldenAddrForFile(gui::toStdString(deviceName()), address, std::string());
  golden_lock_->setChecked(false);
  golden_lock_->setEnabled(ok);
}

}  // namespace dl_gui
