// The process entry: hands the command line to the shell.
#include "brelk/shell.hpp"

int main(int argc, char** argv) { return brelk::run(argc, argv); }
