#pragma once
// The process's one random source: a fixed starting state in every run, never
// reseeded, carried from module to module by the hand-off.
namespace corvelle::api {

class Module;

// The next value, from 0 up to but not including 1.
double next_random(Module& m);

}  // namespace corvelle::api
