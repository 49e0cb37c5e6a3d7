#include "platform/errno_map.hpp"

#include <cerrno>

#include "dos/dos_codes.hpp"

namespace corvelle {

DosCode dos_code_for_errno(int error, HostCall call, bool directory_exists) {
  // An anonymous file lives in memory: running out of room is lack of memory.
  if (call == HostCall::memory_file) {
    switch (error) {
      case ENOMEM:
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
      case E2BIG:
        return dos::not_enough_memory;
      case EMFILE:
      case ENFILE:
        return dos::too_many_open_files;
      default:
        return dos::general_failure;
    }
  }
  switch (error) {
    case 0:
      return dos::ok;
    case ENOENT:
      if (call == HostCall::find_directory) return dos::path_not_found;
      if (call == HostCall::find_name) return dos::no_more_files;
      return directory_exists ? dos::file_not_found : dos::path_not_found;
    case ENOTDIR:
    case ELOOP:
      return dos::path_not_found;
    case ENAMETOOLONG:
      return call == HostCall::find_name ? dos::no_more_files : dos::path_not_found;
    case EACCES:
      return call == HostCall::lock ? dos::sharing_violation : dos::access_denied;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      // A lock held elsewhere, whichever call ran into it.
      return dos::sharing_violation;
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return dos::access_denied;
    case EMFILE:
    case ENFILE:
      return dos::too_many_open_files;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // A write turns this into a short write; an open or create is refused.
      return dos::disk_full;
    case EBADF:
      // Our handles are checked first: here it is a handle opened without
      // the access the call needs.
      return call == HostCall::read || call == HostCall::write ? dos::access_denied : dos::invalid_handle;
    case ENOMEM:
      return dos::not_enough_memory;
    case EIO:
      if (call == HostCall::write) return dos::write_fault;
      if (call == HostCall::read) return dos::read_fault;
      return dos::general_failure;
    default:
      return dos::general_failure;
  }
}

}  // namespace corvelle
