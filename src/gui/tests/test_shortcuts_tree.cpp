// The shortcuts tree (model, filter, view) and the key-sequence field, on
// real widgets.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "gui/shortcuts_tree.h"
#include "gui_test_app.h"
#include "screen_support.h"

namespace {

using gui::ShortcutsTreeModel;

// Builds shortcut trees from flat records of a ">"-separated path and a key, then compares them as
// text. The same text form serves the model and the proxy filtering it, so one expected string
// covers names, order, nesting and shortcuts. The view tests join model and proxy through the
// view's constructor and address rows by proxy index, since those are what the view shows. The key
// field is tested apart from the tree, with key events sent straight to it, and its text carries
// over from one event to the next.
QVariantMap Record(const QString& path, const QString& key) { return {{"command_path", path}, {"shortcut", key}}; }

// The tree as indented "name|shortcut" lines.
QString Dump(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex(), int depth = 0) {
  QString out;
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex i = m.index(r, 0, parent);
    out += QString(depth * 2, ' ') + i.data().toString();
    // A shortcut is printed for rows without children, so a key stored on a category would not
    // show in the dump. The shortcut is the sibling cell in column 1, while children hang from the
    // column 0 index.
    if (!m.hasChildren(i)) out += "|" + m.index(r, 1, parent).data().toString();
    out += "\n" + Dump(m, i, depth + 1);
  }
  return out;
}

}  // namespace

// Categories are found again by their trimmed name at each level, so three File paths share one
// File node. The second "Main Menu>File>Open" brings Ctrl+K, yet Open keeps Ctrl+O.
TEST(ShortcutsTreeModel, RecordsBuildSharedCategoriesAndKeepTheFirstMatch) {
  ShortcutsTreeModel model;
  model.setupModelData({
      Record("Main Menu>Edit>Copy", "Ctrl+C"), Record("Main Menu>File>Open", "Ctrl+O"),
      Record(" Main Menu > File >Save ", "Ctrl+S"),  // blanks around parts match trimmed
      Record("Main Menu>File>Open", "Ctrl+K"),       // a path already there changes nothing
      Record("Main Menu>File", "F1"),                // so does an existing category
      Record("", "F2"),                              // an empty path: one nameless top node
      Record("Tools>>Run", "F3"),                    // empty parts are kept
  });
  // The nameless top node dumps as "|F2" because its name is empty. "Tools>>Run" gives three
  // levels, the middle one a line holding just its two blanks of indent.
  EXPECT_EQ(Dump(model),
            "Main Menu\n"
            "  Edit\n"
            "    Copy|Ctrl+C\n"
            "  File\n"
            "    Open|Ctrl+O\n"
            "    Save|Ctrl+S\n"
            "|F2\n"
            "Tools\n"
            "  \n"
            "    Run|F3\n");
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Command");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Shortcut");
  EXPECT_EQ(model.rootItem()->data(0).toString(), "Root");
  // A rebuild replaces the tree.
  model.setupModelData({Record("A>B", "X")});
  EXPECT_EQ(Dump(model), "A\n  B|X\n");
  model.setupModelData({});
  EXPECT_EQ(model.rowCount(), 0);
}

// The last record repeats a path among 20000 siblings: the row count must stay 20000 and row 7
// must keep F1, not take F2.
TEST(ShortcutsTreeModel, TwentyThousandRecordsUnderOneMenu) {
  QVariantList records;
  for (int i = 0; i < 20000; ++i) records.append(Record(QString("Main Menu>File>Action %1").arg(i), "F1"));
  records.append(Record("Main Menu>File>Action 7", "F2"));
  ShortcutsTreeModel model;
  model.setupModelData(records);
  // The inner index is Main Menu, the first top row; the outer one is File, its first child.
  const QModelIndex file = model.index(0, 0, model.index(0, 0));
  ASSERT_EQ(model.rowCount(file), 20000);
  EXPECT_EQ(model.index(7, 1, file).data().toString(), "F1");
}

TEST(ShortcutsFilter, ExactShortcutKeepsItsActionsWithTheirCategories) {
  gui_test::App();
  ShortcutsTreeModel model;
  model.setupModelData({Record("Main Menu>Edit>Copy", "Ctrl+C"), Record("Main Menu>File>Open", "Ctrl+O"),
                        Record("Main Menu>File>Save", "Ctrl+S"), Record("Main Menu>File>Open Recent", "Ctrl+Shift+O"),
                        Record("Tools>Reopen", "ctrl+o")});
  gui::ShortcutsSortFilterProxyModel proxy;
  // The test sets no source model on the proxy, so the view has to connect the two. Declared last,
  // the view is also destroyed first, while both models still exist.
  gui::ShortcutsTreeView view("tv", &model, &proxy);
  // Position 0 matches names, 1 a part of the shortcut, 2 the whole shortcut. "O" at 1 finds both
  // Ctrl+O and Ctrl+Shift+O but not "ctrl+o", which differs in case. "Edit" at 0 matches a
  // category and keeps its child Copy.
  struct Case {
    QRegExp re;
    int position;
    QString expected;
  } cases[] = {
      {QRegExp("Ctrl+O", Qt::CaseSensitive, QRegExp::FixedString), 2, "Main Menu\n  File\n    Open|Ctrl+O\n"},
      {QRegExp("Ctrl+O", Qt::CaseSensitive, QRegExp::FixedString), 1, "Main Menu\n  File\n    Open|Ctrl+O\n"},
      {QRegExp("O", Qt::CaseSensitive, QRegExp::FixedString), 1,
       "Main Menu\n  File\n    Open|Ctrl+O\n    Open Recent|Ctrl+Shift+O\n"},
      {QRegExp("open", Qt::CaseInsensitive, QRegExp::FixedString), 0,
       "Main Menu\n  File\n    Open|Ctrl+O\n    Open Recent|Ctrl+Shift+O\nTools\n  Reopen|ctrl+o\n"},
      {QRegExp("Edit", Qt::CaseSensitive, QRegExp::FixedString), 0, "Main Menu\n  Edit\n    Copy|Ctrl+C\n"},
      {QRegExp("F1", Qt::CaseSensitive, QRegExp::FixedString), 2, ""},
  };
  // The rows share one proxy without a reset between them, so each call must replace the pattern
  // and position of the one before.
  for (const Case& c : cases) {
    view.slotFilterRegExp(c.re, c.position);
    EXPECT_EQ(proxy.filterPosition(), c.position);
    EXPECT_EQ(Dump(proxy), c.expected) << c.re.pattern().toStdString() << " at " << c.position;
  }
  // An empty pattern lets everything through again, which shows that filtering hid rows without
  // touching the model.
  view.slotFilterRegExp(QRegExp(), 0);
  EXPECT_EQ(Dump(proxy), Dump(model));
}

TEST(ShortcutsTreeView, SelectedCommandNamesActionsOnly) {
  gui_test::App();
  ShortcutsTreeModel model;
  model.setupModelData({Record("Main Menu>File>Open", "Ctrl+O"), Record("Main Menu>File>Save", "")});
  gui::ShortcutsSortFilterProxyModel proxy;
  gui::ShortcutsTreeView view("tv", &model, &proxy);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.expandAll();
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // These marker values tell "left alone" from "set to empty": where no action is current, the
  // call must not write to its arguments.
  QString path = "untouched", key = "untouched";
  view.selectedCommand(path, key);
  EXPECT_EQ(path, "untouched");
  const QModelIndex file = proxy.index(0, 0, proxy.index(0, 0));
  view.setCurrentIndex(file);  // a category
  view.selectedCommand(path, key);
  EXPECT_EQ(path, "untouched");
  view.setCurrentIndex(proxy.index(0, 1, file));  // the shortcut cell of Open
  view.selectedCommand(path, key);
  EXPECT_EQ(path, "Main Menu>File>Open");
  EXPECT_EQ(key, "Ctrl+O");
  // Save has no shortcut, so key must be overwritten with an empty string rather than keep the
  // "Ctrl+O" of the previous call.
  view.setCurrentIndex(proxy.index(1, 0, file));
  view.selectedCommand(path, key);
  EXPECT_EQ(path, "Main Menu>File>Save");
  EXPECT_EQ(key, "");
  EXPECT_FALSE(qn_test::SaveScreen(&view, "shortcuts_tree_selected").empty());
  // Without a proxy nothing is named.
  gui::ShortcutsTreeView bare("bare", &model, nullptr);
  // Reset first, because path still holds the Save command from above.
  path = "untouched";
  bare.selectedCommand(path, key);
  EXPECT_EQ(path, "untouched");
}

TEST(ShortcutLineEdit, KeysPressedBecomeOneCombination) {
  gui_test::App();
  gui::ShortcutLineEdit field("0_shorcutLine", "");
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  field.activateWindow();
  field.setFocus();
  // Sends a hand-made event straight to the field, so a row can pair a key, its modifiers and its
  // text freely, such as Key_Exclam with Shift and "!".
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(&field, &e);
    return e.isAccepted();
  };
  QTest::keyClick(&field, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(field.text(), "Ctrl+O");
  // The first five rows expect the "Ctrl+O" typed just before, so they must stay ahead of the rows
  // that change the text.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    QString expected;
  } cases[] = {
      {Qt::Key_Control, Qt::ControlModifier, "", "Ctrl+O"},  // modifiers alone change nothing
      {Qt::Key_Shift, Qt::ShiftModifier, "", "Ctrl+O"},
      {Qt::Key_Alt, Qt::AltModifier, "", "Ctrl+O"},
      {Qt::Key_Meta, Qt::MetaModifier, "", "Ctrl+O"},
      {Qt::Key_Super_L, Qt::NoModifier, "", "Ctrl+O"},
      {Qt::Key_A, Qt::ShiftModifier, "A", "Shift+A"},                       // Shift stays with a letter
      {Qt::Key_Exclam, Qt::ShiftModifier, "!", "!"},                        // not with a symbol
      {Qt::Key_1, Qt::ShiftModifier | Qt::KeypadModifier, "1", "Shift+1"},  // keypad dropped
      {Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, "", "Ctrl+Alt+F5"},
      {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "\x0b", "Ctrl+Shift+K"},
      {Qt::Key_Delete, Qt::NoModifier, "", "Del"},
  };
  for (const Case& c : cases) {
    press(c.key, c.mods, c.text);
    EXPECT_EQ(field.text(), c.expected) << c.expected.toStdString();
  }
  // A shortcut override is taken, so the field gets keys an application
  // shortcut would otherwise take.
  QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_O, Qt::ControlModifier);
  QCoreApplication::sendEvent(&field, &over);
  EXPECT_TRUE(over.isAccepted());
  EXPECT_FALSE(qn_test::SaveScreen(&field, "shortcut_field").empty());
}
