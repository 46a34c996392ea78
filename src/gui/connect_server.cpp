/*
 * A dialog that chooses how the cable is reached: directly, through a server on this host, or
 * through a remote server picked from a table. The widgets themselves hold the settings:
 * loadSettings fills them from the ini section, slotSave writes them back, and serverCommandWords
 * turns them into a connect_cable command that is run through the Tcl interpreter. Each table row
 * has a kind, IP or domain, which selects the delegate that edits and validates its cells. The
 * Apply button follows the chosen mode and the current row. Constructing the dialog already loads
 * the settings and connects with them.
 */
#include "gui/connect_server.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "config/svf/host_settings.h"
#include "gui/icons.h"
#include "gui/ini_settings.h"
#include "gui/tcl_dialog_wrappers.h"
#include "ui/interp.h"

namespace gui {
namespace connect_server {

namespace {

const QString kSection = QStringLiteral("Debug Server Setting");
// The most server rows taken from the stored list: each row is a row of
// widgets, and a damaged list of a million "----;" entries would otherwise
// keep the dialog from opening.
constexpr int kMaxServerRows = 1000;
// The three mode names serve as button text, object name and stored "Cable Mode" value at once. A
// changed name no longer matches a saved file, and loadSettings takes a mode it does not know as
// remote.
const QString kLocalCable = QStringLiteral("KV-LINK");
const QString kLocalHost = QStringLiteral("KV-LINK-FT(Local Host)");
const QString kRemote = QStringLiteral("KV-LINK-FT(Remote)");
// The two kinds are the entries of a row's combo, are stored with the row and are compared as
// text, so these must stay the same everywhere.
const QString kIpKind = QStringLiteral("IPv4/IPv6");
const QString kDomainKind = QStringLiteral("Domain");

// The numbers follow the order of the table's header labels.
enum Column { kType = 0, kName = 1, kAddress = 2, kPort = 3 };

// Accepts 1 to 65535 without leading zeros. The five-digit range is cut into pieces, so 65535
// matches the last alternative and 65536 matches none.
const char* const kPortPattern =
    "^(?:[1-9]|[1-9]\\d{1,3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$";
const char* const kIpPattern =
    "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$|^(([0-"
    "9a-fA-F]{1,4}):){0,7}(:[0-9a-fA-F]{1,4}){0,7}$";
// Labels of 1 to 63 letters, digits or hyphens, joined by dots. A colon does not match, so a port
// cannot be typed behind the domain.
const char* const kDomainPattern = "^[a-zA-Z0-9-]{1,63}(\\.[a-zA-Z0-9-]{1,63})*$";

QRegExpValidator* Validator(const char* pattern, QObject* parent) {
  // The parent is the field the validator belongs to, so it is deleted together with that editor.
  return new QRegExpValidator(QRegExp(QString::fromUtf8(pattern)), parent);
}

int Eval(const std::vector<std::string>& words) { return EvalTclWords(words); }

}  // namespace

// ---- ServerEditDelegate ---------------------------------------------------------

ServerEditDelegate::ServerEditDelegate(QObject* parent, const QString& kind) : QItemDelegate(parent), kind_(kind) {
  // A queued connection has to store its arguments and needs their types known to Qt; the dialog
  // connects commitData that way.
  qRegisterMetaType<QWidget*>("QWidget*");
  qRegisterMetaType<QAbstractItemDelegate::EndEditHint>("QAbstractItemDelegate::EndEditHint");
  // The name has to differ between the two delegates: scripts find the delegate by it, and
  // createEditor builds the editor's id from it.
  setObjectName(kind == kIpKind ? QStringLiteral("ipv4_ipv6_delegate") : QStringLiteral("domain_delegate"));
  GuiCmdManager::registerObject(this);
  connect(this, &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) { recordDelegateClose(this, editor, hint); });
  connect(this, &QAbstractItemDelegate::commitData, this, [this](QWidget* editor) { recordDelegateCommit(this, editor); });
}

void ServerEditDelegate::closeDelegatorEditor(ArgsHash args) { playCloseDelegatorEditor(this, args); }
void ServerEditDelegate::commitDelegatorData(ArgsHash args) { playCommitDelegatorData(this, args); }

// Each editor is a registered line edit, so that the typed text is recorded
// and a played line finds the open editor.
QWidget* ServerEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The id depends on the delegate and not on the cell, so an editor in any IP row is
  // "ipv4_ipv6_delegate_editor".
  const QString id = objectName() + QStringLiteral("_editor");
  switch (index.column()) {
    case kName:
      // A name has no validator and does not send sigEditFinished; the Apply rule is still checked
      // again through the dialog's queued commitData connection.
      return new TclLineEdit(id, parent);
    case kAddress: {
      auto* e = new TclLineEdit(id, parent);
      e->setPlaceholderText(kind_);
      e->setValidator(Validator(kind_ == kIpKind ? kIpPattern : kDomainPattern, e));
      // With a validator set, pressing Return in a line edit sends editingFinished only when the
      // text is acceptable.
      connect(e, &QLineEdit::editingFinished, this, &ServerEditDelegate::sigEditFinished);
      return e;
    }
    case kPort: {
      auto* e = new TclLineEdit(id, parent);
      e->setEnabled(true);
      e->setPlaceholderText(QStringLiteral("1-65535"));
      e->setValidator(Validator(kPortPattern, e));
      connect(e, &QLineEdit::editingFinished, this, &ServerEditDelegate::sigEditFinished);
      return e;
    }
    default:
      // The type column holds a combo box as its cell widget, so the view is given no editor for
      // it.
      return nullptr;
  }
}

// ---- ConnectServer --------------------------------------------------------------

ConnectServer::ConnectServer(QWidget* parent) : TclDialog(QStringLiteral("Debug Server Setting"), parent) {
  setWindowTitle(QStringLiteral("Debug Server Setting"));
  local_cable_ = new TclRadioButton(kLocalCable, kLocalCable, this);
  local_host_ = new TclRadioButton(kLocalHost, kLocalHost, this);
  remote_ = new TclRadioButton(kRemote, kRemote, this);
  modes_ = new QButtonGroup(this);
  modes_->setExclusive(true);
  modes_->addButton(local_cable_, 0);
  modes_->addButton(local_host_, 1);
  modes_->addButton(remote_, 2);
  local_box_ = new TclGroupBox(QStringLiteral("Local Host"), QStringLiteral("Local Host"), this);
  remote_box_ = new TclGroupBox(QStringLiteral("Remote"), QStringLiteral("Remote"), this);
  freq_ = new TclComboBox(QStringLiteral("JTAG CLK Freq"), local_box_);
  freq_->addItems({"1MHz", "2MHz", "3MHz", "4MHz", "5MHz", "6MHz", "10MHz", "12MHz", "15MHz"});
  // Index 7 is "12MHz", which stays the choice when the settings hold no frequency.
  freq_->setCurrentIndex(7);
  local_port_ = new TclLineEdit(QStringLiteral("Local Port"), QStringLiteral("5555"), local_box_);
  local_port_->setValidator(Validator(kPortPattern, local_port_));
  local_port_->setPlaceholderText(QStringLiteral("1-65535"));
  cable_ = new TclComboBox(QStringLiteral("Cable Select"), local_box_);
  refresh_ = new TclPushButton(QStringLiteral("Refresh"), getToolIcon(59), QStringLiteral("Refresh"), local_box_);
  // The cable list has to be filled before loadSettings, which selects the stored cable by its
  // text. No connection exists yet, so filling it does not touch the Apply button.
  slotRefreshCableCombo();
  args_ = new TclLineEdit(QStringLiteral("Args"), local_box_);
  args_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  vpi_port_ = new TclLineEdit(QStringLiteral("VPI Port"), local_box_);
  enable_vpi_ = new TclCheckBox(QStringLiteral("Enable VPI"), local_box_);
  enable_vpi_->setToolTip(QStringLiteral("Enable/Disable VPI"));
  enable_vpi_->setChecked(true);
  add_ = new TclPushButton(QStringLiteral("Add_button"), getToolIcon(64), QString(), remote_box_);
  delete_ = new TclPushButton(QStringLiteral("Delete_button"), getToolIcon(65), QString(), remote_box_);
  table_ = new TclTableWidget(QStringLiteral("debug_server_table"), 0, 4, remote_box_);
  table_->setHorizontalHeaderLabels({"Server Type", "Server Name", "IP/Domain", "Server Port"});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setMinimumHeight(140);
  apply_ = new TclPushButton(QStringLiteral("Apply_and_Close"), QStringLiteral("Apply and Close"), this);
  // One delegate of each kind serves all rows of that kind. A view does not own its delegates, so
  // the dialog is their parent.
  ip_delegate_ = new ServerEditDelegate(this, kIpKind);
  domain_delegate_ = new ServerEditDelegate(this, kDomainKind);

  // Layout.
  auto* layout = new QVBoxLayout(this);
  auto* mode_box = new QGroupBox(QStringLiteral("Mode Select"), this);
  auto* mode_row = new QHBoxLayout(mode_box);
  mode_row->addWidget(local_cable_);
  mode_row->addWidget(local_host_);
  mode_row->addWidget(remote_);
  layout->addWidget(mode_box);
  auto* holder = new QGroupBox(this);
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  holder_layout->addWidget(local_box_);
  holder_layout->addWidget(remote_box_);
  layout->addWidget(holder);
  layout->addSpacing(10);
  auto* apply_row = new QHBoxLayout;
  apply_row->addStretch();
  apply_row->addWidget(apply_);
  layout->addLayout(apply_row);
  auto* grid = new QGridLayout(local_box_);
  auto label = [this](const QString& text) {
    auto* l = new QLabel(text, local_box_);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  grid->addWidget(label(QStringLiteral("Local Port")), 0, 0);
  grid->addWidget(local_port_, 0, 1);
  grid->addWidget(label(QStringLiteral("JTAG CLK Freq")), 0, 2);
  grid->addWidget(freq_, 0, 3);
  grid->addWidget(label(QStringLiteral("Cable Select")), 0, 4);
  grid->addWidget(cable_, 0, 5);
  grid->addWidget(refresh_, 0, 7);
  grid->addWidget(label(QStringLiteral("VPI Port")), 1, 0);
  auto* vpi_row = new QHBoxLayout;
  vpi_row->setContentsMargins(0, 0, 0, 0);
  vpi_row->addWidget(vpi_port_);
  vpi_row->addWidget(enable_vpi_);
  grid->addLayout(vpi_row, 1, 1);
  grid->addWidget(label(QStringLiteral("Args")), 1, 2);
  // Spans columns 3 to 5, so the field reaches across below the frequency, the cable label and the
  // cable combo.
  grid->addWidget(args_, 1, 3, 1, 3);
  grid->setColumnStretch(3, 1);
  auto* remote_layout = new QHBoxLayout(remote_box_);
  remote_layout->addWidget(table_);
  auto* side = new QVBoxLayout;
  side->addWidget(add_);
  side->addWidget(delete_);
  side->addStretch();
  remote_layout->addLayout(side);

  // Connections.
  connect(freq_, &QComboBox::currentTextChanged, apply_, [this] { apply_->setEnabled(true); });
  connect(ip_delegate_, &ServerEditDelegate::sigEditFinished, this, &ConnectServer::slotCheckToEnableApplyButton);
  connect(domain_delegate_, &ServerEditDelegate::sigEditFinished, this, &ConnectServer::slotCheckToEnableApplyButton);
  // The rule again once a commit has stored the editor's text (queued, so
  // the view has written the cell): a played edit sets the text before the
  // commit, and no focus change follows it to finish the edit.
  for (ServerEditDelegate* d : {ip_delegate_, domain_delegate_})
    connect(d, &QAbstractItemDelegate::commitData, this, &ConnectServer::slotCheckToEnableApplyButton,
            Qt::QueuedConnection);
  // Apply depends on the current row, so a click on another row has to be judged anew.
  connect(table_, &QTableWidget::itemClicked, this, &ConnectServer::slotCheckToEnableApplyButton);
  connect(apply_, &QPushButton::clicked, this, &ConnectServer::slotApply);
  connect(add_, &QPushButton::clicked, this, &ConnectServer::slotAddServer);
  connect(delete_, &QPushButton::clicked, this, &ConnectServer::slotDeleteServer);
  // One change of mode sends this twice, for the button going off and for the one coming on. The
  // slot ignores the id and reads the buttons, so it does not matter which of the two calls comes
  // last.
  connect(modes_, &QButtonGroup::idToggled, this, &ConnectServer::slotSelectModeButton);
  connect(refresh_, &QPushButton::clicked, this, &ConnectServer::slotRefreshCableCombo);
  // textEdited comes only from typing, so loadSettings can set these three fields without enabling
  // Apply. The combos below use currentTextChanged, which also fires for a change made by code.
  connect(local_port_, &QLineEdit::textEdited, this, &ConnectServer::slotEnableApplyDueToEdit);
  connect(vpi_port_, &QLineEdit::textEdited, this, &ConnectServer::slotEnableApplyDueToEdit);
  connect(args_, &QLineEdit::textEdited, this, &ConnectServer::slotEnableApplyDueToEdit);
  connect(freq_, &QComboBox::currentTextChanged, this, &ConnectServer::slotEnableApplyDueToEdit);
  connect(cable_, &QComboBox::currentTextChanged, this, &ConnectServer::slotEnableApplyDueToEdit);
  connect(enable_vpi_, &QCheckBox::toggled, vpi_port_, &TclLineEdit::setEditEnabled);

  apply_->setEnabled(false);
  local_cable_->setChecked(true);
  // With the local cable chosen both group boxes are disabled; loadSettings may choose another
  // mode, which runs the slot again through idToggled.
  slotSelectModeButton();
  resize(table_->size());
  // The connections above must exist by now, since the loaded mode enables its group box through
  // them. The connect that follows uses the stored settings without the dialog having been shown,
  // and leaves `applied` alone.
  loadSettings();
  if (local_cable_->isChecked())
    connectLocalCable();
  else
    connectServer();
}

QString ConnectServer::getCableMode() const {
  if (local_cable_->isChecked()) return kLocalCable;
  if (local_host_->isChecked()) return kLocalHost;
  return kRemote;
}

int ConnectServer::showDialog() {
  // Tells the caller whether Apply was pressed. The exec() result does not, because slotApply
  // leaves through close(), which a QDialog treats as a rejection.
  applied = false;
  // Reading the settings again drops edits left from an earlier showing that was closed without
  // Apply.
  loadSettings();
  adjustSize();
  return exec();
}

QString ConnectServer::cellText(int row, int column) const {
  // A missing item or a row of -1, the table's value for no current row, gives an empty text.
  // Callers rely on this and do not check the row first.
  const QTableWidgetItem* item = table_->item(row, column);
  return item ? item->text() : QString();
}

QString ConnectServer::rowType(int row) const {
  // The type lives in the combo box and not in a table item; without a row the cast yields null
  // and the type is empty.
  auto* combo = qobject_cast<QComboBox*>(table_->cellWidget(row, kType));
  return combo ? combo->currentText() : QString();
}

QString ConnectServer::currentServerAddress() const {
  const int row = table_->currentRow();
  const QString address = cellText(row, kAddress);
  const QString port = cellText(row, kPort);
  if (rowType(row) == kIpKind && !address.isEmpty() && !port.isEmpty())
    return address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address, port)
                                              : QStringLiteral("%1:%2").arg(address, port);
  return address;
}

// Builds the connect command from the widgets. Remote mode passes just the current row's address;
// local host mode replaces that address with this host and its port and adds the server's
// arguments, either the typed ones or a default line.
QStringList ConnectServer::serverCommandWords() const {
  QString address = currentServerAddress();
  QString user_args;
  bool has_args = false;
  if (local_host_->isChecked()) {
    const QString port = local_port_->text();
    address = QStringLiteral("127.0.0.1:") + port;
    // Keeps the digits only: "12MHz" becomes "12".
    const QString freq = QRegularExpression(QStringLiteral("(\\d+)")).match(freq_->currentText()).captured(1);
    const QString cable_text = cable_->currentText();
    // The part before the first colon is the cable's id; a text without a colon is taken whole.
    const QString cable_id = cable_text.section(QLatin1Char(':'), 0, 0);
    QString vpi = vpi_port_->text();
    bool port_ok = false;
    const int port_number = port.toInt(&port_ok);
    // An empty VPI port defaults to the one after the server port, 5556 for 5555. If the port is
    // not a number, it stays empty.
    if (vpi.isEmpty() && port_ok) vpi = QString::number(port_number + 1);
    if (!args_->text().isEmpty()) {
      const QString typed = args_->text();
      const bool has_colon = cable_text.contains(QLatin1Char(':'));
      // The names a typed argument line may use as $NAME. Unlike cable_id above, both adapter
      // values are empty when the cable text has no colon.
      const QHash<QString, QString> vars = {
          {QStringLiteral("RBB_PORT"), port},
          {QStringLiteral("DEFAULT_TCK_FREQ"), freq},
          {QStringLiteral("VPI_PORT"), vpi},
          {QStringLiteral("ADAPTER_SN"), has_colon ? cable_text.section(QLatin1Char(':'), 1, 1) : QString()},
          {QStringLiteral("ADAPTER_ID"), has_colon ? cable_text.section(QLatin1Char(':'), 0, 0) : QString()}};
      user_args = typed;
      // The names are looked up in the typed text while the copy is changed, so an inserted value
      // is not itself searched for names. With port 5555, "-s $RBB_PORT" becomes "-s 5555"; an
      // unknown name stays as typed.
      auto it = QRegularExpression(QStringLiteral("\\$(\\w+)")).globalMatch(typed);
      while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (vars.contains(m.captured(1))) user_args.replace(m.captured(0), vars.value(m.captured(1)));
      }
    } else if (enable_vpi_->isChecked()) {
      // With port 5555, 12MHz and no VPI port this gives "-r -s 5555 -f 12 -v -w 5556 -i" and the
      // cable id. One arg() call fills all the places in a single pass, so a percent sign inside a
      // value is not taken for another place.
      user_args = QStringLiteral("-r -s %1 -f %2 -v -w %3 -i %4").arg(port, freq, vpi, cable_id);
    } else {
      user_args = QStringLiteral("-r -s %1 -f %2 -i %3").arg(port, freq, cable_id);
    }
    has_args = true;
  }
  // A "%1" left in the user arguments stands for the address.
  user_args.replace(QStringLiteral("%1"), address);
  QStringList words = {QStringLiteral("connect_cable"), QStringLiteral("-host_name"), address};
  if (has_args) words << QStringLiteral("-usr_args") << QLatin1Char('{') + user_args + QLatin1Char('}');
  words << QStringLiteral("-open");
  return words;
}

void ConnectServer::connectServer() {
  std::vector<std::string> words;
  for (const QString& w : serverCommandWords()) words.push_back(w.toStdString());
  Eval(words);
}

void ConnectServer::connectLocalCable() { Eval({"connect_cable", "-kvlink"}); }

QString ConnectServer::encodeField(const QString& text) {
  QString out;
  // Hyphen and semicolon separate the fields and rows of the stored list, and the percent sign
  // starts a code, so all three are escaped: "my-host;50%" is stored as "my%2Dhost%3B50%25".
  for (QChar c : text) {
    if (c == QLatin1Char('%')) out += QStringLiteral("%25");
    else if (c == QLatin1Char('-')) out += QStringLiteral("%2D");
    else if (c == QLatin1Char(';')) out += QStringLiteral("%3B");
    else out += c;
  }
  return out;
}

QString ConnectServer::decodeField(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    // Near the end fewer than three characters are left; they match no code and are copied one by
    // one. A percent sign that starts no known code is kept as well.
    const QString code = text.mid(i, 3).toUpper();
    if (code == QLatin1String("%25")) out += QLatin1Char('%');
    else if (code == QLatin1String("%2D")) out += QLatin1Char('-');
    else if (code == QLatin1String("%3B")) out += QLatin1Char(';');
    else {
      out += text[i];
      continue;
    }
    // Skips the rest of the code, so decoded text is not read again: "%252D" gives "%2D" and not a
    // hyphen.
    i += 2;
  }
  return out;
}

void ConnectServer::loadSettings() {
  // The dialog loads more than once, so the old rows go first; otherwise every showing would
  // append the list again.
  table_->setRowCount(0);
  IniSettings s(kSection);
  const QString mode = s.value(QStringLiteral("Cable Mode")).toString();
  if (mode.isEmpty() || mode == kLocalCable) local_cable_->setChecked(true);
  else if (mode == kLocalHost) local_host_->setChecked(true);
  else remote_->setChecked(true);
  // A key that is missing leaves the field as it is (a fresh file keeps 5555).
  auto text = [&s](const char* key, QLineEdit* field) {
    const QVariant v = s.value(QString::fromUtf8(key));
    if (v.isValid()) field->setText(v.toString());
  };
  text("Local Host", local_port_);
  // On a combo that is not editable, setCurrentText picks an existing entry and otherwise changes
  // nothing, so a missing key or an absent cable leaves the present choice.
  freq_->setCurrentText(s.value(QStringLiteral("JTAG CLK Freq")).toString());
  cable_->setCurrentText(s.value(QStringLiteral("Cable Select")).toString());
  text("VPI Port", vpi_port_);
  text("Args", args_);
  // Anything but the exact text "false" means on, a missing key included.
  enable_vpi_->setChecked(s.value(QStringLiteral("Enable VPI"), true).toString() != QLatin1String("false"));
  const QString list = s.value(QStringLiteral("IP/Domain")).toString();
  if (list.isEmpty()) return;
  QStringList entries = list.split(QLatin1Char(';'), Qt::KeepEmptyParts);
  // Each row is stored as "type-name-address-port-;", so the split leaves one empty piece after
  // the last semicolon, which is dropped here.
  entries.removeLast();
  const QString stored_name = s.value(QStringLiteral("Server Name")).toString();
  for (const QString& entry : entries) {
    if (table_->rowCount() >= kMaxServerRows) break;
    QStringList fields = entry.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    // The closing hyphen likewise leaves a fifth, empty piece. Empty fields in between are kept,
    // so a row without a port still counts four; an entry with any other count is skipped.
    fields.removeLast();
    if (fields.size() != 4) continue;
    // Decoding has to follow the splitting, or a hyphen inside a name would be taken for a
    // separator.
    for (QString& f : fields) f = decodeField(f);
    slotAddServer();
    const int row = table_->rowCount() - 1;
    if (auto* combo = qobject_cast<QComboBox*>(table_->cellWidget(row, kType))) {
      // Blocked so that the row's own handler does not run as well; the call below does its work,
      // and also when the type equals the combo's first entry and no change would be signalled.
      const bool blocked = combo->blockSignals(true);
      combo->setCurrentText(fields[0]);
      combo->blockSignals(blocked);
    }
    // Must come before the texts are set, because it empties the address and the port.
    slotOnServerTypeChanged(fields[0], row);
    table_->item(row, kName)->setText(fields[1]);
    table_->item(row, kAddress)->setText(fields[2]);
    table_->item(row, kPort)->setText(fields[3]);
    // The selected row is remembered by name and not by number; if several rows share the name,
    // the last of them ends up selected.
    if (fields[1] == stored_name) table_->selectRow(row);
  }
}

void ConnectServer::slotSave() {
  QString list;
  for (int row = 0; row < table_->rowCount(); ++row) {
    for (const QString& field : {rowType(row), cellText(row, kName), cellText(row, kAddress), cellText(row, kPort)})
      list += encodeField(field) + QLatin1Char('-');
    list += QLatin1Char(';');
  }
  IniSettings s(kSection);
  s.setValue(QStringLiteral("Cable Mode"), getCableMode());
  s.setValue(QStringLiteral("Local Host"), local_port_->text());
  s.setValue(QStringLiteral("JTAG CLK Freq"), freq_->currentText());
  s.setValue(QStringLiteral("Cable Select"), cable_->currentText());
  s.setValue(QStringLiteral("VPI Port"), vpi_port_->text());
  s.setValue(QStringLiteral("Args"), args_->text());
  // Stored as text because loadSettings compares it with "false".
  s.setValue(QStringLiteral("Enable VPI"), enable_vpi_->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
  s.setValue(QStringLiteral("IP/Domain"), list);
  // Without a current row an empty name is stored.
  s.setValue(QStringLiteral("Server Name"), cellText(table_->currentRow(), kName));
  s.save();
}

void ConnectServer::slotApply() {
  applied = true;
  // Saved before connecting, so the choice is kept whatever comes of the connection.
  slotSave();
  if (local_cable_->isChecked())
    connectLocalCable();
  else
    connectServer();
  close();
  apply_->clearFocus();
}

void ConnectServer::slotAddServer() {
  const int row = table_->rowCount();
  table_->insertRow(row);
  auto* combo = new QComboBox(table_);
  combo->addItems({kIpKind, kDomainKind});
  table_->setCellWidget(row, kType, combo);
  // The change acts on the combo's own row, wherever the table's current row is.
  connect(combo, &QComboBox::currentTextChanged, this, [this, combo](const QString& type) {
    for (int r = 0; r < table_->rowCount(); ++r)
      if (table_->cellWidget(r, kType) == combo) slotOnServerTypeChanged(type, r);
  });
  // A new row starts as an IP row, matching the first entry of its combo.
  table_->setItemDelegateForRow(row, ip_delegate_);
  // The items are created even when empty, since loadSettings writes into them without a check and
  // slotOnServerTypeChanged does nothing to a row that lacks them.
  for (int c : {kName, kAddress, kPort}) {
    auto* item = new QTableWidgetItem(c == kName ? QStringLiteral("Server_%1").arg(row + 1) : QString());
    item->setTextAlignment(Qt::AlignCenter);
    table_->setItem(row, c, item);
  }
}

void ConnectServer::slotDeleteServer() {
  // Selection is by single whole rows, so the first selected item already tells the row. With
  // nothing selected no row is removed, but the Apply rule is still checked.
  const QList<QTableWidgetItem*> selected = table_->selectedItems();
  if (!selected.isEmpty()) table_->removeRow(selected.first()->row());
  slotCheckToEnableApplyButton();
}

void ConnectServer::slotOnServerTypeChanged(QString type, int row) {
  // A negative row stands for the table's current one.
  if (row < 0) row = table_->currentRow();
  QTableWidgetItem* address = table_->item(row, kAddress);
  QTableWidgetItem* port = table_->item(row, kPort);
  if (!address || !port) return;
  // An address valid for one kind may not be valid for the other, so both cells start over. Apply
  // stays off until slotCheckToEnableApplyButton finds the current row complete.
  address->setText(QString());
  port->setText(QString());
  apply_->setEnabled(false);
  table_->setItemDelegateForRow(row, type == kIpKind ? ip_delegate_ : domain_delegate_);
}

void ConnectServer::slotCheckToEnableApplyButton() {
  const int row = table_->currentRow();
  // A domain row passes with name and address; an IP row needs its port too. Without a current row
  // every text is empty and Apply is disabled.
  const bool ok = !cellText(row, kName).isEmpty() && !cellText(row, kAddress).isEmpty() &&
                  (rowType(row) != kIpKind || !cellText(row, kPort).isEmpty());
  apply_->setEnabled(ok);
}

void ConnectServer::slotSelectModeButton() {
  local_box_->setEnabled(local_host_->isChecked());
  remote_box_->setEnabled(remote_->isChecked());
  // Only the remote mode depends on a table row; the other two can be applied at any time.
  if (remote_->isChecked())
    slotCheckToEnableApplyButton();
  else
    apply_->setEnabled(true);
}

void ConnectServer::slotAutoConnectServer() {
  // Connects again only if the settings were applied since the dialog was last opened through
  // showDialog.
  if (!applied) return;
  if (local_cable_->isChecked())
    connectLocalCable();
  else
    connectServer();
}

void ConnectServer::slotAutoCloseServer() {
  // Both server modes close their connection; the local cable mode has no server and selects the
  // local cable again. The settings are saved in either case.
  if (local_host_->isChecked() || remote_->isChecked())
    Eval({"connect_cable", "-close"});
  else
    Eval({"connect_cable", "-kvlink"});
  slotSave();
}

void ConnectServer::slotRefreshCableCombo() {
  // Refilling makes the first cable found the current one, so an earlier choice is not kept. Once
  // the dialog is connected, the change of text also enables Apply.
  cable_->clear();
  std::vector<std::string> cables;
  ListServerCables(cables);
  for (const std::string& c : cables) cable_->addItem(QString::fromStdString(c));
}

void ConnectServer::slotEnableApplyDueToEdit() { apply_->setEnabled(true); }

}  // namespace connect_server
}  // namespace gui
