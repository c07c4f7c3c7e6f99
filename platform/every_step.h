// The code a door runs at every step of its wait, laid out side by side.
//
// A door spends a call mostly asleep, waking on each timer tick to look at the line and the
// keyboards and to send what is due. Every wake runs the same few thousand instructions (the
// wait, the tick, the keyboard look, the line driver, a short run of output) with the
// processor's caches and address translations gone cold during the sleep: what a wake costs
// is mostly the first touch of each line and page of code and data. Spread through the
// program those functions sat on some thirty pages; marked hot, the compiler puts them in
// .text.hot, which the linker gathers into one place. A mark left on a function that no
// longer runs every step costs only a little of that room; a step function left unmarked
// pays only for its own page.
#pragma once

#define ZURO_EVERY_STEP [[gnu::hot]]

// What a step function does only once in a while (a first sleep, a terminal taken, a line
// that went slow or lost its carrier), taken out of it: kept apart from the step's own
// code, it leaves the lines and pages a wake touches to what every wake runs.
#define ZURO_SELDOM [[gnu::cold, gnu::noinline]]
