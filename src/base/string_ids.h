/*
 * string_ids.h -- numbers of the string-table entries, the program's messages
 * (their text: PackedString(n), base/message_text.h).
 * The numbering is fixed; entries that no code reads still exist.
 */
#ifndef BASE_STRING_IDS_H
#define BASE_STRING_IDS_H

enum StringId {
    STR_INCOMPLETE = 0,
    STR_INSERT_DISK = 1,
    STR_PATH_OUTSIDE = 2,  /* an entry name that leads out of the unzip-to folder */
    STR_PATH_TOO_LONG = 3, /* an output path longer than entryPath holds */
    STR_DISK_MISSING = 4,
    STR_NO_PASSWORD = 5,
    STR_WRONG_PASSWORD = 6,
    STR_NOAUTO = 7,
    STR_SETUP = 8,
    STR_AUTO = 9,
    STR_NEEDS_WIN95 = 10,
    STR_ABORT_QUESTION = 11,
    STR_UNSUPPORTED_FOLDER = 12,
    STR_UNZIP_ABORTED = 13,
    STR_NAME_IS_DEVICE = 14, /* an entry name that names a device (CON, NUL, COM1, ...) */
    STR_RUN_NOT_FOUND = 15,  /* installer mode: the command's program is missing */
    STR_FILE_EXISTS = 16,
    STR_NO_FOLDER = 17,
    STR_RUN_REFUSED = 18,     /* ... the elevation prompt was answered No */
    STR_RUN_NOT_PROGRAM = 19, /* ... neither a program nor a file with one to open it */
    STR_RUN_ERROR = 20,       /* ... any other reason, by its error number */
    STR_FILES_UNZIPPED = 21,
    STR_INTRO = 22,
    STR_TEMP_FAILED = 23, /* ... no fresh folder could be made under TEMP */
    STR_TOOL_NOT_FOUND = 27,
    STR_CANT_CREATE = 28,
    STR_UNSUPPORTED_METHOD = 29,
    STR_INVALID_HEADER = 31,
    STR_COULD_NOT_CREATE = 32,
    STR_UNZIPPING = 34,
    STR_WRITE_ERROR = 35,
    STR_READ_ERROR = 36,
    STR_IO_ERROR = 37,
    STR_HELP = 38,
    STR_DAMAGED = 39,
    STR_NO_DIALOG = 40,        /* the main dialog could not be made, with the error */
    STR_DAMAGED_ENTRY = 41,    /* an entry's data is damaged; its file removed */
    STR_DAMAGED_REPLACED = 42, /* ... and it had replaced a file that was there */
    STR_ABOUT = 43,
    STR_INVALID_DRIVE = 45,
    STR_RUN_NOT_REPLACED = 46, /* installer mode: its program was kept (No to the overwrite), not started */
    STR_FOLDER_VARIABLES = 47, /* the builder's folder, its %VARIABLES% expanded, is no full path */
    STR_BROWSE_TITLE = 48,
    STR_TEMP = 49,
    STR_NAME_TOO_LONG = 50,
    STR_THIS_FILE = 51,
    RES_MAIN_DIALOG = 52
};

#endif
