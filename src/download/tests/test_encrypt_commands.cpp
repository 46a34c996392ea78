// The encryption page's generation lines: each case the fields as the page
// shows them and the line's words (the text is read back by Tcl to the
// same words) or the refusal, with the source files whose device was asked.
// The fields name key files only; no key digits take part.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tcl_words.h"
#include "download/encrypt_commands.h"

namespace {

using dl_gui::EncryptBitFields;
using dl_gui::EncryptFieldClear;
using Words = std::vector<std::string>;

// The device text of each source file of the cases (package texts of the
// part table); any other path has none.
const std::map<std::string, std::string> kDevices = {
    {"/d/tr7.bit", "TR7L40BG256B"},   {"/d/nw.bit", "NW2A400FBG900"}, {"/d/mz6.bas", "MZ6L10CG256"},
    {"/d/nw100.bit", "NW2A100BG256"}, {"/d/qv.bit", "QV3A20BG256"},   {"/d/UP.BIT", "TR7L40BG256B"},
    {"/d/a b/$x[1].bit", "NW2A400FBG900"},
};

// The fields every case starts from: as they stand they pass every check, since the default source
// has a device in kDevices. A case then changes only what it is about. Fields not set here keep
// the defaults of EncryptBitFields.
EncryptBitFields Filled(const std::string& source = "/d/tr7.bit") {
  EncryptBitFields f;
  f.key_file = "/d/k.dat";
  f.key_exp_file = "/d/x.dat";
  f.source_bit = source;
  f.encrypt_bit_file = "/d/x.bit";
  f.mode = "AES256";
  return f;
}

TEST(EncryptCommands, GenerationLines) {
  struct Case {
    const char* what;
    // Run on a fresh Filled(), so a case states only its difference from a good form; an empty
    // lambda means the default fields themselves.
    std::function<void(EncryptBitFields&)> set;
    Words words;
  };
  // Holds the default source and output paths, so a case that changes either one has to spell out
  // its whole line.
  const Words tail = {"-plain_bit", "/d/tr7.bit", "-encrypt_bit", "/d/x.bit"};
  // Builds the expected aes_encrypt line in its fixed order: command and key files, then tail,
  // then the extra words. With {"-encrypt_bin", "/d/e.bin"} that is 5 + 4 + 2 = 11 words.
  auto aes = [&](Words more) {
    Words w = {"aes_encrypt", "-key_file", "/d/k.dat", "-key_exp", "/d/x.dat"};
    for (const Words& part : {tail, more}) w.insert(w.end(), part.begin(), part.end());
    return w;
  };
  const Case cases[] = {
      {"an AES128 device: aes_encrypt whatever the Mode list shows", [](EncryptBitFields&) {}, aes({})},
      {"an NW2 device: encrypt with the mode in lower case and the HKey file trimmed",
       [](EncryptBitFields& f) {
         // The HKey file comes out as -hmac_key_file, placed after the key files and before the
         // source.
         f.source_bit = "/d/nw.bit";
         f.mode = "SM4";
         f.hkey_file = " /d/h.dat ";
       },
       {"encrypt", "-mode", "sm4", "-key_file", "/d/k.dat", "-key_exp", "/d/x.dat", "-hmac_key_file", "/d/h.dat",
        "-plain_bit", "/d/nw.bit", "-encrypt_bit", "/d/x.bit"}},
      {"MZ6 takes AES256 only; .bas files by their ending",
       [](EncryptBitFields& f) {
         // The mode stays at the AES256 of Filled(). Source and output both end in .bas here, and
         // both option names follow: -plain_bas and -encrypt_bas.
         f.source_bit = "/d/mz6.bas";
         f.encrypt_bit_file = "/d/x.bas";
       },
       {"encrypt", "-mode", "aes256", "-key_file", "/d/k.dat", "-key_exp", "/d/x.dat", "-plain_bas", "/d/mz6.bas",
        "-encrypt_bas", "/d/x.bas"}},
      {"the .bit ending in any case",
       [](EncryptBitFields& f) {
         // Only the choice of option ignores case; the paths themselves must reach the line with
         // their letters unchanged.
         f.source_bit = "/d/UP.BIT";
         f.encrypt_bit_file = "/d/o.Bit";
       },
       {"aes_encrypt", "-key_file", "/d/k.dat", "-key_exp", "/d/x.dat", "-plain_bit", "/d/UP.BIT", "-encrypt_bit",
        "/d/o.Bit"}},
      {"a bin field of blanks adds neither -encrypt_bin nor -hd",
       [](EncryptBitFields& f) {
         // Three blanks count as no file, and -hd depends on the bin file, so the filled hd_text
         // is dropped as well.
         f.encrypt_bin_file = "   ";
         f.hd_text = "0102";
       },
       aes({})},
      {"a bin file as typed, then -hd", [](EncryptBitFields& f) {
         // The leading blank must survive into the word, unlike the HKey file, which is trimmed.
         f.encrypt_bin_file = " /d/e.bin";
         f.hd_text = "0102";
       },
       aes({"-encrypt_bin", " /d/e.bin", "-hd", "0102"})},
      {"no -hd for an empty creation text", [](EncryptBitFields& f) { f.encrypt_bin_file = "/d/e.bin"; },
       aes({"-encrypt_bin", "/d/e.bin"})},
      {"the shown device, trimmed, is found in the source's in any case",
       [](EncryptBitFields& f) { f.gen_device = " tr7l40 "; }, aes({})},
      {"paths with blanks, $ and [ stay one word each",
       [](EncryptBitFields& f) {
         // Must match its key in kDevices exactly, or the lookup gives no device and the plan is
         // refused.
         f.source_bit = "/d/a b/$x[1].bit";
         f.key_file = "/k \"q\"/k.dat";
         // Unquoted, Tcl would run [exit 3] as a command and split the other paths at their
         // blanks; the read-back below shows the text keeps each as one literal word.
         f.encrypt_bit_file = "/o/[exit 3].bit";
       },
       {"encrypt", "-mode", "aes256", "-key_file", "/k \"q\"/k.dat", "-key_exp", "/d/x.dat", "-plain_bit",
        "/d/a b/$x[1].bit", "-encrypt_bit", "/o/[exit 3].bit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncryptBitFields f = Filled();
    c.set(f);
    Words asked;
    // Stands in for reading the source file: it records each path asked for and gives an empty
    // text for an unknown one.
    const dl_gui::EncryptBitPlan plan = dl_gui::PlanEncryptBit(f, [&](const std::string& path) {
      asked.push_back(path);
      auto it = kDevices.find(path);
      return it == kDevices.end() ? std::string() : it->second;
    });
    EXPECT_EQ(plan.refusal, "");
    // Exactly one question, with the path as typed: a second lookup would fail here even if it
    // gave the same device.
    EXPECT_EQ(asked, Words{f.source_bit});
    // The plan carries the full package text, not the shorter name that gen_device may show.
    EXPECT_EQ(plan.device, kDevices.at(f.source_bit));
    // An assertion that ends the test, because the lines below dereference plan.line.
    ASSERT_TRUE(plan.line.has_value());
    EXPECT_EQ(plan.line->words(), c.words);
    // words() alone would not notice bad quoting; parsing the text back proves that Tcl sees the
    // same words.
    EXPECT_EQ(qn_test::TclWords(plan.line->Text()), c.words) << plan.line->Text();
  }
  // The shown form of a plain line.
  const dl_gui::EncryptBitPlan plain = dl_gui::PlanEncryptBit(Filled(), [](const std::string&) { return "TR7L40BG256B"; });
  ASSERT_TRUE(plain.line.has_value());
  // Pins the quoting itself, which the read-back can't tell apart: paths stand in double quotes,
  // the command and options bare.
  EXPECT_EQ(plain.line->Text(),
            "aes_encrypt -key_file \"/d/k.dat\" -key_exp \"/d/x.dat\" -plain_bit \"/d/tr7.bit\" -encrypt_bit \"/d/x.bit\"");
}

// The checks in order: each refusal's text and title, the field it empties,
// and whether the source's device was asked (it reads the file and reports
// an unreadable one, so the first three checks never ask it).
TEST(EncryptCommands, GenerationRefusalsInOrder) {
  struct Case {
    const char* what;
    std::function<void(EncryptBitFields&)> set;
    std::string text;
    // The letter case matters: "Warning" goes with the device and HKey refusals, "WARNING" with
    // the others.
    const char* title;
    EncryptFieldClear clear;
    bool device_asked;
  };
  const EncryptFieldClear none = EncryptFieldClear::kNone;
  const Case cases[] = {
      {"no key file, though every later field is empty too",
       [](EncryptBitFields& f) { f = EncryptBitFields(); }, "Please specify the file of key number!", "WARNING", none,
       false},
      {"no key exp", [](EncryptBitFields& f) { f.key_exp_file.clear(); }, "Please specify the file of key exp!",
       "WARNING", none, false},
      {"no source", [](EncryptBitFields& f) { f.source_bit.clear(); }, "Please specify the file of source bit!",
       "WARNING", none, false},
      {"a source of an unsupported device", [](EncryptBitFields& f) { f.source_bit = "/d/qv.bit"; },
       "Encrypt: Failed to identify compatible device.", "Warning", EncryptFieldClear::kSourceBit, true},
      {"a source without a device", [](EncryptBitFields& f) { f.source_bit = "/d/none.bit"; },
       "Encrypt: Failed to identify compatible device.", "Warning", EncryptFieldClear::kSourceBit, true},
      {"an HKey file for NW2A100",
       [](EncryptBitFields& f) {
         // Being an NW2 device is not enough for an HKey file: NW2A400 takes one in the test
         // above, NW2A100 does not.
         f.source_bit = "/d/nw100.bit";
         f.hkey_file = "/d/h.dat";
       },
       "Encrypt: Current device does not support HKey File.", "Warning", EncryptFieldClear::kHKeyFile, true},
      {"an HKey file for an AES128 device", [](EncryptBitFields& f) { f.hkey_file = "/d/h.dat"; },
       "Encrypt: Current device does not support HKey File.", "Warning", EncryptFieldClear::kHKeyFile, true},
      {"no encrypt bit file", [](EncryptBitFields& f) { f.encrypt_bit_file.clear(); },
       "Please specify the file of encrypt bit!", "WARNING", none, true},
      {"the worker busy", [](EncryptBitFields& f) { f.worker_busy = true; }, "Scrivet is running, please wait!",
       "WARNING", none, true},
      {"another device shown than the source's", [](EncryptBitFields& f) { f.gen_device = "NW2A400"; },
       "Identical device type between user choice and the Bit file is required.\n\n Please check ...", "WARNING", none,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncryptBitFields f = Filled();
    // Set before c.set so that the HKey cases can overwrite it. The default device takes no HKey
    // file, so if blanks counted as one, the later cases would stop at that refusal.
    f.hkey_file = "   ";  // blanks: no HKey file
    c.set(f);
    bool asked = false;
    const dl_gui::EncryptBitPlan plan = dl_gui::PlanEncryptBit(f, [&](const std::string& path) {
      // Set before the lookup, so a source without a device still counts as asked.
      asked = true;
      auto it = kDevices.find(path);
      return it == kDevices.end() ? std::string() : it->second;
    });
    EXPECT_EQ(plan.refusal, c.text);
    EXPECT_EQ(plan.title, c.title);
    EXPECT_EQ(plan.clear, c.clear);
    EXPECT_EQ(asked, c.device_asked);
    // A refusal and a line exclude each other: a refused plan must leave nothing to run.
    EXPECT_FALSE(plan.line.has_value());
  }
}

TEST(EncryptCommands, KeySvfLine) {
  struct Case {
    const char* what;
    std::string svf;
    // Adds -lock before -chip; neither it nor a device brings about a line when the SVF field is
    // empty, as the first case shows.
    bool lock;
    std::string device;
    Words words;  // none: no line
  } cases[] = {
      {"no SVF file", "", true, "TR7L40BG256B", {}},
      {"an SVF field of blanks", "  ", false, "TR7L40BG256B", {}},
      {"trimmed, locked, with the device", " /o/k.svf ", true, "TR7L40BG256B",
       {"gen_aes_key_svf", "-key_exp", "/d/x.dat", "-svf", "/o/k.svf", "-lock", "-chip", "TR7L40BG256B"}},
      {"unlocked, no device", "/o/a [1].svf", false, "", {"gen_aes_key_svf", "-key_exp", "/d/x.dat", "-svf", "/o/a [1].svf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<CommandLine> line = dl_gui::BuildKeySvfLine("/d/x.dat", c.svf, c.lock, c.device);
    // Empty expected words stand for no line, so both sides must agree before the line is read.
    ASSERT_EQ(line.has_value(), !c.words.empty());
    if (!line) continue;
    EXPECT_EQ(line->words(), c.words);
    EXPECT_EQ(qn_test::TclWords(line->Text()), c.words) << line->Text();
  }
}

}  // namespace
