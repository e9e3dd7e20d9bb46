// Hand-off of a finished file to the fax printer: the file becomes fax pages and goes the same
// way as a document printed to "Kestro Pro Driver" (Dial Fax, or the recipients that a
// "SendFax" DDE conversation holds, then the job and the transmit program).
#pragma once

#include "win16.h"

#include <string>

namespace kestro::faxdriver {

enum class IntakeResult {
    Queued,    // the job (or fax document) was made
    Cancelled, // the user cancelled Dial Fax; nothing was made
    Failed,    // nothing was made; the reason says why
};

struct IntakeOutcome {
    IntakeResult result = IntakeResult::Failed;
    std::string reason; // a sentence for the user or the log when Failed
};

// Takes the host file at host_path: a fax image (KSX, DCX or TIFF, read through KSIMGIO) or a
// PDF or PostScript document (rendered by Ghostscript at the fax resolution that Dial Fax
// chooses). document_name names the document (APPL of the job); empty takes the file's name.
// Runs in the calling task and may show Dial Fax with owner as its owner. The file is only
// read; the caller keeps or removes it.
IntakeOutcome fax_file(const std::string& host_path, const std::string& document_name,
                       HWND owner = 0);

// The spool that the fax queue's backend writes (for outside applications printing to
// "kestro-fax-USER"): $KESTRO_HOME/spool/fax, documents in new/, refused ones in failed/ with
// a NAME.reason beside each (the newest 20 kept).
std::string spool_directory();
// Takes every document waiting in new/ through fax_file; returns how many became jobs or were
// cancelled by the user (both leave the spool).
int take_spooled_files(HWND owner = 0);
// The desktop task that takes spooled documents at start and then every second.
HTASK start_spool_intake();

// Bounds of the Ghostscript rendering (tests shorten the time).
struct IntakeLimits {
    int seconds = 120;
    std::string ghostscript = "/usr/bin/gs";
};
void set_intake_limits(const IntakeLimits& limits);

} // namespace kestro::faxdriver
