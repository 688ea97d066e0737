/*
 * web_mark.h -- the Mark of the Web: a file downloaded from the Internet
 * carries a Zone.Identifier stream that says where it came from; Windows
 * opens a marked document in Protected View and has a marked program
 * checked before it runs.  The program passes its own mark on to every
 * file it writes, as Windows' own unzipping does, unless it was built to
 * leave them unmarked (SFXF_NO_MARK).  A volume without named streams
 * (FAT) takes no mark: the files there stay unmarked, without a word.
 */
#ifndef EXTRACT_WEB_MARK_H
#define EXTRACT_WEB_MARK_H

#define ZONE_STREAM ":Zone.Identifier"
#define WEB_MARK_SIZE 2048 /* a longer mark is passed on cut to this (its first lines say the zone) */

/* Reads the program's own mark (sfx.selfPath's stream), once the
 * configuration is known; none when SFXF_NO_MARK is set. */
void ReadWebMark(void);
/* Gives the file `path` (just created) the program's mark, if it has one. */
void MarkWrittenFile(const char *path);

#endif
