#pragma once
// The printer application's text jobs: a text/plain document printed as
// `gridweaver print` prints it: the job's attributes fill the same job
// request as the print command's options do.
#include <pappl/pappl.h>

#include "print/jobrequest.hpp"
#include "printerapp/drivers.hpp"

namespace gw {

// The job a text job's attributes ask for: the one place where an IPP
// attribute becomes a setting of the job.
JobRequest jobRequestFor(const TextJobAttributes& attributes);

// PAPPL's filter for text/plain: the job's document laid out in columns
// onto the device. False, with the job's message saying why, when the
// document could not be printed whole.
bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* data);

// Recognises text in a document sent without a format
// (application/octet-stream): text/plain, or null for anything else.
const char* textDocumentType(const unsigned char* header, size_t size, void* data);

}  // namespace gw
