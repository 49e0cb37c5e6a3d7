// The example next module, PRESS.CHN: its program is one call, and its work
// is press_run (press_run.cpp).
#include <corvelle/corvelle.hpp>

#include "press_run.hpp"

int main() { return corvelle::api::run_module(press_run); }
