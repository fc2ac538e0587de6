#pragma once
// The printer application's text jobs: a text/plain document printed as
// `gridweaver print` prints it, with the job's attributes as its options.
#include <pappl/pappl.h>

#include "app/printcommand.hpp"
#include "printerapp/drivers.hpp"

namespace gw {

// The print command's options for a text job's attributes: the one place
// where an IPP attribute becomes a setting of the job.
PrintOptions printOptionsFor(const TextJobAttributes& attributes);

// PAPPL's filter for text/plain: the job's document laid out in columns
// onto the device. False, with the job's message saying why, when the
// document could not be printed whole.
bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* data);

// Recognises text in a document sent without a format
// (application/octet-stream): text/plain, or null for anything else.
const char* textDocumentType(const unsigned char* header, size_t size, void* data);

}  // namespace gw
