#pragma once
// The example next module's work, apart from its main so that tests can run it.
#include <corvelle/corvelle.hpp>

void press_run(corvelle::api::Module& m);
