// The "Debug Server Setting" dialog: how the download commands of a main
// window reach the cable (the local USB cable, a hardware server started on
// this workstation, or a remote server), kept in the "Debug Server Setting"
// section of settings.ini and put into effect with connect_cable, which is
// evaluated as separate words so that no typed or stored text is read as
// Tcl.
//
// Automation ids beside the controls' own: the table's delegates
// "ipv4_ipv6_delegate" and "domain_delegate", their cell editors
// "<delegate id>_editor" (registered line edits), so that a typed server
// row is recorded and played as the item delegate wrappers do it.
#pragma once

#include <QItemDelegate>
#include <QStringList>

#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"

class QButtonGroup;

namespace gui {
namespace connect_server {

class ServerEditDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  ServerEditDelegate(QObject* parent, const QString& kind);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  const QString& kind() const { return kind_; }
  // The played end of an editor (tcl_dialog_wrappers.h).
  Q_INVOKABLE void closeDelegatorEditor(ArgsHash args);
  Q_INVOKABLE void commitDelegatorData(ArgsHash args);
 signals:
  void sigEditFinished();
 private:
  QString kind_;
};

class ConnectServer : public TclDialog {
  Q_OBJECT
 public:
  explicit ConnectServer(QWidget* parent = nullptr);

  QString getCableMode() const;
  int showDialog();
  void loadSettings();
  QString currentServerAddress() const;
  // The words of the server command of the checked mode.
  QStringList serverCommandWords() const;
  void connectServer();
  void connectLocalCable();

  // The stored form of one field: "%", "-" and ";" percent-encoded.
  static QString encodeField(const QString& text);
  static QString decodeField(const QString& text);

  bool applied = false;

 public slots:
  void slotOnServerTypeChanged(QString type, int row);
  void slotOnServerTypeChanged(QString type) { slotOnServerTypeChanged(type, -1); }
  void slotApply();
  void slotSave();
  void slotAddServer();
  void slotDeleteServer();
  void slotCheckToEnableApplyButton();
  void slotSelectModeButton();
  void slotAutoConnectServer();
  void slotAutoCloseServer();
  void slotRefreshCableCombo();
  void slotEnableApplyDueToEdit();

 private:
  QString cellText(int row, int column) const;
  QString rowType(int row) const;

  TclRadioButton* local_cable_;
  TclRadioButton* local_host_;
  TclRadioButton* remote_;
  QButtonGroup* modes_;
  TclGroupBox* local_box_;
  TclGroupBox* remote_box_;
  TclComboBox* freq_;
  TclLineEdit* local_port_;
  TclComboBox* cable_;
  TclPushButton* refresh_;
  TclLineEdit* args_;
  TclLineEdit* vpi_port_;
  TclCheckBox* enable_vpi_;
  TclTableWidget* table_;
  TclPushButton* add_;
  TclPushButton* delete_;
  TclPushButton* apply_;
  ServerEditDelegate* ip_delegate_;
  ServerEditDelegate* domain_delegate_;
};

}  // namespace connect_server
}  // namespace gui
