#pragma once
// Everything a module of the simulation may call. Link Corvelle::runtime
// (CMake) or corvelle (pkg-config); compile as C++20.
#include "corvelle/console.hpp"
#include "corvelle/errors.hpp"
#include "corvelle/files.hpp"
#include "corvelle/handoff.hpp"
#include "corvelle/keyboard.hpp"
#include "corvelle/module.hpp"
#include "corvelle/random.hpp"
#include "corvelle/version.hpp"
