// Starting a run, returning to the title screen, and the keys.
#pragma once

namespace plat {
class Panel;
}

// A new run: the sounds, the player record and the item slots set anew,
// the title panel hidden. What the last run left in the shaft and the
// effect ring carries over.
void StartRun(plat::Panel& start_box);

// A key-down of virtual key `key`: the arrow flags, and Enter, which starts
// a run on the title screen or goes back to it once the heroine is dead.
void RunControlKeyDown(int key, plat::Panel& start_box);
void RunControlKeyUp(int key);

// A press on the playfield: its click sound, once per program run.
void PlayfieldPressed();
