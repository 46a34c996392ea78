// Process entry of qn_commands_prompt.
#include "download/downloadwinconsole/app_main.h"

int main(int argc, char** argv) { return processMain(argc, argv); }
