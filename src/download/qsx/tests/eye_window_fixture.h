// The margin-analysis window under test: a temporary HOME and working
// folder, a ZR_ROOT of its own with the stage's folders and its own ip/qsx
// copies, and helpers that reach the window's controls by their ids.
#pragma once

#include <qcustomplot.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_handlers.h"
#include "download/qsx/qsx_eye_diagram.h"
#include "download_gui_fixture.h"
#include "ui/product.h"

namespace eye_test {

namespace fs = std::filesystem;

class EyeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dl_test::App();
    RegisterMessageCatalogue();
    RegisterCommandTable();
  }
  void SetUp() override {
    // The window's own root: the stage's folders, its own ip/qsx copies.
    root_ = home_.dir.path() / "root";
    fs::create_directories(root_ / "ip" / "qsx");
    for (const char* f : {"arch", "lib", "doc", "bin"})
      if (fs::exists(qn_test::StageDir() / f)) fs::create_directory_symlink(qn_test::StageDir() / f, root_ / f);
    for (const char* f : {"step14b_filter.txt", "map_color.csv"})
      fs::copy_file(qn_test::StageDir() / "ip" / "qsx" / f, root_ / "ip" / "qsx" / f);
    setenv("ZR_ROOT", root_.c_str(), 1);
    InitRootDir(qn_test::StageBin("qn_commands_prompt").c_str());
  }
  void TearDown() override { CloseWindow(); }
  void CloseWindow() {
    if (window_) {
      window_->close();
      delete window_.data();
    }
  }
  dl_gui::QsxEyeDiagram* Open() {
    window_ = new dl_gui::QsxEyeDiagram();
    window_->resize(1400, 800);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    return window_;
  }
  template <class T>
  T* Child(const char* id) const {
    return window_->findChild<T*>(QString::fromLatin1(id));
  }
  QStringList Items(const char* id) const {
    QStringList l;
    auto* c = Child<QComboBox>(id);
    for (int i = 0; c && i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const fs::path p = home_.dir.path() / name;
    std::ofstream(p) << text;
    return p.string();
  }
  std::string CounterFile(const std::string& device, const std::vector<int>& words) {
    std::string text = "#device=" + device + "\n#len=17 lane=0\n";
    char buf[32];
    for (int w : words) {
      std::snprintf(buf, sizeof buf, "0x%x \n", w);
      text += buf;
    }
    return WriteFile("counter.txt", text);
  }
  // Raw Data mode with the file chosen (the edit's editingFinished).
  void ChooseRawFile(const std::string& path) {
    QTest::mouseClick(Child<QRadioButton>("Raw_Data"), Qt::LeftButton);
    auto* edit = Child<QLineEdit>("Raw_File");
    edit->setText(QString::fromStdString(path));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
  }
  void Plot() {
    QTest::mouseClick(Child<QPushButton>("Plot"), Qt::LeftButton);
    QCoreApplication::processEvents();
  }

  dl_test::Home home_;
  fs::path root_;
  QPointer<dl_gui::QsxEyeDiagram> window_;
};

}  // namespace eye_test
