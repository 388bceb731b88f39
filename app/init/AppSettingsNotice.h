#pragma once
// The operator learns which settings files could not be read: their values
// are the defaults for this run, and they are not saved until they can be;
// and which files the close did not save, and why.

// One box at start listing each such file with its reason (nothing when
// every file was read); an operator's save refused later is named in that
// save's own box, one box per save. The first instance calls it before it
// starts.
void reportUnreadSettings();

// The saves at the close and at the language switch: from
// holdSaveRefusals() on, each file not saved (refused as unread, past the
// size bound, disk full, not permitted) is held, and showSaveRefusals() names
// them all, each with its reason, in one box (nothing when every file was
// saved).
void holdSaveRefusals();
void showSaveRefusals();

// Once the station ends on a signal no box may wait for a click (an init
// system would kill it before the rest is written): from then on the start's
// box is not shown and a refused save is only logged, by the Warning that
// names the file and the reason.
void endSettingsBoxes();
