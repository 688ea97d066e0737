/*
 * resource_store.h -- the packed string table and dialog templates.
 *
 * Block 1 unpacks at start-up into the ResourceStore: strings 0..51, each
 * zero-terminated, then the MainDialog template (entry 52).  Block 2 is the
 * PasswordDialog template, unpacked on demand.  Both are raw Deflate made by
 * the build-time packer (tools/respack) into packed_resources.cpp.
 */
#ifndef RESOURCES_RESOURCE_STORE_H
#define RESOURCES_RESOURCE_STORE_H

#include "platform/platform.h"
#include "base/message_text.h"

#define RESOURCE_STORE_SIZE 5619
#define RESOURCE_IMAGE_LIMIT 5617 /* guard bytes at 5617 and 5618 */
#define RESOURCE_GUARD_0 0xDE
#define RESOURCE_GUARD_1 0xAD
#define RESOURCE_ENTRY_COUNT 53
#define MAIN_DIALOG_COPY_SIZE 1024
#define PASSWORD_TEMPLATE_BUFFER_SIZE 600

/* The packed data, generated. */
extern const DWORD packedIndex[RESOURCE_ENTRY_COUNT];
extern const BYTE packedBlock1[];
extern const DWORD packedBlock1Size;
extern const BYTE packedBlock2[];
extern const DWORD packedBlock2Size;

extern BYTE *resourceStore;

void UnpackResources(void);
/* PackedString (base/message_text.h) reads its texts from the store. */
/* Unpacks `size` packed bytes into block of blockSize bytes, memory to
 * memory; damaged or cut packed data, or output that would run past the
 * block, ends with FatalHeaderCorrupt (nothing lands past the block).  Used
 * by the store and by the password prompt. */
void UnpackBlock(const BYTE *packed, DWORD size, BYTE *block, DWORD blockSize);

#endif
