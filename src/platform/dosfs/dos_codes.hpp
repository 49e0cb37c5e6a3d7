#pragma once
// The DOS error codes that the host's file and find services answer with.
namespace corvelle::dos {

enum Code : int {
  ok = 0,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  not_enough_memory = 8,
  no_more_files = 18,
  write_fault = 29,
  read_fault = 30,
  general_failure = 31,
  sharing_violation = 32,
  disk_full = 39,        // only from a write or a create that the disk cannot hold
};

}  // namespace corvelle::dos
