#pragma once
// The one place where the host's DOS codes become the runtime's error
// numbers. Each step of the runtime that asks the DOS layer for something
// turns a refusal into its own error.
#include "console/error_numbers.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

enum class DosStep {
  file,            // open, create, close, delete, seek: any refusal is 21
  file_for_input,  // an open in mode I: a missing file is 16, any other refusal 21
  file_write,      // a write or the commit of a replacement: a full disk is 12, else 21
  module_open,     // the next module's file: any refusal is 16
  module_read,     // reading it: 17
  module_image,    // no memory file for its program: 2
  module_memory,   // writing the image and the start: lack of memory is 2, else 17
};

// ErrorNumber::none for dos::ok.
ErrorNumber error_for(DosStep step, DosCode code);

}  // namespace corvelle
