// The frame step and the shaft steps of a tick, drawing on the playfield.
#pragma once

namespace plat {
class Canvas;
}

// One frame: background, block pass, heroine, pickups, bonus, bomb, effects.
void DrawFrame(plat::Canvas& cg);

// The steps after DrawFrame in a tick: the shaft step (the horizontal move
// only when tick_count is even, the wall depth always), the left and right
// wall rows, then the dropping-object spawn.
void ShaftAndRows();

// Draws sprite `slot` centred on (px, py) by bitwise OR, clipped.
void DrawSprite(plat::Canvas& cg, int slot, int px, int py);

// The heroine is hit: sparks, crash marks, the explosion sound.
void Crash();

// The steps of DrawFrame, in the order it runs them.

// Fills the playfield with the multiplier's colour plus the tick's pulse.
void DrawBackground(plat::Canvas& cg);
// Ages, draws, moves and collides every wall block and dropping object.
void BlockPass(plat::Canvas& cg);
// Moves the living heroine by the held arrow keys and draws her.
void HeroineStep(plat::Canvas& cg);
void PickupSpawn();
void PickupPass(plat::Canvas& cg);
void BonusSpawn();
void BonusUpdate(plat::Canvas& cg);
void BombSpawn();
void BombUpdate(plat::Canvas& cg);

// The steps of ShaftAndRows, in the order it runs them.

// Random walk of shaft_x (on even ticks) and of wall_depth (every tick).
void ShaftStep();
// The left and the right wall row along the bottom edge.
void PlaceWallRows();
// One Random(100) every tick; a hit from distance 500 on drops an object
// from the top edge in the heroine's column.
void DroppingObjectSpawn();

// Steps block_cursor to the next free slot of 0..498, giving up after 999
// further steps; returns the slot where the search stopped, free or not.
int FindBlockSlot();
// A wall block at x = bx on the bottom edge, skipped when no slot is free.
void PlaceWallBlock(int bx);
