// Process entry of qn_commands_prompt.
int main(int argc, char** argv) { return 0; }
