/*
 * message_text.h -- the text of one of the program's messages, by its number
 * (base/string_ids.h).
 *
 * The subsystems that only show or format a message (the extraction, the
 * launch) reach the string table through this one call and nothing else of
 * the resource store.  resources/resource_store.cpp answers it from the
 * table it unpacked at start-up.
 */
#ifndef BASE_MESSAGE_TEXT_H
#define BASE_MESSAGE_TEXT_H

#include "base/string_ids.h"

/* The zero-terminated text of message n (a StringId); valid once the
 * resources are unpacked, for the rest of the run. */
const char *PackedString(int n);

#endif
