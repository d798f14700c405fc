#pragma once

// Milliseconds between slideshow pages for a position of the interval box: 0.1, 0.3, 0.5, 1, 2,
// 3, 4, 5, 10, 20, 30, 45, 60, 120, 180, 300 or 600 seconds; 3000 for a position outside that.
int slideshow_interval_ms(int position);

// The page the slideshow shows after `current` in a book of `count` pages: the next page or
// spread, as a forward page turn goes, so a last page alone after the last pair is shown too;
// after the last display it starts over at 0 when looping, otherwise -1 (the show ends).
int slideshow_next_index(int current, int count, bool spread_mode, bool page_shift, bool loop);

// The fast page repeat of a held arrow key: 30 steps per second times percent / 100 (at least one
// step per second), as a whole number of milliseconds between steps, never below 1.
int key_repeat_interval_ms(int percent);
