// The layering check on small scratch trees (a clean one, then one fault
// added at a time) and on this source tree.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace {

using Files = std::map<std::string, std::string>;

// A tree that keeps the rules: each file includes only its own floor and
// the floors below, a test includes a higher floor, a tool includes its own
// header by bare name, and a header and its source include each other.
Files CleanTree() {
  // Besides the plain cases, a few entries sit at the edge of a rule: a system header in angle
  // brackets, an .inc file next to a source of the same name, a source directly in src/commands
  // that is the command table, and an include of not_in_tree.h, which no entry provides. The other
  // tests lay their changes over this tree, so a fault in it would show up in their runs as well.
  return {
      {"src/platform/p.h", "#pragma once\n"},
      {"src/platform/p.cpp", "#include \"platform/p.h\"\n"},
      {"src/ui/u.h", "#pragma once\n#include \"platform/p.h\"\n"},
      {"src/ui/u.cpp", "#include \"ui/u.h\"\n#include <string>\n"},
      {"src/ui/catalogue.inc", "// rows\n"},
      {"src/ui/catalogue.cpp", "#include \"ui/catalogue.inc\"\n"},
      {"src/config/svf/s.h", "#pragma once\n"},
      {"src/config/svf/s.cpp", "#include \"config/svf/s.h\"\n#include \"ui/u.h\"\n"},
      {"src/config/svf/tests/test_s.cpp", "#include \"commands/download/c.h\"\n#include \"helper.h\"\n"},
      {"src/config/svf/tests/helper.h", "#pragma once\n"},
      {"src/commands/download/c.h", "#pragma once\n"},
      {"src/commands/download/c.cpp", "#include \"commands/download/c.h\"\n#include \"config/svf/s.h\"\n"},
      {"src/commands/command_table.cpp", "#include \"commands/download/c.h\"\n"},
      {"tools/probe/probe.h", "#pragma once\n"},
      {"tools/probe/main.cpp", "#include \"probe.h\"\n#include \"ui/u.h\"\n#include \"not_in_tree.h\"\n"},
      {"tools/probe/tests/test_probe.cpp", "#include \"probe.h\"\n"},
  };
}

qn_test::RunResult Check(const Files& files) {
  // The script comes from the real source tree and gets this folder as its argument, so it looks
  // at the scratch files alone. The folder is removed only after RunProgram has waited for the
  // script to end.
  qn_test::TempDir dir;
  for (const auto& [path, text] : files) {
    // Opening a file for writing does not create its folder, so a path such as
    // src/config/svf/tests/helper.h needs its four levels made first.
    std::filesystem::create_directories((dir.path() / path).parent_path());
    qn_test::WriteFile(dir.path() / path, text);
  }
  return qn_test::RunProgram("/bin/bash",
                             {(qn_test::SourceDir() / "scripts" / "check_layers.sh").string(), dir.path().string()});
}

TEST(CheckLayers, CleanTreePasses) {
  const qn_test::RunResult r = Check(CleanTree());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Sixteen is the number of entries in CleanTree, and 15 the number of its quoted include lines,
  // the one of not_in_tree.h among them. Adding an entry or an include to that tree means changing
  // these figures here too; the other tests do not compare them.
  EXPECT_EQ(r.out, "check_layers: 16 files, 15 includes: every include points to its own floor or below, no circles\n");
}

TEST(CheckLayers, EachFaultFailsWithItsLine) {
  struct Case {
    // Goes into the failure output, as the cases of one loop share the same expectations.
    const char* what;
    // Laid over CleanTree: a path it already holds, such as src/config/svf/s.cpp, gets the new
    // text, and a new path is added. A header that a fault needs is part of the change as well, as
    // src/commands/spiflash/d.h is in the first case.
    Files change;
    // The whole first error line with its newline. Faults that sit on one line carry its number;
    // circles, misplaced files and folders on no floor are named by path alone.
    std::string message;
  };
  const Case cases[] = {
      {"upward include",
       {{"src/commands/spiflash/d.h", "#pragma once\n"},
        {"src/config/svf/s.cpp", "#include \"config/svf/s.h\"\n  #  include \"commands/spiflash/d.h\"\n"}},
       "check_layers: src/config/svf/s.cpp:2: includes \"commands/spiflash/d.h\": src/commands/spiflash "
       "(commands) stands above src/config/svf (engine)\n"},
      {"upward include from the lowest floor",
       {{"src/ui/v.h", "#pragma once\n"}, {"src/platform/p.h", "#pragma once\n#include \"ui/v.h\"\n"}},
       "check_layers: src/platform/p.h:2: includes \"ui/v.h\": src/ui (ui) stands above src/platform (base)\n"},
      {"circle of two units",
       {{"src/ui/a.h", "#pragma once\n"},
        {"src/ui/a.cpp", "#include \"ui/a.h\"\n#include \"ui/b.h\"\n"},
        {"src/ui/b.h", "#pragma once\n"},
        {"src/ui/b.cpp", "#include \"ui/b.h\"\n#include \"ui/a.h\"\n"}},
       "check_layers: include circle: src/ui/a -> src/ui/b -> src/ui/a\n"},
      {"circle of three headers",
       {{"src/commands/bittools/x.h", "#include \"commands/bittools/y.h\"\n"},
        {"src/commands/bittools/y.h", "#include \"commands/bittools/z.h\"\n"},
        {"src/commands/bittools/z.h", "#include \"commands/bittools/x.h\"\n"}},
       "check_layers: include circle: src/commands/bittools/x -> src/commands/bittools/y -> "
       "src/commands/bittools/z -> src/commands/bittools/x\n"},
      {"command source outside the subsystem folders",
       {{"src/commands/stray.cpp", "#include \"commands/download/c.h\"\n"}},
       "check_layers: src/commands/stray.cpp: a command source belongs in a subsystem folder of src/commands\n"},
      {"folder on no floor",
       {{"src/extra/e.h", "#pragma once\n"}},
       "check_layers: src/extra/e.h: folder src/extra stands on no floor of scripts/check_layers.sh\n"},
      {"window freeing the family register objects",
       {{"src/download/w.cpp", "void Close() {\n  DestroyConfigRegs();\n}\n"}},
       "check_layers: src/download/w.cpp:2: calls DestroyConfigRegs: no window frees the family register "
       "objects\n"},
      {"include from one subsystem folder into another",
       {{"src/commands/regaccess/r.h", "#pragma once\n"},
        {"src/commands/spiflash/s.cpp", "#include \"commands/regaccess/r.h\"\n"}},
       "check_layers: src/commands/spiflash/s.cpp:1: includes \"commands/regaccess/r.h\": subsystem folder "
       "src/commands/spiflash includes no other subsystem folder (src/commands/regaccess); what both need "
       "stands in a shared folder (src/commands/device, src/commands/flashsession, src/commands/regbus, "
       "src/commands/efusemap)\n"},
      {"shared device folder including a subsystem folder",
       {{"src/commands/device/d.cpp", "#include \"commands/download/c.h\"\n"}},
       "check_layers: src/commands/device/d.cpp:1: includes \"commands/download/c.h\": src/commands/device, "
       "shared by the subsystem folders, includes none of them (src/commands/download)\n"},
      {"shared register-access folder including a subsystem folder",
       {{"src/commands/regaccess/r.h", "#pragma once\n"},
        {"src/commands/regbus/b.cpp", "#include \"config/svf/s.h\"\n#include \"commands/regaccess/r.h\"\n"}},
       "check_layers: src/commands/regbus/b.cpp:2: includes \"commands/regaccess/r.h\": src/commands/regbus, "
       "shared by the subsystem folders, includes none of them (src/commands/regaccess)\n"},
      {"shared eFuse folder including a subsystem folder",
       {{"src/commands/security/k.h", "#pragma once\n"},
        {"src/commands/efusemap/m.h", "#pragma once\n#include \"commands/security/k.h\"\n"}},
       "check_layers: src/commands/efusemap/m.h:2: includes \"commands/security/k.h\": src/commands/efusemap, "
       "shared by the subsystem folders, includes none of them (src/commands/security)\n"},
      {"shared flash folder including a subsystem folder",
       {{"src/commands/flashsession/f.cpp", "#include \"commands/download/c.h\"\n"}},
       "check_layers: src/commands/flashsession/f.cpp:1: includes \"commands/download/c.h\": "
       "src/commands/flashsession, shared by the subsystem folders, includes none of them (src/commands/download)\n"},
      {"generator's state written outside its folder",
       {{"src/config/vecgen/gen_state_writer.h", "#pragma once\n"},
        {"src/commands/spiflash/s.cpp", "#include \"config/vecgen/gen_state_writer.h\"\n"}},
       "check_layers: src/commands/spiflash/s.cpp:1: includes \"config/vecgen/gen_state_writer.h\", a header "
       "private to src/config/vecgen\n"},
      {"test file included by a library",
       {{"src/commands/download/c.cpp", "#include \"config/svf/tests/helper.h\"\n"}},
       "check_layers: src/commands/download/c.cpp:1: includes \"config/svf/tests/helper.h\", a test file\n"},
      {"flash transaction guarded outside the SPI flash port",
       {{"src/commands/spiflash/s.cpp", "// the guard (BridgeMarkerByte) first\n"
                                        "std::string t = Bits(arch_const::BridgeMarkerByte, 8) + \"00000011\";\n"}},
       "check_layers: src/commands/spiflash/s.cpp:2: names the bridge's write-guard byte: a flash transaction is "
       "built by the SPI flash port (spiport::GuardBits, spiport::Bridge)\n"},
      {"guard byte as bit text outside the port",
       {{"src/config/svfgen/g.cpp", "constexpr char kGuard[] = \"10100101\";\n"}},
       "check_layers: src/config/svfgen/g.cpp:1: names the bridge's write-guard byte: a flash transaction is "
       "built by the SPI flash port (spiport::GuardBits, spiport::Bridge)\n"},
      {"guard decided from the family flags outside the port",
       {{"src/commands/device/id.cpp", "const bool guarded = !(chip.is_qv3 || chip.is_tr6);\n"}},
       "check_layers: src/commands/device/id.cpp:1: decides the bridge's guard from the family flags: ask "
       "spiport::Bridge::Of(chip).guarded()\n"},
      {"flash command as the hex text of a scan",
       {{"src/config/spiport/spi_flash_port.h", "inline constexpr uint8_t kWriteNvConfig = 0xB1;\n"},
        {"src/config/vecgen/e.cpp", "void Reset() {\n  Sdr(24, \"ffff8d\");\n}\n"}},
       "check_layers: src/config/vecgen/e.cpp:2: spells the flash command kWriteNvConfig as the hex text "
       "\"ffff8d\": a flash command is sent through the SPI flash port (spiport::kWriteNvConfig with a "
       "spiport::Road, spiport::CommandBits)\n"},
      {"flash command as a number given to a road's sender",
       {{"src/config/spiport/spi_flash_port.h", "inline constexpr uint8_t kWriteEnable = 0x06;\n"},
        {"src/commands/flashsession/d.cpp", "void Command(uint8_t command);\nvoid Wren() { Command(0x06); }\n"}},
       "check_layers: src/commands/flashsession/d.cpp:2: spells the flash command kWriteEnable as the number 0x06: "
       "a flash command is sent through the SPI flash port (spiport::kWriteEnable with a spiport::Road, "
       "spiport::CommandBits)\n"},
      {"guard byte shifted by the engine below the generators",
       {{"src/config/svf/chain_pad.cpp", "int g = arch_const::BridgeMarkerByte;\n"}},
       "check_layers: src/config/svf/chain_pad.cpp:1: names the bridge's write-guard byte: a flash transaction "
       "is built by the SPI flash port (spiport::GuardBits, spiport::Bridge)\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy, so faults do not add up and the count in the summary
    // stays at 1.
    Files files = CleanTree();
    for (const auto& [path, text] : c.change) files[path] = text;
    const qn_test::RunResult r = Check(files);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    // Problems go to the error stream; the success summary must not appear beside them.
    EXPECT_EQ(r.out, "") << c.what;
    // One line for the problem and one for the summary. This has to be an ASSERT because the
    // second line is indexed below; when it fails, the rest of the table is not run.
    ASSERT_EQ(qn_test::SplitLines(r.err).size(), 2u) << c.what << "\n" << r.err;
    // The cut keeps the newline, since find gives its position and the length is one more; the
    // messages in the table end in a newline for the same reason.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message) << c.what;
    // The order of the names is the order of the floors, and the cases depend on it: engine is the
    // seventh and commands the ninth, so a file of src/config/svf that includes one of
    // src/commands/spiflash points upward, while the reverse is allowed. A floor added or renamed
    // in the script changes this text for the whole table.
    EXPECT_EQ(qn_test::SplitLines(r.err)[1],
              "check_layers: 1 problem(s); floors, lowest first: base, log, ui, bits, arch, models, engine, "
              "generators, commands, windows, program")
        << c.what;
  }
}

// Subsystem folders share what they both need through the shared folders,
// which include each other; their tests may include any folder.
TEST(CheckLayers, SubsystemFoldersShareTheSharedFolders) {
  // The includes between the shared folders run one way, from flashsession to regbus to device to
  // efusemap. That matters because a way back would be an include circle, which is refused
  // whatever the folders are.
  Files files = CleanTree();
  // A shared folder may still reach down to a lower floor, here the engine.
  files["src/commands/device/shared.h"] = "#pragma once\n#include \"config/svf/s.h\"\n";
  files["src/commands/device/shared.cpp"] = "#include \"commands/device/shared.h\"\n"
                                            "#include \"commands/efusemap/map.h\"\n";
  files["src/commands/efusemap/map.h"] = "#pragma once\n";
  files["src/commands/regbus/bus.h"] = "#pragma once\n#include \"commands/device/shared.h\"\n";
  files["src/commands/flashsession/session.cpp"] = "#include \"commands/regbus/bus.h\"\n"
                                                   "#include \"commands/device/shared.h\"\n";
  // A subsystem folder on the using side: spiflash takes from two shared folders and from no other
  // subsystem, which is the arrangement the error text of the fault cases asks for.
  files["src/commands/spiflash/f.cpp"] = "#include \"commands/device/shared.h\"\n"
                                         "#include \"commands/regbus/bus.h\"\n";
  files["src/commands/regaccess/r.cpp"] = "#include \"commands/device/shared.h\"\n"
                                          "#include \"commands/efusemap/map.h\"\n";
  // The same include in a source of regaccess outside its tests folder would be refused as one
  // subsystem reaching into another.
  files["src/commands/regaccess/tests/test_r.cpp"] = "#include \"commands/spiflash/f.h\"\n";
  files["src/commands/spiflash/f.h"] = "#pragma once\n";
  const qn_test::RunResult r = Check(files);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // An empty error stream is asked for besides the exit code, so a complaint that does not change
  // the code would fail here too.
  EXPECT_EQ(r.err, "");
}

// The SPI flash port and the constants header may name the guard byte;
// tests may too, and so may a comment.
TEST(CheckLayers, GuardByteLivesInTheSpiFlashPort) {
  // Counterpart of the guard cases in EachFaultFailsWithItsLine: the same byte and the same family
  // flags, now in the places where they belong.
  Files files = CleanTree();
  files["src/arch/open_constants.h"] = "#pragma once\ninline constexpr uint8_t BridgeMarkerByte = 0xA5;\n";
  // Both refused forms stand in this one file: the guard decided from is_qv3 and is_tr6, which is
  // a fault in src/commands/device/id.cpp, and the byte turned into bits, which is a fault in
  // src/commands/spiflash/s.cpp.
  files["src/config/spiport/spi_flash_port.cpp"] = "bool Guarded(const ChipType& c) { return !(c.is_qv3 || c.is_tr6); }\n"
                                                  "std::string G() { return Bits(arch_const::BridgeMarkerByte, 8); }\n";
  // The byte as bit text: 0xA5 is 1010 0101, the literal that is refused in
  // src/config/svfgen/g.cpp.
  files["src/commands/spiflash/tests/test_f.cpp"] = "const char* k = \"10100101\";\n";
  files["src/commands/spiflash/f.cpp"] = "// the bridge's guard byte (BridgeMarkerByte) comes from the port\n";
  const qn_test::RunResult r = Check(files);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A flash command built outside the port: as bit text (the command byte
// alone or with its operand appended), as a 0xNN number given to a function
// that takes a command or turned into one byte's text, or as the hex text
// a data scan shifts (its first shifted byte, the last two digits with
// their bits reversed); for every command of the port's table as the
// header lists it (a command added there is refused at once).  The same
// values as instruction codes, register addresses and register words pass.
TEST(CheckLayers, FlashCommandsAreSentThroughThePort) {
  // Stands in for the port's header, with three commands. The lines differ on purpose of the test:
  // one has a trailing comment and one is indented, and both must be read as table rows, while the
  // function declaration must not be. Its parameter named command marks CommandBits as a function
  // that takes a command.
  const std::string table =
      "#pragma once\n"
      "inline constexpr uint8_t kWriteEnable = 0x06;   // WREN\n"
      "inline constexpr uint8_t kPageProgram = 0x02;\n"
      "  inline constexpr uint8_t kBlockErase = 0xD8;\n"
      "std::string CommandBits(uint8_t command);\n";
  struct Case {
    const char* what;
    const char* path;
    const char* line;
    const char* command;  // nullptr: passes; "-": the table is refused
    // How the message describes the spelling. It repeats the source text unchanged: 0xd8 is
    // matched with the table's 0xD8 but reported in lower case.
    const char* spelling = "as bit text";
  };
  // Hex text is read from its last byte with the bits reversed. "60" is 0110 0000, reversed 0000
  // 0110, which is 0x06; the 1b of "ffff1b" gives 0xD8, and the 40 of "0040" gives 0x02. A final
  // A5 is the guard byte, the same in both directions, so the byte before it is taken: 1b in
  // "00000000401bA5". A 32-bit scan such as "00000060" passes as a register word, although its
  // last byte alone would match. Bit text is read from the front, so "000000100000000000000000"
  // starts with 0x02.
  const Case cases[] = {
      {"command byte alone", "src/config/vecgen/b.cpp", "void We() { Bridge(\"00000110\"); }", "kWriteEnable"},
      {"command and its address", "src/commands/spiflash/s.cpp",
       "Tx(\"11011000\" + SectorAddress(k));", "kBlockErase"},
      {"command and operand in one literal, then data", "src/config/svfgen/g.cpp",
       "w.Write(\"000000100000000000000000\" + row);", "kPageProgram"},
      {"command under the commands of the engine", "src/config/svf/c.cpp", "const char* op = \"11011000\";",
       "kBlockErase"},
      {"command kept as a named constant", "src/config/svfgen/spi.h",
       "inline constexpr char kWriteEnable[] = \"00000110\";", "kWriteEnable"},
      {"number given to the port's command text", "src/config/vecgen/b.cpp",
       "w.Write(spiport::CommandBits(0x06));", "kWriteEnable", "as the number 0x06"},
      {"number given to a road's own sender", "src/config/svfgen/g.cpp", "road.Send(0xd8, Address(a));",
       "kBlockErase", "as the number 0xd8"},
      {"number turned into one byte's bits", "src/commands/spiflash/s.cpp", "Tx(Bits(0x02, 8) + address);",
       "kPageProgram", "as the number 0x02"},
      {"hex text of a short data scan", "src/config/vecgen/n.cpp", "Sdr(8, \"60\");", "kWriteEnable",
       "as the hex text \"60\""},
      {"hex text with its operand", "src/config/vecgen/n.cpp", "e->Sdr(24, \"ffff1b\", \"\", \"\", \"\");",
       "kBlockErase", "as the hex text \"ffff1b\""},
      {"hex text behind the guard byte, at any width", "src/config/vecgen/n.cpp",
       "Sdr(48, \"00000000401bA5\");", "kBlockErase", "as the hex text \"00000000401bA5\""},
      {"hex text of a bridge transaction", "src/commands/flashsession/f.cpp", "HexTransaction(\"0040A5\");",
       "kPageProgram", "as the hex text \"0040A5\""},
      {"hex text of an SVF line", "src/config/svfgen/g.cpp", "svf.push_back(\"SDR 16 TDI (0040) ;\");",
       "kPageProgram", "as the hex text \"0040\""},
      {"instruction register code of the same bits", "src/commands/download/d.cpp", "IR(\"00000110\");", nullptr},
      {"instruction in the family tables", "src/config/cfgreg/families/f.inc",
       "QN_INST(\"read_idcode\", \"00000110\")", nullptr},
      {"instruction through the chain's bypass", "src/config/svfgen/r.cpp",
       "GenChainBypassSir(bypass, level, \"00000110\", svf);", nullptr},
      {"instruction code as a number", "src/config/vecgen/n.cpp", "Sir(0x06); IR(0xD8);", nullptr},
      {"instruction of a walk's command word", "src/config/vecgen/w.cpp", "case 0x70: return word(0x06, 3);",
       nullptr},
      {"register address as a number", "src/commands/regaccess/r.cpp",
       "e->SdrBits(LowBits(0x02, 32) + \"1\", \"\", \"\", \"\");", nullptr},
      {"number given to a function that takes no command", "src/config/vecgen/n.cpp", "Wait(0x06);", nullptr},
      {"register word whose low byte reads as a command", "src/config/vecgen/n.cpp", "Sdr(32, \"00000060\");",
       nullptr},
      {"register word of an SVF line", "src/config/svfgen/g.cpp", "svf.push_back(\"SDR 32 TDI (00000040) ;\");",
       nullptr},
      {"hex scan of no command", "src/config/vecgen/n.cpp", "Sdr(8, \"ff\"); Sdr(16, \"0000\");", nullptr},
      {"longer word nothing is appended to", "src/config/vecgen/i.cpp", "p += \"000001100001000000000000\";",
       nullptr},
      {"byte of no command in the table", "src/config/vecgen/i.cpp", "Bridge(\"00000101\");", nullptr},
      {"in a comment", "src/config/vecgen/i.cpp", "// the scan whose TDI is \"00000110\", Sdr(8, \"60\")", nullptr},
      {"in a test", "src/config/vecgen/tests/test_i.cpp", "Bridge(\"00000110\"); Sdr(8, \"60\");", nullptr},
      {"in the simulator, which models the flash", "tools/probe/flash.cpp", "if (op == \"00000110\") wel = 1;",
       nullptr},
      {"port whose table is gone", "src/config/spiport/spi_flash_port.h", "#pragma once", "-"},
  };
  for (const Case& c : cases) {
    Files files = CleanTree();
    files["src/config/spiport/spi_flash_port.h"] = table;
    // The port itself spells a command as bit text and as a number. Since this file is present in
    // every case, the passing ones also show that the port is exempt, and the failing ones that it
    // adds no second problem.
    files["src/config/spiport/spi_flash_port.cpp"] =
        "std::string W() { return \"00000110\"; }\nstd::string C() { return CommandBits(0x06); }\n";
    // Declares Send with a parameter named command, which is what makes road.Send(0xd8, ...) a
    // fault while Wait(0x06), declared nowhere with such a parameter, passes.
    files["src/config/svfgen/road.h"] = "void Send(uint8_t command, const std::string& operand);\n";
    files[c.path] = std::string(c.line) + "\n";
    const qn_test::RunResult r = Check(files);
    // A null command has no message to compare, and the code below builds strings from the
    // pointer, so these cases must leave the loop here.
    if (!c.command) {
      EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << c.what;
    // Guards the two reads of the first line below. A failure ends the whole test, not just this
    // case.
    ASSERT_EQ(qn_test::SplitLines(r.err).size(), 2u) << c.what << "\n" << r.err;
    // Converted to a string so that the text is compared and not the address of the literal. This
    // case has a message of its own, since without a table there is no command to name. A tree
    // with no port header at all is a different matter: CleanTree has none and passes.
    if (std::string(c.command) == "-") {
      EXPECT_EQ(qn_test::SplitLines(r.err)[0],
                "check_layers: src/config/spiport/spi_flash_port.h: holds no flash command table (inline constexpr "
                "uint8_t kName = 0xNN;): the check of hand-built flash commands would pass anything");
      continue;
    }
    // The constant's name appears twice, as the command that was spelled out and as the spiport
    // constant to use. For the first case this reads "src/config/vecgen/b.cpp:1: spells the flash
    // command kWriteEnable as bit text".
    EXPECT_EQ(qn_test::SplitLines(r.err)[0], std::string("check_layers: ") + c.path + ":1: spells the flash command " +
                                                 c.command + " " + c.spelling + ": a flash command is sent through "
                                                 "the SPI flash port (spiport::" + c.command +
                                                 " with a spiport::Road, spiport::CommandBits)")
        << c.what;
  }
}

// The generator's own sources and any test may write the generator's state.
TEST(CheckLayers, GeneratorStateWriterStaysInItsFolder) {
  // Counterpart of the case in EachFaultFailsWithItsLine where a source of spiflash includes the
  // writer header and is refused.
  Files files = CleanTree();
  files["src/config/vecgen/gen_state.h"] = "#pragma once\n";
  files["src/config/vecgen/gen_state_writer.h"] = "#pragma once\n#include \"config/vecgen/gen_state.h\"\n";
  files["src/config/vecgen/walks.cpp"] = "#include \"config/vecgen/gen_state_writer.h\"\n";
  // Only the writer header is private to the folder; gen_state.h may be included by a higher
  // floor, as any header of a lower one.
  files["src/commands/spiflash/f.cpp"] = "#include \"config/vecgen/gen_state.h\"\n";
  // Two rules are relaxed for this one line, as it stands in a tests folder: the private header is
  // let through, and so would be an include from a higher floor.
  files["src/commands/spiflash/tests/test_f.cpp"] = "#include \"config/vecgen/gen_state_writer.h\"\n";
  const qn_test::RunResult r = Check(files);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(CheckLayers, ThisSourceTreePasses) {
  // Here the source tree is both where the script is found and what it checks, so a new include
  // that breaks a rule fails this test.
  const qn_test::RunResult r = qn_test::RunProgram(
      "/bin/bash", {(qn_test::SourceDir() / "scripts" / "check_layers.sh").string(), qn_test::SourceDir().string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The file and include counts change with the tree, so only a fixed part of the summary is
  // compared. It also shows that the script ran to its end and did not merely exit with 0.
  EXPECT_NE(r.out.find("no circles"), std::string::npos) << r.out;
}

}  // namespace
