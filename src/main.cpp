#include "flow/sequence.hpp"
#include "handoff/module_main.hpp"

int main() { return corvelle::module_main(corvelle::run_program); }
