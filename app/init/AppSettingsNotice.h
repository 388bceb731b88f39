#pragma once
// The operator learns which settings files could not be read: their values
// are the defaults for this run, and they are not saved until they can be.

// One box at start listing each such file with its reason (nothing when
// every file was read), and from then on a box each time a save of one is
// refused. The first instance calls it before it starts.
void reportUnreadSettings();

// Once the station ends on a signal no box may wait for a click (an init
// system would kill it before the rest is written): from then on the start's
// box is not shown and a refused save is only logged, by the Warning that
// names the file and the reason.
void endSettingsBoxes();
