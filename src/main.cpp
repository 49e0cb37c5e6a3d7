/*
 * Hands run_program to module_main, whose result becomes the exit status.
 */
#include "flow/sequence.hpp"
#include "program/module_main.hpp"

int main() { return corvelle::module_main(corvelle::run_program); }
