#include "driver.h"

int main(int argc, char** argv) { return zep::svf2zep_main(argc, argv); }
