/*
 * progress.h -- what a run tells the person while it goes on.
 *
 * The extraction calls these as files start and bytes come out; the meter
 * (ui/meter.cpp) implements them, so the extraction reaches no dialog of its
 * own.  The counts they show are in SfxState (bytesDone, displayPath).
 */
#ifndef BASE_PROGRESS_H
#define BASE_PROGRESS_H

/* bytesDone has moved on (a step of output, or a file skipped): the meter
 * shows the new position at once. */
void ShowProgress(void);
/* A file starts: "Unzipping" and its name, on the meter or, before the meter
 * is shown, in the dialog's status line. */
void ShowUnzipping(void);

#endif
