// Registration of the program's message catalogue.  The rows are data in the
// catalogue_*.inc files, one file per module.
#include "ui/message.h"

namespace {

// The field order must match the argument order of QN_MSG_ROW, which fills the rows by position.
struct MessageRow {
  int32_t id;
  Message::Msg_Level severity;
  const char* format;
  const char* cause;
  const char* advice;
};

// Rows name the severity as a bare enumerator, which the macro qualifies with Message::. The
// trailing comma lets rows follow each other without separators.
#define QN_MSG_ROW(id, severity, format, cause, advice) {id, Message::severity, format, cause, advice},

constexpr MessageRow kUsrRows[] = {
#include "ui/catalogue_usr.inc"
};
constexpr MessageRow kUtlRows[] = {
#include "ui/catalogue_utl.inc"
};
constexpr MessageRow kPrgRows[] = {
#include "ui/catalogue_prg.inc"
};
constexpr MessageRow kGuiRows[] = {
#include "ui/catalogue_gui.inc"
};
constexpr MessageRow kRunRows[] = {
#include "ui/catalogue_run.inc"
};

#undef QN_MSG_ROW

// N is deduced from the array, so adding a row to an .inc file needs no count changed here.
template <size_t N>
void RegisterRows(MsgModule module, const MessageRow (&rows)[N]) {
  for (const MessageRow& r : rows) RegisterMessage(module, r.id, r.severity, r.format, r.cause, r.advice);
}

}  // namespace

void RegisterMessageCatalogue() {
  RegisterRows(MSG_USR, kUsrRows);
  RegisterRows(MSG_UTL, kUtlRows);
  RegisterRows(MSG_PRG, kPrgRows);
  RegisterRows(MSG_GUI, kGuiRows);
  RegisterRows(MSG_RUN, kRunRows);
}
