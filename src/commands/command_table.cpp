// The program's command table: every Tcl command with its listing flag,
// usage text and handler, registered in this order at start-up.
#include "commands/command_handlers.h"
#include "config/packet/packet_commands.h"
#include "config/svf/svf_commands.h"
#include "config/svfgen/svfgen_commands.h"
#include "config/vecgen/vecgen_commands.h"
#include "ui/cmd_registry.h"

namespace {

// One command of the table, filled by position from the braces of its row. The member order is
// therefore part of the table's format: moving a member means rewriting the rows. Name and usage
// have the same type, so exchanging those two members would still compile, with usage texts
// registered as command names. A value left off the end of a row is value-initialized rather than
// rejected by the language, so give all four when adding a command.
struct CommandRow {
  // The word a script types, spelled exactly as it is registered. Tcl tells upper case from lower
  // case, so JTAG_REG_ACCESS and jtag_adc_access must keep their different styles; changing the
  // case of one breaks the scripts that call it. The names in the table are all different, and a
  // new row has to keep that, because the loop below does not look for duplicates before it
  // registers a row. Two names may share a handler, as program_multiboottr and program_spibin do.
  const char* name;
  // The value affects the listing and does not decide whether a command exists: the registration
  // loop passes it on without testing it, so a row with 1 is registered like the others. For
  // example, vec_to_state carries 1 and the next row, huffman_compress, carries 0, yet both reach
  // RegisterCommand. Setting 1 is thus no way to disable a command; its row has to be removed for
  // that.
  int flag;  // 0 listed, 1 unlisted
  // The argument description in one string. An option followed by a type in angle brackets takes a
  // value, an option alone is a switch, and a word without a dash is a positional argument:
  // read_efuse starts with "name", and adsr_to_fuse has five such words before -chip. The form of
  // an option belongs to its row and not to the option's name: -w is a list in gen_jtag_axis_vec
  // but a switch in jtag_adc_access, and -freq is a double in bit_to_vec but a string in svfgen.
  // Do not copy an option between rows without checking how the handler reads it.
  const char* usage;
  // The function that carries out the command, with the Tcl argument form declared for SvfgenCmd:
  // interpreter, argument count, argument objects. Handlers of the command layer arrive through
  // command_handlers.h, those of lower subsystems through the config headers, so a handler from a
  // new folder needs its header included before the table. ProgramMultiboottrCmd stands in two
  // rows, program_multiboottr and program_spibin, whose usage texts are the same; an option added
  // to that handler has to be written into both texts, or the two commands will describe different
  // arguments.
  CommandHandler handler;
};

// Usage texts are kept exactly as users see them (repeated options and
// double blanks included): argument checking and completion read them.
const CommandRow kCommandTable[] = {
    {"program", 0, "-h -help -mode <string> -s -p -spd <integer> -output <string> -input <string> -error_max <integer> -cable <integer> -r -ss -sps -tckCnt <string> -host_name <string>", ProgramCmd},
    {"download", 0, "-h -help -v -d -mode <string> -s -spd <integer> -bit <string> -bas <string> -bit2 <string> -bin <string> -bin2 <string> -hex2 <string> -svf <string> -vec <string> -output <string> -wait <integer> -data_length <integer> -start_addr <string> -rdbk <string> -sec <integer> -cable <integer> -error_max <integer> -chip <string> -golden_lock -total_dev <integer> -cur_dev <integer> -bypass <string> -flashsize <integer> -spi_qe_cmd <string> -spi_qe_data <string> -check_lock -xread -using_golden_feature -host_name <string>", DownloadCmd},
    {"check_reg", 0, "-h -help -file <string> -reg <string> -cable <integer> -host_name <string>", CheckRegCmd},
    {"svfgen", 0, "-h -help -scan_mode <string> -level <integer> -total <integer> -svf <string> -bas <string> -bit <string> -bin <string> -bin2 <string> -hex <string> -hex2 <string>  -opt <string> -tool <string> -len_mode <string> -bg_mode <string> -rf_mode <string> -bypass <string> -merge <list> -programn_pin_low -verify -freq <string> -golden_lock -enable_loop -verify_partial -size <string>  -flashsize <integer> -dis_hir_hdr_tir_tdr -boundary_reg <string> -chip <string> -start_addr <string> -num <integer> -zre -zep -full -mode <string> -usrdata_addr <string> -usrdata <string> -no_id_check -spi_qe_cmd <string> -spi_qe_data <string> -debug -flow <string> -non_burst -stateholdio -using_64k_erase -statehold_bypass_mode <string> -prog_spi_tck <integer> -loc <string> -mc <string> -g <list> -erase_area <string> -flash <string> -header -zep -full -mcu_on -verify_sram_only  -verify_eram  -bg_prog_sram", SvfgenCmd},
    {"program_svf", 0, "-h -help -svf <string> -rdbk <string> -spd <integer> -cable <integer> -host_name <string>", ProgramSvfCmd},
    {"export_program_log", 0, "-svf <string>", ExportProgramLogCmd},
    {"read_device_id", 0, "-level <integer> -total <integer> -bypass <string> -cable <integer> -host_name <string>", ReadDeviceIdCmd},
    {"write_phy_data", 0, "-addr <string> -cable <integer> -host_name <string> value", WritePhyDataCmd},
    {"read_phy_data", 0, "-addr <string> -cable <integer> -host_name <string>", ReadPhyDataCmd},
    {"hmac_bit", 0, "-input <string> -output <string> -hkey_file <string>", HmacBitCmd},
    {"gen_jtag_axis_vec", 0, "-h -help -w <list> -r <list> -spd <integer> -vec <string> -total_dev <integer> -cur_dev <integer> -chip <string>", GenJtagAxisVecCmd},
    {"JTAG_AXIS_APB_ACCESS", 0, "-h -help -w -r -addr <string> -data <string> -spd <integer> -cable <integer> -host_name <string> -total_dev <integer> -cur_dev <integer> -chip <string> -mc <string> -loc <string>", JtagAxisApbAccessCmd},
    {"jtag_adc_access", 0, "-h -help -w -r -addr <string> -data <string> -spd <integer> -cable <integer> -host_name <string> -total_dev <integer> -cur_dev <integer>", JtagAdcAccessCmd},
    {"JTAG_REG_ACCESS", 0, "-h -help -w -r -addr <string> -data <string> -spd <integer> -cable <integer> -host_name <string> -addr_len <integer> -chip <string> -m <string>", JtagRegAccessCmd},
    {"ps_tap_register_operate", 0, "-h -help -w -r -addr <string> -data <string> -spd <integer> -cable <integer> -chip <string> -total_dev <integer> -cur_dev <integer>", PsTapRegisterOperateCmd},
    {"JTAG_REG_ACCESS_VEC", 0, "-h -help -w -r -addr <string> -data <string> -vec <string> -exp <string> -mask <string> -spd <integer> -cable <integer> -host_name <string> -both", JtagRegAccessVecCmd},
    {"ps_efuse_operate", 0, "-h -help -w -r -name <string> -data <string> -spd <integer> -cable <integer> -host_name <string> -chip <string> -l <list> -svf <string> -vec <string> -comment -dl -iopll <integer>", PsEfuseOperateCmd},
    {"ps_register_operate", 0, "-h -help -w -r -name <string> -data <string> -spd <integer> -cable <integer> -host_name <string> -chip <string> -l <list> -svf <string> -vec <string> -comment -dl", PsRegisterOperateCmd},
    {"read_pvt", 0, "-h -help -chip <string> -sensor <integer> -type <string> -cable <integer> -host_name <string> -total_dev <integer> -cur_dev <integer>", ReadPvtCmd},
    {"get_bit_info", 0, "-chip <string> -fa <string> -fo <integer> -bit <string> -error <list> -error_file <string> -m <string> -vec <string> -log <string> -wl <integer> -bl <integer> -full_clk_vec -pre_process_log -vec_list <list> -matrix -save_log -rz -real_bl", GetBitInfoCmd},
    {"vec_to_state", 1, "-help -vec <string> -output <string> -num -console <string> -sdr <integer>", VecToStateCmd},
    {"huffman_compress", 0, "-help -in <string> -ttf <string> -huf <string> -decode", HuffmanCompressCmd},
    {"bit_to_bin", 1, "-h -help -bit <string> -bin <string> -header <string>", BitToBinCmd},
    {"read_efuse", 1, "name -chip <string> -cable <integer> -host_name <string> -spd <integer>", ReadEfuseCmd},
    {"program_efuse", 1, "name value -chip <string> -cable <integer> -host_name <string> -spd <integer> -time <integer>", ProgramEfuseCmd},
    {"bit_to_vec", 0, "-h -help -d -v -m <string> -bit <string> -bas <string> -hex <string> -bin <string> -bit2 <string> -svf <string> -vec <string> -chip <string> -data_length <integer> -start_addr <string> -tosk_flash -encrypt -encrypt2 -verify -fc -freq <double> -total_dev <integer> -cur_dev <integer> -bypass <string> -flashsize <integer> -rz -fall -no_id_check -dl -sr -spi_qe_cmd <string> -spi_qe_data <string> -xrdbk_using_isc_enable -cont -slt -jtag8 -erase_done -force_dram_mask -print_pcm_comment -freg <string> -sec <integer> -row <integer> -column <integer> -minor <integer> -progress_off -ecc -set_delay <integer> -set_frame_end_delay <integer> -eram_verify -bg_program -crc_off -delay <integer> -xread -rst_crc -cable <integer>", BitToVecCmd},
    {"print_frame", 1, "-h -help -bit <string> -bin <string> -chip <string> -bas <string> -bmk <string> -output <string> -detail -no_noop", PrintFrameCmd},
    {"modify_register", 1, "-h -help -g <list> -bit <string> -bin <string> -output <string> -g <list> -add_trim1 <string> -add_noop", ModifyRegisterCmd},
    {"eram_operate", 0, "-h -help -bit <string> -bin <string> -read <string> -partial <string> -cable <integer> -host_name <string> -spd <integer> -total <integer> -level <integer> -bypass <string> -svf <string> -err_only -refresh -check_status -chip <string> -frame <integer> -shift <integer> -parse_log <string> -gen_pcm <string> -mode <string> -vec <string> -verify -zr_log <string> -uram_adc <string> -fail_eram <string> -gold_eram <string> -crc", EramOperateCmd},
    {"bit_convert", 1, "-h -help -bit <string> -bin <string> -bas <string> -mc -compress -fuse -output <string>", BitConvertCmd},
    {"transfer_crc", 1, "-h -help -mode <string> -bit <string> -bid <string> -tlc <string>", TransferCrcCmd},
    {"avc_gcap_convert", 0, "-h -help -avc <string> -out <string> -mode <string> -rz -fall -comment", AvcGcapConvertCmd},
    {"gcap", 0, "-h -help -type <string> -expected <string> -mode <string> -vec <string> -comment", GcapCmd},
    {"reformat_pkg", 0, "-h -help -pkg <string>", ReformatPkgCmd},
    {"fuse_to_adsr", 1, "-chip <string> -wl <integer> -bl <integer>", FuseToAdsrCmd},
    {"adsr_to_fuse", 1, "row sec col mif fid -chip <string>", AdsrToFuseCmd},
    {"frameaddr_to_fuse", 1, "frame dword bit -chip <string>", FrameaddrToFuseCmd},
    {"serdes_access", 0, "-serdes_id <integer> -cable <integer> -host_name <string> -chip <string> -r -w -g <list> -cr <integer> -bit <string> -spd <integer> -total_dev <integer> -cur_dev <integer> -bypass <string>", SerdesAccessCmd},
    {"gen_partial_bit", 0, "-bit <string> -bin <string> -output <string> -g <list>", GenPartialBitCmd},
    {"debug_mode", 0, "status", DebugModeCmd},
    {"connect_cable", 0, "-h -help -host_name <string> -kvlink -current -close -usr_args <string> -open -auto_start -time_out <integer>", ConnectCableCmd},
    {"gen_error_bit_file", 1, "-bit <string> -log <string> -out <string>", GenErrorBitFileCmd},
    {"aes_encrypt", 0, "-h -help -key <string> -key_file <string> -key_exp <string> -plain_bit <string> -plain_bas <string> -plain_bin <string> -encrypt_bit <string> -encrypt_bas <string> -encrypt_bin <string> -hd <string> -id <string> -plain_test <string> -encrypt_test <string>", AesEncryptCmd},
    {"encrypt", 0, "-h -help -mode <string> -key <string> -key_file <string> -key_exp <string> -plain_bit <string> -plain_bas <string> -plain_hex <string> -plain_bin <string> -encrypt_bit <string> -encrypt_bas <string> -encrypt_bin <string> -encrypt_hex <string> -hd <string> -id <string> -plain_test <string> -encrypt_test <string> -hmac_key_file <string>", EncryptCmd},
    {"gen_aes_key_svf", 1, "-h -help -bin <string> -key_exp <string> -svf <string> -chip <string> -lock", GenAesKeySvfCmd},
    {"merge_dualboot_bit", 0, "-h -help -bit1 <string> -bit2 <string> -bin <string> -start_addr <string> -chip <string> -header <string> -using_golden_feature", MergeDualbootBitCmd},
    {"m_pack_file", 0, "-h -help -pq <string> -wrt <string> -type <string> -bin <string> -version <string>", MPackFileCmd},
    {"gen_tandem_bit", 1, "-h -help -cfg <string> -axis <string> -bin <string> -stage <integer> -skip_done -noop <integer>", GenTandemBitCmd},
    {"api_test", 0, "-mode <string> -g <list> -frame <string>", ApiTestCmd},
    {"print_bit_cfgreg", 1, "-h -help -chip <string> -bit <string> -log_file <string>", PrintBitCfgregCmd},
    {"error_injection", 1, "-h -help -g <list> -bit <string> -bin <string> -output <string> -g <list>", ErrorInjectionCmd},
    {"create_flash_file", 0, "-h -help -target_file <string> -added_file <list> -output <string> -rom_size <string>", CreateFlashFileCmd},
    {"change_cpld_frame", 0, "-h -help -g <list> -bit <string> -output <string> -g <list>", ChangeCpldFrameCmd},
    {"erase_spi", 0, "-h -help -mode <string> -spd <integer> -output <string> -cable <integer> -chip <string> -host_name <string>", EraseSpiCmd},
    {"get_flash_unique_id", 0, "-h -help -cable <integer> -host_name <string> -spd <integer> -command <string> -operand <string> -data <string>", GetFlashUniqueIdCmd},
    {"get_flash_manufacturer", 0, "-h -help -cable <integer> -host_name <string> -spd <integer> -sync", GetFlashManufacturerCmd},
    {"get_name_from_id", 0, "-h -help -id <string> -dev <string> -pkg <string> -bit <string> -bin <string>", GetNameFromIdCmd},
    {"gen_device_mapping", 0, "-h -help -table <string> -product <string> -format", GenDeviceMappingCmd},
    {"insert_err", 0, "-h -help -bit <string> -g <list> -total_dev <integer> -cur_dev <integer> -spd <integer> -cable <integer>", InsertErrCmd},
    {"list_cable", 0, "-h -help", ListCableCmd},
    {"merge_files_for_svf", 0, "-h -help -bit <string> -hex <string> -output <string>", MergeFilesForSvfCmd},
    {"merge_flash_file", 0, "-bin <string> -hex <string> -out <string>", MergeFlashFileCmd},
    {"program_spi", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -tosk  -start_addr <string> -data_length <integer> -bin -rdbk <string> -cable <integer> -tr7 -mz5 -kv4030 -chip <string> -host_name <string>", ProgramSpiCmd},
    {"program_dualboot", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -start_addr <string> -cable <integer> -host_name <string>", ProgramDualbootCmd},
    {"program_spidir", 0, "-h -help -v -mode <string> -spd <integer> -output <string> -input <string> -data_length <integer> -start_addr <string> -bin -rdbk <string> -sec <integer> -cable <integer> -host_name <string>", ProgramSpidirCmd},
    {"program_spidircustom", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -data_length <integer> -start_addr <string> -bin -rdbk <string> -sec <integer> -cable <integer> -host_name <string>", ProgramSpidircustomCmd},
    {"program_spitr", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -start_addr <string> -data_length <integer> -bin -rdbk <string> -cable <integer> -chip <string> -is_tr7 -is_mz5 -is_kv4030 -golden_lock -host_name <string>", ProgramSpitrCmd},
    {"program_featuretr", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -cable <integer> -chip <string> -is_tr7 -is_mz5 -is_kv4030 -host_name <string>", ProgramFeaturetrCmd},
    {"program_dualboottr", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -start_addr <string> -cable <integer> -chip <string> -is_tr7 -golden_lock -is_mz5 -is_kv4030 -using_golden_feature -host_name <string>", ProgramDualboottrCmd},
    {"program_multiboottr", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -start_addr <string> -cable <integer> -chip <string> -is_tr7 -is_mz5 -is_kv4030 -host_name <string> -golden_lock", ProgramMultiboottrCmd},
    {"program_encrypt_key", 1, "-chip <string>  -key_exp <string> -cable <integer> -host_name <string> -spd <integer>", ProgramEncryptKeyCmd},
    {"program_key_lock", 1, "-chip <string> -cable <integer> -host_name <string> -spd <integer>", ProgramKeyLockCmd},
    {"program_spibin", 0, "-h -help -mode <string> -spd <integer> -output <string> -input <string> -start_addr <string> -cable <integer> -chip <string> -is_tr7 -is_mz5 -is_kv4030 -host_name <string> -golden_lock", ProgramMultiboottrCmd},
    {"read_flash", 0, "-level <integer> -total <integer> -output <string> -start_addr <string> -length <integer> -cable <integer> -host_name <string>", ReadFlashCmd},
    {"read_sram", 0, "-level <integer> -total <integer> -output <string> -row_num <integer> -cable <integer> -host_name <string>", ReadSramCmd},
    {"split_tdo", 0, "-svf <string> -tdo <string> -outsvf <string>", SplitTdoCmd},
    {"set_error", 0, "-h -help -max <integer>", SetErrorCmd},
    {"verify_spi", 0, "-h -help -mode <string> -s -spd <integer> -output <string> -input <string> -cable <integer> -host_name <string>", VerifySpiCmd},
};

}  // namespace

// The only way from the table to the rest of the program, since the rows and their type are local
// to this source. Adding a command takes a declared handler and a new row; this function needs no
// change, though the count of 78 in its header comment does. It returns nothing and looks at no
// result from RegisterCommand, so a caller cannot learn from it whether a row was refused. The GUI
// parameter commands are registered by a separate function that is to be called after this one.
void RegisterCommandTable() {
  // The bounds come from the array itself, so there is no count or end marker to keep in step with
  // the rows. Walking from front to back makes the row order the registration order: program goes
  // first and verify_spi last. Sorting the table or inserting a row in the middle therefore
  // changes that order. The row is taken by reference, which avoids a copy, and its two texts are
  // string literals, so the pointers handed on stay valid for the whole run and not just for one
  // pass of the loop.
  for (const CommandRow& row : kCommandTable) {
    // The fourth argument is the same for each row and so has no member in CommandRow; a command
    // that needs its own value there requires a new member and a change to this call. The others
    // follow the row's order around it: the third pass gives "check_reg", 0, its usage text, the
    // shared argument, then CheckRegCmd. The handler is only handed over here and not run.
    RegisterCommand(row.name, row.flag, row.usage, "", row.handler);
  }
}
