// The settings store over damaged, odd and refused files: bytes that are
// not text keep the sections after them readable and are written back
// unchanged; values that the line format cannot hold read back as they
// were set; a folder, a file that is no plain file, an oversize file and a
// read-only file system are reported by name and never rewritten; counts
// are bounded; the file is read once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <iostream>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "gui/ini_settings.h"
#include "gui_test_app.h"
#include "test_support.h"
#include "ui/message.h"

namespace fs = std::filesystem;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

struct IniFile : ::testing::Test {
  void SetUp() override {
    gui_test::App();
    RegisterMessageCatalogue();
    ResetMessageRepeat();
    path = Q(dir / "settings.ini");
  }
  std::string Text() const { return qn_test::ReadFile(dir / "settings.ini"); }
  void Write(const std::string& bytes) const { qn_test::WriteFile(dir / "settings.ini", bytes); }
  qn_test::TempDir dir;
  QString path;
};

const std::string kServerSection = "##Debug Server Setting\n\tIP/Domain=IPv4/IPv6-Lab-10.0.0.7-3121-;\n";
const QString kServerRow = "IPv4/IPv6-Lab-10.0.0.7-3121-;";

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

}  // namespace

// Bytes that are not text before or inside sections: the server row after
// them is read, and a save of another section keeps the row and writes the
// damaged lines of a section back byte for byte.
TEST_F(IniFile, DamagedBytesHideNothingAndAreKept) {
  struct Case {
    const char* name;
    std::string before;  // bytes before the server section
    std::string kept;    // bytes that must be in the file after the save ("" none)
  };
  const std::string nul_line = std::string("\tfiles.f0=/a\0b.bit", 18);
  const std::string bad_utf8 = "\tfiles.f1=/k\xff\xfe.bit";
  const std::string bad_header = std::string("##gui-\0x", 8) + "\n\tk=v";
  const Case cases[] = {
      {"a NUL byte in a value of an earlier section", "##gui-deviceChain\n" + nul_line + "\n\ta=1\n", nul_line},
      {"bytes that are not UTF-8 in an earlier section", "##gui-deviceChain\n" + bad_utf8 + "\n\ta=1\n", bad_utf8},
      {"a NUL byte in a section header", bad_header + "\n", bad_header},
      {"2 MB of random bytes before the first section", RandomBytes(2 << 20, 7) + "\n", ""},
      {"a NUL byte before the first section", std::string("x\0y\n", 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.before + kServerSection);
    EXPECT_EQ(gui::IniSettings("Debug Server Setting", path).value("IP/Domain").toString(), kServerRow);
    gui::IniSettings other("QSX_EYE", path);
    other.setValue("speed", "5");
    ASSERT_TRUE(other.save());
    const std::string after = Text();
    EXPECT_NE(after.find(kServerSection), std::string::npos);
    if (!c.kept.empty()) EXPECT_NE(after.find(c.kept + "\n"), std::string::npos);
    // Read back from the bytes alone, the saved file gives the same sections.
    const auto read = gui::IniSettings::parse(QByteArray::fromStdString(after));
    EXPECT_EQ(read.sections.value("Debug Server Setting").value("IP/Domain").toString(), kServerRow);
    EXPECT_EQ(read.sections.value("QSX_EYE").value("speed").toString(), "5");
    // Saving again changes nothing: the kept bytes do not grow.
    ASSERT_TRUE(gui::IniSettings("QSX_EYE", path).save());
    EXPECT_EQ(Text(), after);
  }
  // The readable entries of a section with a damaged line are read, and its
  // owner's save keeps the damaged line.
  Write("##gui-deviceChain\n" + nul_line + "\n\ta=1\n");
  gui::IniSettings chain("gui-deviceChain", path);
  EXPECT_EQ(chain.value("a").toString(), "1");
  EXPECT_FALSE(chain.values().contains("files.f0"));
  chain.setValue("a", "2");
  ASSERT_TRUE(chain.save());
  EXPECT_EQ(Text(), "##gui-deviceChain\n\ta=2\n" + nul_line + "\n");
}

// A value or key with a line break or anything else the line format cannot
// hold reads back exactly as set, stays one line, and adds no key or
// section; plain values (backslashes included) are written as before.
TEST_F(IniFile, ValuesAndKeysReadBackAsWritten) {
  const QString values[] = {
      "a\nb",
      "/x\n##Debug Server Setting\n\tIP/Domain=IPv4/IPv6-Evil-6.6.6.6-1-;",
      "ends with blanks  ",
      "\tstarts with a tab",
      "cr\r\nlf",
      QString("nul") + QChar(0) + "byte",
      "ends with a no-break space" + QString(QChar(0x00A0)),
      "C:\\new\\table\\x41.bit",
      "\\n",
      "=eq=",
      " lead",
      "",
      "#",
      QString::fromUtf8("K\xc3\xb6rper \xe2\x80\xa8 line separator"),
      "\x01\x1f\x7f",
  };
  const QString keys[] = {"k", "k=eq", "##hdr", " lead", "\\back", "", "tail "};
  for (const QString& key : keys) {
    for (const QString& value : values) {
      SCOPED_TRACE((key + " -> " + value).toStdString());
      fs::remove(dir / "settings.ini");
      {
        gui::IniSettings s("gui-download", path);
        s.setValue(key, value);
        s.setValue("dl_mode", "JTAG");
        ASSERT_TRUE(s.save());
      }
      const std::string text = Text();
      // One header and two entry lines; no other section.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
      const auto read = gui::IniSettings::parse(QByteArray::fromStdString(text));
      EXPECT_EQ(read.sections.keys(), QStringList{"gui-download"});
      EXPECT_EQ(read.sections.value("gui-download").value(key).toString(), value) << text;
      EXPECT_EQ(read.sections.value("gui-download").value("dl_mode").toString(), "JTAG");
      EXPECT_EQ(gui::IniSettings("gui-download", path).value(key).toString(), value);
    }
  }
  // Plain values are written as the old form was: no escapes.
  EXPECT_EQ(gui::IniSettings::formatEntry("files.f0", "C:\\new\\t.bit"), "files.f0=C:\\new\\t.bit");
  EXPECT_EQ(gui::IniSettings::formatEntry("key_0", "puts \"a\\nb\""), "key_0=puts \"a\\nb\"");
  EXPECT_EQ(gui::IniSettings::formatEntry("files.size ", " 2"), "files.size = 2");
  EXPECT_EQ(gui::IniSettings::formatEntry("files.f0", "/a\nb"), "\\files.f0=/a\\nb");
}

// A file of the old form, with every kind of line the old reader took,
// reads as it did and a save that changes nothing writes it unchanged.
TEST_F(IniFile, OldFilesReadAsBefore) {
  const std::string old =
      "##CmdHistory\n\tkey_0=puts \"a\\nb\\t\"\n\tkey_1=--\n"
      "##Debug Server Setting\n\tArgs=-p a=b=c\n\tIP/Domain=IPv4/IPv6-Lab-10.0.0.7-3121-;\n"
      "##gui-download\n\tfiles.f0=C:\\new\\t.bit\n\tfiles.f1=\\\\server\\share\\x.bit\n\tfiles.size=2\n";
  Write(old);
  gui::IniSettings s("gui-download", path);
  EXPECT_EQ(s.value("files.f0").toString(), "C:\\new\\t.bit");
  EXPECT_EQ(s.value("files.f1").toString(), "\\\\server\\share\\x.bit");
  EXPECT_EQ(s.sections().value("CmdHistory").value("key_0").toString(), "puts \"a\\nb\\t\"");
  EXPECT_EQ(s.sections().value("Debug Server Setting").value("Args").toString(), "-p a=b=c");
  ASSERT_TRUE(s.save());
  EXPECT_EQ(Text(), old);
}

// Files the store cannot use: each is reported naming the file and the
// reason, gives an empty store, is not rewritten by a save (which fails,
// reported), and the store opens at once.
TEST_F(IniFile, RefusedFilesAreReportedAndKept) {
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: the case cannot be made here (skipped, said)
    const char* reason;
  };
  const fs::path file = dir / "settings.ini";
  const Case cases[] = {
      {"a folder", [&] { return fs::create_directory(file); }, "It is a folder, not a settings file"},
      {"a named pipe (reading it would wait for a writer)", [&] { return mkfifo(file.c_str(), 0600) == 0; },
       "It is not a plain file"},
      {"a file larger than the limit",
       [&] {
         Write(kServerSection + std::string(gui::IniSettings::kMaxFileBytes, 'x') + "\n");
         return true;
       },
       "more than the 8388608 a settings file may hold"},
      {"a file that cannot be read",
       [&] {
         Write(kServerSection);
         // Permissions do not stop root.
         return geteuid() != 0 && chmod(file.c_str(), 0) == 0;
       },
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    if (!c.make()) {
      std::cout << "[ SKIPPED  ] case \"" << c.name << "\": cannot be made as this user\n";
      continue;
    }
    const auto before = fs::is_regular_file(file) ? fs::file_size(file) : 0;
    QElapsedTimer t;
    t.start();
    ErrorMessageKeeper kept;
    {
      gui::IniSettings s("Debug Server Setting", path);
      EXPECT_TRUE(s.values().isEmpty());
      EXPECT_LT(t.elapsed(), 2000);
      // Reported from the event loop.
      EXPECT_TRUE(kept.errors().empty());
      QCoreApplication::processEvents();
      ASSERT_EQ(kept.errors().size(), 1u);
      EXPECT_NE(kept.errors()[0].find("GUI-8002 ERROR: Failed to open file: " + file.string() + ". "),
                std::string::npos)
          << kept.errors()[0];
      EXPECT_NE(kept.errors()[0].find(c.reason), std::string::npos) << kept.errors()[0];
      // A second store of the unchanged file says nothing again.
      gui::IniSettings again("gui-download", path);
      QCoreApplication::processEvents();
      EXPECT_EQ(kept.errors().size(), 1u);
      s.setValue("Cable Mode", "KV-LINK");
      EXPECT_FALSE(s.save());
      ASSERT_EQ(kept.errors().size(), 2u);
      EXPECT_NE(kept.errors()[1].find("; the settings are not saved."), std::string::npos) << kept.errors()[1];
    }
    if (fs::is_regular_file(file)) EXPECT_EQ(fs::file_size(file), before);
    chmod(file.c_str(), 0600);
  }
}

// On a read-only file system the file is read, and a save fails naming the
// file and the reason.  Needs the right to mount (root); skipped otherwise.
TEST_F(IniFile, ReadOnlyFileSystemIsReportedOnSave) {
  const fs::path mnt = dir / "ro";
  fs::create_directory(mnt);
  const std::string m = mnt.string();
  if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + m + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a file system here";
  // Unmounted on every way out, before the temporary folder goes.
  struct Unmount {
    std::string m;
    ~Unmount() { EXPECT_EQ(std::system(("umount '" + m + "'").c_str()), 0); }
  } unmount{m};
  qn_test::WriteFile(mnt / "settings.ini", kServerSection);
  ASSERT_EQ(std::system(("mount -o remount,ro '" + m + "'").c_str()), 0);
  {
    const QString ro = Q(mnt / "settings.ini");
    ErrorMessageKeeper kept;
    gui::IniSettings s("Debug Server Setting", ro);
    EXPECT_EQ(s.value("IP/Domain").toString(), kServerRow);
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept.errors().empty());
    s.setValue("Cable Mode", "KV-LINK");
    EXPECT_FALSE(s.save());
    ASSERT_EQ(kept.errors().size(), 1u);
    EXPECT_NE(kept.errors()[0].find("Failed to open file: " + ro.toStdString() + ". "), std::string::npos);
    EXPECT_NE(kept.errors()[0].find("Read-only file system; the settings are not saved."), std::string::npos)
        << kept.errors()[0];
    EXPECT_EQ(qn_test::ReadFile(mnt / "settings.ini"), kServerSection);
  }
}

// The file is read once: a change that leaves size and time as they were is
// not seen (so the stores of one start do not read it again); a change on
// disk with a new time is.
TEST_F(IniFile, ReadOncePerProcessAndAgainWhenChangedOnDisk) {
  const fs::path file = dir / "settings.ini";
  Write("##s\n\tk=first\n");
  const auto old_time = fs::last_write_time(file) - std::chrono::hours(1);
  fs::last_write_time(file, old_time);
  EXPECT_EQ(gui::IniSettings("s", path).value("k").toString(), "first");
  Write("##s\n\tk=other\n");  // same size
  fs::last_write_time(file, old_time);
  EXPECT_EQ(gui::IniSettings("s", path).value("k").toString(), "first");
  fs::last_write_time(file, old_time + std::chrono::minutes(1));
  EXPECT_EQ(gui::IniSettings("s", path).value("k").toString(), "other");
}

// Stored counts are bounded by the entries present and the table's rows; a
// value that is no count in range gives 0.
TEST_F(IniFile, CountsAreBounded) {
  struct Case {
    const char* stored;
    int limit;
    int expected;
  };
  // The section holds the count and three file keys: four entries.
  const Case cases[] = {
      {"3", 1024, 3},          {"999999999", INT_MAX, 4}, {"2147483647", 1024, 4}, {"2147483647", 2, 2},
      {"2147483648", 1024, 0}, {"-1", 1024, 0},           {"abc", 1024, 0},        {" 2 ", 1024, 2},
      {"", 1024, 0},           {"0x10", 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Write(std::string("##gui-download\n\tfiles.f0=a\n\tfiles.f1=b\n\tfiles.f2=c\n\tfiles.size=") + c.stored + "\n");
    EXPECT_EQ(gui::IniSettings("gui-download", path).count("files.size", c.limit), c.expected);
  }
  EXPECT_EQ(gui::IniSettings("nothing", path).count("files.size", 10), 0);
}
